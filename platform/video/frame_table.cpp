#include "platform/video/frame_table.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/byte_order.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace rv::avi {

namespace {

bool sameTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// A frame chunk of stream `number`: two decimal digits and a type that is not a
// palette change ("00dc", "00db").
bool isFrameChunk(const uint8_t* tag, int number) {
    if (tag[0] != '0' + number / 10 || tag[1] != '0' + number % 10) return false;
    return !(tag[2] == 'p' && tag[3] == 'c') && !(tag[2] == 'w' && tag[3] == 'b');
}

bool plausibleTag(const uint8_t* tag) {
    for (int i = 0; i < 4; ++i)
        if (tag[i] < 0x20 || tag[i] > 0x7E) return false;
    return true;
}

}  // namespace

bool headMatches(const uint8_t* head, int number, uint32_t size) {
    return isFrameChunk(head, number) && readLE32(head + 4) == size;
}

bool tableFromIndex(AVStream* st, int64_t fileSize, int64_t startPts, int32_t length,
                    FrameTable& table) {
    const int n = avformat_index_get_entries_count(st);
    if (n <= 0) return false;
    int64_t last = -1;
    std::vector<Chunk> chunks;
    std::vector<int32_t> keys;
    for (int i = 0; i < n; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (!e) return false;
        const int64_t frame = e->timestamp - startPts;
        // Every frame, a drop frame too, takes at least eight bytes of the file (an
        // index entry or a chunk's header): a larger number is not of this file, and
        // the table is never made bigger than the file can back.
        if (frame <= last || frame >= INT32_MAX || frame > fileSize / 8 || e->size <= 0) return false;
        if (e->pos < 0 || e->pos + 8 + int64_t(e->size) > fileSize) return false;
        chunks.resize(size_t(frame) + 1);  // frames the index skips are drop frames
        chunks[size_t(frame)] = {e->pos + 8, uint32_t(e->size)};
        if (e->flags & AVINDEX_KEYFRAME) keys.push_back(int32_t(frame));
        last = frame;
    }
    if (last + 1 < length) return false;
    table.chunks = std::move(chunks);
    table.keys = std::move(keys);
    return true;
}

bool riffLeftOpen(int fd, int64_t fileSize) {
    uint8_t h[12];
    for (int64_t p = 0; p + 12 <= fileSize && readAt(fd, p, h, 12) && sameTag(h, "RIFF");) {
        const uint32_t size = readLE32(h + 4);
        if (size == 0xFFFFFFFFu) return true;
        p += 8 + int64_t(size) + (size & 1);
    }
    return false;
}

uint32_t streamStart(int fd, int64_t fileSize, int number) {
    // The header list comes first in the file and holds a few kilobytes: what lies
    // past the first MiB of it is not read.
    constexpr uint32_t kMostHeaders = uint32_t(1) << 20;
    constexpr size_t kStartAt = 28;  // type, handler, flags, priority, language, initial frames, scale, rate
    uint8_t h[12];
    if (number < 0 || !readAt(fd, 0, h, 12) || !sameTag(h, "RIFF")) return 0;
    for (int64_t p = 12; p + 12 <= fileSize && readAt(fd, p, h, 12);) {
        const uint32_t size = readLE32(h + 4);
        if (!plausibleTag(h)) return 0;
        if (!sameTag(h, "LIST") || !sameTag(h + 8, "hdrl")) {
            p += 8 + int64_t(size) + (size & 1);
            continue;
        }
        if (size < 4) return 0;
        std::vector<uint8_t> list(std::min<int64_t>({int64_t(size) - 4, kMostHeaders, fileSize - p - 12}));
        if (!readAt(fd, p + 12, list.data(), list.size())) return 0;
        int streams = 0;
        for (size_t q = 0; q + 8 <= list.size();) {
            const uint32_t n = readLE32(&list[q + 4]);
            if (n > list.size() - q - 8) return 0;
            if (sameTag(&list[q], "LIST") && n >= 4 && sameTag(&list[q + 8], "strl") && streams++ == number) {
                for (size_t r = q + 12; r + 8 <= q + 8 + n;) {
                    const uint32_t m = readLE32(&list[r + 4]);
                    if (m > q + 8 + n - r - 8) return 0;
                    if (sameTag(&list[r], "strh")) return m >= kStartAt + 4 ? readLE32(&list[r + 8 + kStartAt]) : 0;
                    r += 8 + size_t(m) + (m & 1);
                }
                return 0;
            }
            q += 8 + size_t(n) + (n & 1);
        }
        return 0;
    }
    return 0;
}

void startLater(FrameTable& table, uint32_t start, int64_t fileSize) {
    const int64_t frames = int64_t(start) + int64_t(table.chunks.size());
    if (start == 0 || frames > fileSize / 8 + 1 || frames >= INT32_MAX) return;
    table.chunks.insert(table.chunks.begin(), size_t(start), Chunk{});
    for (int32_t& k : table.keys) k += int32_t(start);
    for (PaletteChunk& pc : table.palettes) pc.before += int32_t(start);
}

void scanChunks(int fd, int64_t fileSize, int number, FrameTable& table, bool framesToo) {
    if (framesToo) {
        table.chunks.clear();
        table.keys.clear();
        table.fromScan = true;
    }
    table.palettes.clear();
    size_t frames = 0;  // frame chunks passed
    int64_t p = 0;
    uint8_t h[12];
    while (p + 8 <= fileSize && readAt(fd, p, h, std::min<int64_t>(12, fileSize - p))) {
        const uint32_t size = readLE32(h + 4);
        if (sameTag(h, "RIFF")) {
            p += 12;
            continue;
        }
        if (sameTag(h, "LIST") && p + 12 <= fileSize && (sameTag(h + 8, "movi") || sameTag(h + 8, "rec "))) {
            p += 12;
            continue;
        }
        if (!plausibleTag(h) || p + 8 + int64_t(size) > fileSize) break;
        if (isFrameChunk(h, number)) {
            if (framesToo) table.chunks.push_back({p + 8, size});
            ++frames;
        } else if (h[0] == '0' + number / 10 && h[1] == '0' + number % 10 && h[2] == 'p' && h[3] == 'c') {
            table.palettes.push_back({p + 8, size, int32_t(frames)});
        }
        p += 8 + int64_t(size) + (size & 1);
    }
    if (framesToo) return;
    size_t next = 0;
    for (PaletteChunk& pc : table.palettes) {
        while (next < table.chunks.size() && table.chunks[next].pos < pc.pos) ++next;
        pc.before = int32_t(next);
    }
}

// Palette changes, read as the demuxer reads them: the first entry, the number of
// entries (0 for 256), flags, then red, green, blue and flags of each entry; a
// change whose entries would run past the last one changes nothing.
std::vector<std::vector<uint8_t>> changedPalettes(int fd, const FrameTable& table, const std::vector<uint8_t>& initial) {
    std::vector<std::vector<uint8_t>> changed;
    std::vector<uint8_t> pal = initial;
    uint8_t change[4 + 256 * 4];
    for (const PaletteChunk& pc : table.palettes) {
        const uint32_t size = std::min<uint32_t>(pc.size, sizeof change);
        if (size >= 4 && readAt(fd, pc.pos, change, size)) {
            const int first = change[0], last = (first + change[1] - 1) & 0xFF;
            for (int k = first; k <= last && 4 + 4 * (k - first + 1) <= int(size); ++k) {
                const uint8_t* e = change + 4 + 4 * (k - first);
                const uint32_t argb = 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
                std::memcpy(pal.data() + 4 * k, &argb, 4);
            }
        }
        changed.push_back(pal);
    }
    return changed;
}

}  // namespace rv::avi

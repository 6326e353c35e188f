// The checks on a chunk's bytes that the open leaves to the first decode that
// reads them: that its header is what the index says, whether a key the table
// lists is one, whether a small chunk is a not-coded picture. Each answer is kept;
// the answers read the file only, so either side of a decoder may ask.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/video/frame_source.h"

namespace rv::avi {

namespace {

// The largest chunk that may hold a not-coded picture: a header, no picture.
constexpr uint32_t kLargestNotCoded = 256;
// How far into a chunk its first picture is looked for, and a packed chunk's
// second picture.
constexpr size_t kKeyLook = 4096, kKeyLookFurther = size_t(1) << 18;
constexpr size_t kPackedLook = size_t(1) << 22;

}  // namespace

bool FrameSource::readChunk(size_t i, void* buf, size_t n, size_t offset) const {
    if (lied.load(std::memory_order_relaxed)) return false;
    const Chunk& c = table.chunks[i];
    if (offset > 0 || !checkHeads) return readAt(fd, c.pos + int64_t(offset), buf, n);
    uint8_t head[8];
    if (!readWithHead(fd, c.pos, head, buf, n)) return false;
    if (headMatches(head, number, c.size)) return true;
    lied.store(true);
    return false;
}

bool FrameSource::readFed(size_t i, uint8_t* buf, uint32_t n) {
    // A run reads its chunks in file order, most of them a few KB: one read of
    // 32 KiB serves several, as FFmpeg's own reader takes them.
    constexpr size_t kBlock = 32768;
    const Chunk& c = table.chunks[i];
    if (n > kBlock / 2 || c.pos < 8 || lied.load(std::memory_order_relaxed)) return readChunk(i, buf, n);
    const int64_t from = c.pos - 8, to = c.pos + int64_t(n);
    if (fedPos < 0 || from < fedPos || to > fedPos + int64_t(fedBytes)) {
        if (fedBlock.size() < kBlock) fedBlock.resize(kBlock);
        fedBytes = readUpTo(fd, from, fedBlock.data(), kBlock);
        fedPos = from;
        if (to > fedPos + int64_t(fedBytes)) return readChunk(i, buf, n);  // the file ends before the chunk
    }
    const uint8_t* p = fedBlock.data() + (from - fedPos);
    if (checkHeads && !headMatches(p, number, c.size)) {
        lied.store(true);
        return false;
    }
    std::memcpy(buf, p + 8, n);
    return true;
}

bool FrameSource::drop(size_t i) const {
    const Chunk& c = table.chunks[i];
    if (c.size == 0) return true;
    if (!notCodedTest || c.size > kLargestNotCoded) return false;
    const uint8_t state = notCodedState[i].load(std::memory_order_relaxed);
    if (state != kUnknown) return state == kYes;
    return testNotCoded(i, nullptr, 0);
}

bool FrameSource::testNotCoded(size_t i, const uint8_t* before, size_t beforeBytes) const {
    const Chunk& c = table.chunks[i];
    uint8_t data[kLargestNotCoded];
    bool notCoded = readChunk(i, data, c.size) && notCodedVop(data, c.size, layer.timeBits);
    size_t b = i;
    while (b > 0 && table.chunks[b - 1].size == 0) --b;
    if (notCoded && layer.packed && b > 0) {
        // After a chunk that carries a picture on, a not-coded chunk only holds
        // that picture's place: the decoder shows it there, as a straight play
        // does. The chunk before is read only as far as it must be.
        const size_t most = std::min<size_t>(table.chunks[b - 1].size, kPackedLook);
        if (before) {
            notCoded = !carriesPictureOn(before, std::min(beforeBytes, most));
        } else {
            std::vector<uint8_t> bytes;
            size_t have = 0;
            for (size_t want = std::min(most, kKeyLook);; want = std::min(most, want * 4)) {
                bytes.resize(want);
                if (!readChunk(b - 1, bytes.data() + have, want - have, have)) break;
                have = want;
                if (carriesPictureOn(bytes.data(), have)) {
                    notCoded = false;
                    break;
                }
                if (have == most) break;
            }
        }
    }
    notCodedState[i].store(notCoded ? kYes : kNo, std::memory_order_relaxed);
    return notCoded;
}

void FrameSource::learnNotCodedAfter(size_t k, const uint8_t* p, size_t n) const {
    if (!notCodedTest || !layer.packed) return;
    size_t j = k + 1;
    while (j < table.chunks.size() && table.chunks[j].size == 0) ++j;
    if (j >= table.chunks.size() || table.chunks[j].size > kLargestNotCoded) return;
    if (notCodedState[j].load(std::memory_order_relaxed) == kUnknown) testNotCoded(j, p, n);
}

namespace {

Access accessIn(AVCodecID id, const uint8_t* p, size_t n, int nalLength, int timeBits) {
    return id == AV_CODEC_ID_MPEG4 ? mpeg4Access(p, n, timeBits) : h264Access(p, n, nalLength);
}

}  // namespace

bool FrameSource::parsedKey(size_t i, const uint8_t* p) const {
    const size_t size = table.chunks[i].size;
    std::call_once(firstChunkRead, [&] {
        const size_t first = size_t(table.keys.front());
        std::vector<uint8_t> bytes(size_t(table.chunks[first].size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        if (readChunk(first, bytes.data(), table.chunks[first].size)) firstChunk = std::move(bytes);
    });
    std::vector<uint8_t> own;
    if (!p) {
        own.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        if (!readChunk(i, own.data(), size)) return false;
        p = own.data();
    } else {
        own.assign(p, p + size);  // the parser reads past the end
        own.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        p = own.data();
    }
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* context = parser ? avcodec_alloc_context3(codec) : nullptr;
    bool key = false;
    if (context && avcodec_parameters_to_context(context, parsing) >= 0) {
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        uint8_t* out = nullptr;
        int outSize = 0;
        if (!firstChunk.empty())
            av_parser_parse2(parser, context, &out, &outSize, firstChunk.data(),
                             int(firstChunk.size() - AV_INPUT_BUFFER_PADDING_SIZE), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        av_parser_parse2(parser, context, &out, &outSize, p, int(size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        key = parser->key_frame == 1 || (parser->key_frame != 0 && parser->pict_type == AV_PICTURE_TYPE_I);
    }
    av_parser_close(parser);
    avcodec_free_context(&context);
    return key;
}

void FrameSource::learnKey(size_t i, const uint8_t* p, size_t n) const {
    auto it = std::lower_bound(table.keys.begin(), table.keys.end(), int32_t(i));
    if (it == table.keys.end() || *it != int32_t(i)) return;
    std::atomic<uint8_t>& state = keyState[size_t(it - table.keys.begin())];
    if (state.load(std::memory_order_relaxed) != kUnknown) return;
    const size_t size = table.chunks[i].size;
    if (parsing) {
        state.store(n >= size && parsedKey(i, p) ? kYes : kNo, std::memory_order_relaxed);
        return;
    }
    Access a = accessIn(id, p, std::min(n, kKeyLook), nalLength, layer.timeBits);
    if (a == Access::Unknown && size > kKeyLook) a = accessIn(id, p, std::min(n, kKeyLookFurther), nalLength, layer.timeBits);
    state.store(a == Access::Key ? kYes : kNo, std::memory_order_relaxed);
}

bool FrameSource::keyAt(int ki) const {
    std::atomic<uint8_t>& state = keyState[size_t(ki)];
    if (state.load(std::memory_order_relaxed) == kUnknown && parsing) {
        state.store(parsedKey(size_t(table.keys[size_t(ki)]), nullptr) ? kYes : kNo, std::memory_order_relaxed);
    } else if (state.load(std::memory_order_relaxed) == kUnknown) {
        const size_t i = size_t(table.keys[size_t(ki)]);
        const size_t size = table.chunks[i].size;
        std::vector<uint8_t> bytes(std::min(size, kKeyLook));
        bool read = readChunk(i, bytes.data(), bytes.size());
        Access a = read ? accessIn(id, bytes.data(), bytes.size(), nalLength, layer.timeBits) : Access::Unknown;
        if (read && a == Access::Unknown && size > kKeyLook) {
            const size_t had = bytes.size();
            bytes.resize(std::min(size, kKeyLookFurther));
            read = readChunk(i, bytes.data() + had, bytes.size() - had, had);
            if (read) a = accessIn(id, bytes.data(), bytes.size(), nalLength, layer.timeBits);
        }
        state.store(read && a == Access::Key ? kYes : kNo, std::memory_order_relaxed);
    }
    return state.load(std::memory_order_relaxed) == kYes;
}

int FrameSource::keyIndexAtOrBefore(int64_t n) const {
    auto it = std::upper_bound(table.keys.begin(), table.keys.end(), n);
    int ki = int(it - table.keys.begin()) - 1;
    while (ki > 0 && !keyAt(ki)) --ki;
    return ki;
}

bool FrameSource::isKey(int64_t n) const {
    auto it = std::lower_bound(table.keys.begin(), table.keys.end(), n);
    return it != table.keys.end() && *it == n && keyAt(int(it - table.keys.begin()));
}

int FrameSource::keyBefore(int ki) const {
    --ki;
    while (ki > 0 && !keyAt(ki)) --ki;
    return ki;
}

int64_t FrameSource::nextKeyChunk(int ki) const {
    for (size_t k = size_t(ki) + 1; k < table.keys.size(); ++k)
        if (keyAt(int(k))) return table.keys[k];
    return -1;
}

uint8_t FrameSource::gapsFromTable() const {
    const std::vector<Chunk>& chunks = table.chunks;
    size_t first = 0, last = chunks.size();
    while (first < chunks.size() && drop(first)) ++first;
    while (last > first + 1 && drop(last - 1)) --last;
    if (last <= first + 1) return kNo;
    for (size_t i = first + 1; i + 1 < last; ++i)
        if (chunks[i].size == 0) return kYes;
    return notCodedTest ? kUnknown : kNo;
}

bool FrameSource::emptyBetween() const {
    uint8_t state = gaps.load(std::memory_order_relaxed);
    if (state == kUnknown) state = gapsFromTable();
    if (state == kUnknown) {
        // Only the small chunks can say: each is read until one is a drop frame.
        size_t first = 0, last = table.chunks.size();
        while (first < last && drop(first)) ++first;
        while (last > first + 1 && drop(last - 1)) --last;
        state = kNo;
        for (size_t i = first + 1; i + 1 < last && state == kNo; ++i)
            if (table.chunks[i].size <= kLargestNotCoded && drop(i)) state = kYes;
    }
    gaps.store(state, std::memory_order_relaxed);
    return state == kYes;
}

// FFmpeg's frame of picture i is the chunk number of picture i + delay less that
// of picture delay, plus that of the first picture; the last `delay` pictures
// follow the one before them frame by frame. Frame n thus shows picture i, the
// last whose frame is n or less; frames before the first picture show nothing.
int32_t FrameSource::timelineOf(int32_t n) const {
    if (n < firstPicture) return -1;
    const int64_t t = int64_t(n) + timedShift;
    int64_t j = lastPicture;
    int back = timedDelay;
    if (t <= lastPicture) {
        j = t;
        while (drop(size_t(j))) --j;
    } else {
        back -= int(std::min<int64_t>(timedDelay, t - lastPicture));
    }
    while (back > 0) {
        --j;
        if (!drop(size_t(j))) --back;
    }
    return int32_t(j);
}

}  // namespace rv::avi

// The checks on a chunk's bytes that the open leaves to the first decode that
// reads them: that its header is what the index says, whether a small chunk is a
// not-coded picture (keys.cpp: whether a key the table lists is one). Each
// answer is kept; the answers read the file only, so either side of a decoder
// may ask.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/video/video_file.h"

namespace rv::avi {

namespace {

// The largest chunk that may hold a not-coded picture: a header, no picture.
constexpr uint32_t kLargestNotCoded = 256;
// How far into a chunk a packed chunk's second picture is looked for: first,
// then at the most.
constexpr size_t kFirstLook = 4096, kPackedLook = size_t(1) << 22;

}  // namespace

bool VideoFile::readChunk(size_t i, void* buf, size_t n, size_t offset) const {
    if (lied.load(std::memory_order_relaxed)) return false;
    const Chunk& c = table.chunks[i];
    if (offset > 0 || !checkHeads) return readAt(fd, c.pos + int64_t(offset), buf, n);
    uint8_t head[8];
    if (!readWithHead(fd, c.pos, head, buf, n)) return false;
    if (headMatches(head, number, c.size)) return true;
    lied.store(true);
    return false;
}

bool VideoFile::drop(size_t i) const {
    const Chunk& c = table.chunks[i];
    if (c.size == 0) return true;
    if (!notCodedTest || c.size > kLargestNotCoded) return false;
    const uint8_t state = notCodedState[i].load(std::memory_order_relaxed);
    if (state != kUnknown) return state == kYes;
    return testNotCoded(i, nullptr, 0);
}

bool VideoFile::testNotCoded(size_t i, const uint8_t* before, size_t beforeBytes) const {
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
            for (size_t want = std::min(most, kFirstLook);; want = std::min(most, want * 4)) {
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

void VideoFile::learnNotCodedAfter(size_t k, const uint8_t* p, size_t n) const {
    if (!notCodedTest || !layer.packed) return;
    size_t j = k + 1;
    while (j < table.chunks.size() && table.chunks[j].size == 0) ++j;
    if (j >= table.chunks.size() || table.chunks[j].size > kLargestNotCoded) return;
    if (notCodedState[j].load(std::memory_order_relaxed) == kUnknown) testNotCoded(j, p, n);
}

uint8_t VideoFile::gapsFromTable() const {
    const std::vector<Chunk>& chunks = table.chunks;
    size_t first = 0, last = chunks.size();
    while (first < chunks.size() && drop(first)) ++first;
    while (last > first + 1 && drop(last - 1)) --last;
    if (last <= first + 1) return kNo;
    for (size_t i = first + 1; i + 1 < last; ++i)
        if (chunks[i].size == 0) return kYes;
    return notCodedTest ? kUnknown : kNo;
}

bool VideoFile::emptyBetween() const {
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

}  // namespace rv::avi

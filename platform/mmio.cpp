/*
 * Reads RIFF chunks from a buffered stdio file. The current offset is kept in pos_ so that bounds
 * checks need no ftell. open records the file's size, and that size bounds every later seek and
 * read. descend reads chunk headers from pos_ and leaves pos_ at the data of the chunk it finds.
 * ascend steps past a chunk and its pad byte, and chunkStartsAt probes a header and puts pos_
 * back. Every move goes through seek or read, which keep pos_ in step with the stream.
 */
#include "platform/mmio.h"

#include <algorithm>

#include <sys/stat.h>

#include "platform/byte_order.h"

namespace rv::mmio {
namespace {

constexpr std::uint32_t kRiff = fourcc("RIFF");
constexpr std::uint32_t kList = fourcc("LIST");

}  // namespace

std::unique_ptr<RiffFile> RiffFile::open(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    struct stat st {};
    // Only a regular file has a usable st_size, and that size becomes size_.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    std::setvbuf(f, nullptr, _IOFBF, 16384);
    return std::unique_ptr<RiffFile>(new RiffFile(f, static_cast<std::uint64_t>(st.st_size)));
}

RiffFile::~RiffFile() { std::fclose(file_); }

bool RiffFile::seek(std::uint64_t pos) {
    if (pos > size_) return false;
    if (fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    pos_ = pos;
    return true;
}

bool RiffFile::readHeader(std::uint32_t& id, std::uint32_t& size) {
    unsigned char h[8];
    if (read(h, 8) != 8) return false;
    id = readLE32(h);
    size = readLE32(h + 4);
    return true;
}

Result RiffFile::descend(ChunkInfo& ck, const ChunkInfo* parent, std::uint32_t flags) {
    const std::uint64_t limit = parent ? std::min<std::uint64_t>(parent->heldEnd(), size_) : size_;
    for (;;) {
        const std::uint64_t start = pos_;
        if (start + 8 > limit) return kErrChunkNotFound;
        std::uint32_t id = 0, sz = 0;
        if (!readHeader(id, sz)) return kErrChunkNotFound;
        ChunkInfo found;
        found.id = id;
        found.size = sz;
        found.dataOffset = start + 8;
        // A stated size past the limit is clamped: size 1000 at dataOffset 20 with limit 520 gives
        // held 500.
        found.held = std::min<std::uint64_t>(sz, limit - found.dataOffset);
        bool hasForm = id == kRiff || id == kList;
        // A RIFF size too small for its form type was never filled in: the
        // chunk runs to the end of the file.
        const bool openRiff = id == kRiff && sz < 4;
        if (openRiff) found.held = limit - found.dataOffset;
        bool match = true;
        if (flags & kFindRiff) {
            match = id == kRiff;
        } else if (flags & kFindChunk) {
            match = id == ck.id;
        }
        if (hasForm && (match || (flags & kFindRiff))) {
            // A declared size under 4 cannot hold the form type. A matching chunk like that is
            // corrupt; a non-matching one is skipped.
            if (sz < 4 && !openRiff) {
                if (match) return kErrCorrupt;
            } else {
                unsigned char t[4];
                if (read(t, 4) != 4) return kErrChunkNotFound;
                found.formType = readLE32(t);
                if ((flags & kFindRiff) && found.formType != ck.formType) match = false;
            }
        }
        if (match) {
            ck = found;
            // A RIFF or LIST chunk's data begins after its four-byte form type.
            if (!seek(found.dataOffset + (hasForm ? 4 : 0))) return kErrCorrupt;
            return kOk;
        }
        // Step over this chunk and its pad byte, staying inside the parent.
        std::uint64_t next = found.end() + (sz & 1u);
        // A chunk whose stated end passes the limit cannot be stepped over, so the search ends
        // there.
        if (found.end() > limit) return kErrChunkNotFound;
        if (next > limit) next = limit;
        if (!seek(next)) return kErrCannotSeek;
        // With neither find flag, only the chunk at the starting position can match.
        if (!(flags & (kFindChunk | kFindRiff))) return kErrChunkNotFound;
    }
}

Result RiffFile::ascend(const ChunkInfo& ck) {
    // Chunks are padded to even length: size 5 at dataOffset 8 ends at 13, and the next chunk
    // starts at 14.
    std::uint64_t next = ck.end() + (ck.size & 1u);
    if (next > size_) next = size_;
    return seek(next) ? kOk : kErrCannotSeek;
}

bool RiffFile::chunkStartsAt(std::uint64_t offset) {
    const std::uint64_t back = pos_;
    std::uint32_t id = 0, sz = 0;
    const bool header = offset + 8 <= size_ && seek(offset) && readHeader(id, sz);
    seek(back);
    // The sum is 64-bit, so a size near 2^32 cannot wrap and pass the check.
    if (!header || offset + 8 + sz > size_) return false;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t c = (id >> (8 * i)) & 0xFFu;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::size_t RiffFile::read(void* dst, std::size_t n) {
    if (pos_ >= size_) return 0;
    std::uint64_t left = size_ - pos_;
    if (n > left) n = static_cast<std::size_t>(left);
    std::size_t got = std::fread(dst, 1, n, file_);
    pos_ += got;
    return got;
}

}  // namespace rv::mmio

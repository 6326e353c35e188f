#pragma once
// A reader of RIFF files: open a file with its own read buffer, descend into
// chunks (found by id, or a RIFF chunk by form type), read, ascend past a
// chunk (and its pad byte) and close.
//
// Sizes are checked against the file: a search never steps past the end of
// its parent or of the file. A chunk that is found is handed back with the
// size it states and with how much of it the file holds: a chunk running past
// the end of its parent or of the file is held only up to there, and a RIFF
// chunk of size 0 or less than its form type (as streaming writers leave it)
// holds the rest of the file. read never goes past the end of the file and
// says how many bytes arrived.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace rv::mmio {

using Result = std::int32_t;
constexpr Result kOk = 0;
constexpr Result kErrChunkNotFound = static_cast<Result>(0x8A5E0001u);
constexpr Result kErrCorrupt = static_cast<Result>(0x8A5E0002u);
constexpr Result kErrCannotSeek = static_cast<Result>(0x8A5E0003u);

constexpr std::uint32_t kFindChunk = 0x10;
constexpr std::uint32_t kFindRiff = 0x20;

struct ChunkInfo {
    std::uint32_t id = 0;
    std::uint32_t size = 0;      // as the chunk's header states it
    std::uint32_t formType = 0;  // RIFF and LIST chunks
    std::uint64_t dataOffset = 0;  // first byte after the header (the form type of a RIFF chunk)
    std::uint64_t held = 0;        // bytes from dataOffset that lie in the file and the parent
    std::uint64_t end() const { return dataOffset + size; }
    std::uint64_t heldEnd() const { return dataOffset + held; }
};

class RiffFile {
public:
    // Opens a file for buffered reading; null when it cannot be opened.
    static std::unique_ptr<RiffFile> open(const std::filesystem::path& path);
    ~RiffFile();
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

    // From the current position: with kFindRiff the next RIFF chunk whose form
    // type is ck.formType; with kFindChunk the next chunk whose id is ck.id;
    // with neither the chunk that starts here. Bounded by the parent's end
    // (or the file's). On success the position is at the chunk's data (after
    // the form type of a RIFF or LIST chunk) and ck is filled in. The search
    // stays within the part of the parent that the file holds.
    Result descend(ChunkInfo& ck, const ChunkInfo* parent, std::uint32_t flags);
    // Moves past the end of the chunk and its pad byte.
    Result ascend(const ChunkInfo& ck);
    // Whether a chunk starts at `offset`: a header whose id is four printable
    // characters and whose data lies in the file. The position stays.
    bool chunkStartsAt(std::uint64_t offset);
    // Reads up to n bytes; returns how many arrived.
    std::size_t read(void* dst, std::size_t n);
    std::uint64_t size() const { return size_; }
    std::uint64_t position() const { return pos_; }

private:
    RiffFile(std::FILE* f, std::uint64_t size) : file_(f), size_(size) {}
    bool seek(std::uint64_t pos);
    bool readHeader(std::uint32_t& id, std::uint32_t& size);

    std::FILE* file_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

}  // namespace rv::mmio

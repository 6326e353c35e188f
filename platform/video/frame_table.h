#pragma once
// The frame table: where each frame's chunk lies in the file, which frames a decode
// can start from, and the stream's palette changes. Made from the file's index when
// it matches the file, else from a walk over the file's chunks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/video/file_reads.h"

struct AVStream;

namespace rv::avi {

// A frame's chunk in the file: where its data starts and how long it is. A drop
// frame shows the picture before it: an empty chunk, or one whose picture says it
// is not coded (which the decoding side learns when it first needs to).
struct Chunk {
    int64_t pos = 0;
    uint32_t size = 0;
};

// A palette change chunk ("00pc"): it holds from frame `before` on.
struct PaletteChunk {
    int64_t pos = 0;
    uint32_t size = 0;
    int32_t before = 0;
};

struct FrameTable {
    std::vector<Chunk> chunks;   // by frame number
    std::vector<int32_t> keys;   // frames a decode can start from, ascending
    bool fromScan = false;
    std::vector<PaletteChunk> palettes;  // in file order
};

// A frame chunk's header, as the chunk at `pos` with `size` bytes must have it.
bool headMatches(const uint8_t* head, int number, uint32_t size);

// The file's index, when its entries lie inside the file in frame order and reach
// the stream's last frame. Whether each entry points at a frame chunk of the stream
// with the size the entry gives is checked when the chunk is read (headMatches).
bool tableFromIndex(AVStream* st, int64_t fileSize, int64_t startPts, int32_t length,
                    FrameTable& table);

// Walks the file's chunks (into every RIFF, the frame list and its record lists)
// and lists the stream's frame chunks in file order. A chunk cut off by the end of
// the file, or bytes that are no chunk, end the walk.
// With `framesToo` false the walk lists only the stream's palette changes, each
// placed before the first frame of the table whose chunk comes after it.
void scanChunks(int fd, int64_t fileSize, int number, FrameTable& table, bool framesToo = true);

// A RIFF list of the file (the first, or an OpenDML part after it) whose size is
// still the writer's mark for a list it has not closed (0xFFFFFFFF): the writer
// died before it finished the file. Reads the head of each RIFF list only.
bool riffLeftOpen(int fd, int64_t fileSize);

// The start of stream `number` in the file's time (its header's dwStart), in its
// own frames; 0 when the header gives none or cannot be read.
uint32_t streamStart(int fd, int64_t fileSize, int number);

// Moves a table the chunk walk made `start` frames on, as the index's times place
// them: the frames before show nothing. A start that would number a frame past
// what the file can back (as the index is refused for) is not taken.
void startLater(FrameTable& table, uint32_t start, int64_t fileSize);

// The whole palette after each palette change of the table, in the same order,
// starting from `initial`, the first chunk's palette.
std::vector<std::vector<uint8_t>> changedPalettes(int fd, const FrameTable& table, const std::vector<uint8_t>& initial);

}  // namespace rv::avi

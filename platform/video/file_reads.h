#pragma once
// The reader's reads of its files, counted: every read of a video file, the
// demuxer's included, goes through here. Any thread may read and count.
#include <cstddef>
#include <cstdint>

namespace rv::avi {

// Reads n bytes at pos; false when the file has fewer.
bool readAt(int fd, int64_t pos, void* buf, size_t n);
// Reads up to n bytes at pos; the bytes read, fewer at the file's end or on an error.
size_t readUpTo(int fd, int64_t pos, void* buf, size_t n);
// Reads the 8 bytes before pos into `head` and the n bytes at pos into `buf`, in
// one call where the file gives them.
bool readWithHead(int fd, int64_t pos, uint8_t* head, void* buf, size_t n);

// What the reader has read from files so far, all files together: read calls and
// bytes, the demuxer's reads included.
struct FileReads {
    int64_t calls = 0;
    int64_t bytes = 0;
};
FileReads fileReads();
void countRead(int64_t bytes);

}  // namespace rv::avi

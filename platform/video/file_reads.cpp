/*
 * Reads file bytes at absolute offsets with pread and preadv, retrying calls that a signal
 * interrupts, and counts each call that returns bytes, with its byte count, in two shared atomic
 * counters. readAt needs every byte that readUpTo's loop gathers, and readWithHead finishes a
 * short vectored read with readAt.
 */
#include "platform/video/file_reads.h"

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace rv::avi {

namespace {

std::atomic<int64_t> readCalls{0}, readBytes{0};

}  // namespace

// The two loads are separate, so calls and bytes may come from slightly different moments.
FileReads fileReads() { return {readCalls.load(), readBytes.load()}; }

void countRead(int64_t bytes) {
    readCalls.fetch_add(1, std::memory_order_relaxed);
    readBytes.fetch_add(bytes, std::memory_order_relaxed);
}

size_t readUpTo(int fd, int64_t pos, void* buf, size_t n) {
    auto* p = static_cast<uint8_t*>(buf);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, off_t(pos + int64_t(got)));
        if (r < 0 && errno == EINTR) continue;
        // Zero means end of file, and any other error ends the loop with the bytes so far.
        if (r <= 0) break;
        countRead(r);
        got += size_t(r);
    }
    return got;
}

bool readAt(int fd, int64_t pos, void* buf, size_t n) { return readUpTo(fd, pos, buf, n) == n; }

bool readWithHead(int fd, int64_t pos, uint8_t* head, void* buf, size_t n) {
    if (pos < 8) return false;
    iovec parts[2] = {{head, 8}, {buf, n}};
    ssize_t r;
    do r = ::preadv(fd, parts, 2, off_t(pos - 8));
    while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
    countRead(r);
    const size_t got = size_t(r);
    // With fewer than 8 bytes back, e.g. 5, the last 3 head bytes are read at pos-3 and all of buf
    // is read at pos.
    if (got < 8) return readAt(fd, pos - 8 + int64_t(got), head + got, 8 - got) && readAt(fd, pos, buf, n);
    // With 8+k bytes back, buf resumes at pos+k.
    return readAt(fd, pos + int64_t(got - 8), static_cast<uint8_t*>(buf) + (got - 8), n - (got - 8));
}

}  // namespace rv::avi

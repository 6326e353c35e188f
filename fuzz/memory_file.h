#pragma once
// A file in memory for a fuzz target: made once per run, refilled with every
// input, and opened by the code under test through its /proc path.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rv::fuzz {

class MemoryFile {
public:
    explicit MemoryFile(const char* name)
        : fd_(memfd_create(name, MFD_CLOEXEC)), path_("/proc/self/fd/" + std::to_string(fd_)) {}
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& path() const { return path_; }

    // Replaces the content; false when the file cannot hold it. The bytes are
    // written over the old ones and the file then cut to their length, so the
    // pages it has already are used again.
    bool fill(const std::uint8_t* data, std::size_t size) const {
        if (fd_ < 0) return false;
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return ftruncate(fd_, off_t(size)) == 0;
    }

    // The whole content as it is now.
    bool read(std::vector<std::uint8_t>& out) const {
        struct stat st {};
        if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
        out.resize(std::size_t(st.st_size));
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = pread(fd_, out.data() + done, out.size() - done, off_t(done));
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }

private:
    int fd_;
    std::string path_;
};

}  // namespace rv::fuzz

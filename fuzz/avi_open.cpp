// Opens arbitrary bytes as an AVI file and decodes a few of its frames.
#include <sys/mman.h>
#include <unistd.h>

#include <QImage>
#include <cstdint>
#include <string>

#include "components/QMAvi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("avi_open", 0);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    {
        rv::TQMAvi avi;
        if (avi.OpenFile("/proc/self/fd/" + std::to_string(fd))) {
            const int32_t count = avi.GetFrameCount();
            QImage picture;
            for (int32_t n : {0, 1, 2, count - 1, count / 2, 1, -1, count}) avi.GetFrame(n, picture);
        }
    }
    close(fd);
    return 0;
}

// Opens arbitrary bytes as an AVI file and decodes a few of its frames. A fuzz
// build decodes on the caller's thread and takes in pictures up to 256 pixels a
// side, so that each input runs the same way every time, and quickly.
#include <QImage>
#include <cstdint>
#include <cstdlib>

#include "components/QMAvi.h"
#include "fuzz/memory_file.h"
#include "fuzz/quiet_log.h"
#include "fuzz/small_quarantine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const rv::fuzz::MemoryFile file("avi_open.avi");
    if (!file.fill(data, size)) std::abort();
    rv::TQMAvi avi;
    if (avi.OpenFile(file.path())) {
        const int32_t count = avi.GetFrameCount();
        QImage picture;
        for (int32_t n : {0, 1, 2, count - 1, count / 2, 1, -1, count}) avi.GetFrame(n, picture);
    }
    return 0;
}

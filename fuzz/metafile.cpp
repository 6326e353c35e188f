// Renders arbitrary bytes as a Windows metafile or an enhanced metafile (the
// first byte chooses): the program must get a picture or a reason, never a
// crash, and never a picture larger than the size limits.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/metafile.h"

// fontconfig, which Qt SVG asks for the fonts of an EMF's text, keeps what it
// finds until the process ends: no leak of the program's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Qt SVG draws text with the platform's fonts; no window is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string error;
    const QImage img = rv::renderMetafile(data + 1, size - 1, data[0] & 1 ? rv::MetafileKind::Emf : rv::MetafileKind::Wmf,
                                          error);
    if (img.isNull() == error.empty()) __builtin_trap();
    if (!img.isNull() && (img.width() > rv::kMaxMetafileSide || img.height() > rv::kMaxMetafileSide ||
                          std::int64_t(img.width()) * img.height() > rv::kMaxMetafilePixels))
        __builtin_trap();
    return 0;
}

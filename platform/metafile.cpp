#include "platform/metafile.h"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <emf2svg.h>
extern "C" {
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/ipa.h>
#include <libwmf/macro.h>
}

#include "platform/byte_order.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RV_METAFILE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RV_METAFILE_SANITIZED 1
#endif
#endif

namespace rv {
namespace {

constexpr int kDotsPerInch = 96;
// A clear pixel of libwmf's raster device: its alpha runs from 0 (opaque) to
// 127 (clear).
constexpr std::uint32_t kRasterClear = 0x7F000000u;
// The child's limits: the libraries get this much memory beyond what the
// program already holds, and this much processor time.
constexpr rlim_t kChildMemory = rlim_t{1} << 30;
constexpr rlim_t kChildSeconds = 3;
// How long the child may take in all before it is ended: a child that waits on
// a lock another thread held at the fork uses no processor time.
constexpr std::chrono::seconds kChildWait{20};
// Longest SVG text taken back from the child.
constexpr std::uint64_t kMaxSvgBytes = std::uint64_t{32} << 20;

// What the child hands back, followed by the payload: the pixels (WMF) or the
// SVG text (EMF).
struct Reply {
    std::uint32_t ok = 0;
    std::uint32_t width = 0, height = 0;
    std::uint64_t bytes = 0;
    char reason[160] = {};
};

bool fits(std::int64_t w, std::int64_t h) {
    return w > 0 && h > 0 && w <= kMaxMetafileSide && h <= kMaxMetafileSide && w * h <= kMaxMetafilePixels;
}

std::string sizeText(std::int64_t w, std::int64_t h) {
    return std::to_string(w) + " x " + std::to_string(h) + " pixels";
}

void fail(Reply& r, const std::string& why) { std::snprintf(r.reason, sizeof r.reason, "%s", why.c_str()); }

bool writeAll(int fd, const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t k = ::write(fd, c, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        c += k;
        n -= std::size_t(k);
    }
    return true;
}

// Reads n bytes, waiting no later than `deadline`; false at the end of the
// data, on an error, or when the deadline passed (`late` is then set).
bool readAll(int fd, void* p, std::size_t n, std::chrono::steady_clock::time_point deadline, bool& late) {
    char* c = static_cast<char*>(p);
    while (n > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            late = true;
            return false;
        }
        pollfd pf{fd, POLLIN, 0};
        const int ready = ::poll(&pf, 1, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) continue;
        const ssize_t k = ::read(fd, c, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        c += k;
        n -= std::size_t(k);
    }
    return true;
}

// The record sizes of a WMF, checked against the file before the library
// takes buffers by them: empty when they fit.
std::string wmfSizeFault(const std::uint8_t* d, std::size_t n) {
    std::size_t at = n >= 22 && readLE32(d) == 0x9AC6CDD7u ? 22 : 0;  // the placeable header
    if (n < at + 18 || (readLE16(d + at) != 1 && readLE16(d + at) != 2) || readLE16(d + at + 2) != 9)
        return "not a Windows metafile";
    const std::uint64_t largest = std::uint64_t(readLE32(d + at + 12)) * 2;
    if (largest > n - at) return "damaged Windows metafile: its largest record is larger than the file";
    for (at += 18; at < n;) {
        const std::uint64_t bytes = n - at < 6 ? 0 : std::uint64_t(readLE32(d + at)) * 2;
        if (bytes < 6 || bytes > n - at) return "damaged Windows metafile: a record runs past the end of the file";
        if (readLE16(d + at + 4) == 0) break;  // the end record
        at += std::size_t(bytes);
    }
    return {};
}

// The same for the records of an EMF.
std::string emfSizeFault(const std::uint8_t* d, std::size_t n) {
    for (std::size_t at = 0; at < n;) {
        const std::uint32_t bytes = n - at < 8 ? 0 : readLE32(d + at + 4);
        if (bytes < 8 || bytes % 4 != 0 || bytes > n - at)
            return "damaged enhanced metafile: a record runs past the end of the file";
        if (readLE32(d + at) == 14) break;  // the end record
        at += bytes;
    }
    return {};
}

// The size of an EMF picture from its header: the frame (hundredths of a
// millimetre) at 96 dots per inch, or the bounds (device pixels, inclusive)
// when the frame is empty. False when the file has no EMF header.
bool emfSize(const std::uint8_t* d, std::size_t n, std::int64_t& w, std::int64_t& h) {
    if (n < 88 || readLE32(d) != 1 || readLE32(d + 40) != 0x464D4520u || readLE32(d + 4) < 88) return false;
    const auto at = [&](int i) { return std::int64_t(std::int32_t(readLE32(d + 8 + 4 * i))); };
    const std::int64_t fw = at(6) - at(4), fh = at(7) - at(5);
    if (fw > 0 && fh > 0) {
        w = std::llround(double(fw) * kDotsPerInch / 2540);
        h = std::llround(double(fh) * kDotsPerInch / 2540);
    } else {
        w = at(2) - at(0) + 1;
        h = at(3) - at(1) + 1;
    }
    return true;
}

// The frame of a placeable WMF in libwmf's device coordinates (points, with
// the window origin at 0, 0), from the mapping in force when the first record
// that paints is met: in the anisotropic modes the window fills the viewport
// (1024 x 1024 unless the file sets one); otherwise the window extent, or the
// header's box when the file sets none, at the header's units per inch.
// False for a WMF without a placeable header, or one in a fixed mapping mode:
// those keep the box of what libwmf finds drawn.
bool wmfFrame(const std::uint8_t* d, std::size_t n, wmfD_Rect& frame) {
    if (n < 22 + 18 || readLE32(d) != 0x9AC6CDD7u) return false;
    const auto s16 = [&](std::size_t at) { return int(std::int16_t(readLE16(d + at))); };
    const int inch = readLE16(d + 14);
    if (inch == 0) return false;
    int mode = 0;  // the placeable header's own mapping
    int extW = std::abs(s16(10) - s16(6)), extH = std::abs(s16(12) - s16(8));
    int viewW = 1024, viewH = 1024;
    bool window = false;
    for (std::size_t at = 22 + 18; at + 6 <= n;) {
        const std::size_t bytes = std::size_t(readLE32(d + at)) * 2;
        const unsigned function = readLE16(d + at + 4);
        if (bytes < 6 || bytes > n - at || function == 0) break;
        const bool two = bytes >= 10, one = bytes >= 8;
        switch (function) {
            case 0x0103:  // SETMAPMODE
                if (one) mode = readLE16(d + at + 6);
                break;
            case 0x020C:  // SETWINDOWEXT: y, x
                if (two) extW = s16(at + 8), extH = s16(at + 6), window = true;
                break;
            case 0x020E:  // SETVIEWPORTEXT: y, x
                if (two) viewW = s16(at + 8), viewH = s16(at + 6);
                break;
            case 0x0213: case 0x0325: case 0x0324: case 0x0538: case 0x041B: case 0x061C: case 0x0418:
            case 0x0817: case 0x081A: case 0x0830: case 0x0521: case 0x0A32: case 0x0419: case 0x0548:
            case 0x041F: case 0x061D: case 0x0922: case 0x0940: case 0x0B23: case 0x0B41: case 0x0F43:
            case 0x0D33: case 0x0228: case 0x0429: case 0x012A: case 0x012B:  // records that paint
                at = n;
                continue;
            default:
                break;
        }
        at += bytes;
    }
    frame.TL = {0, 0};
    if (mode == 7 || mode == 8) {  // MM_ISOTROPIC, MM_ANISOTROPIC
        if (!window || extW == 0 || extH == 0 || viewW == 0 || viewH == 0) return false;
        frame.TL = {float(std::min(0, viewW)), float(std::min(0, viewH))};
        frame.BR = {float(std::max(0, viewW)), float(std::max(0, viewH))};
        return true;
    }
    if (mode != 0 && mode <= 6) return false;  // MM_TEXT to MM_TWIPS
    if (extW == 0 || extH == 0) return false;
    frame.BR = {float(std::abs(extW) * 72.0 / inch), float(std::abs(extH) * 72.0 / inch)};
    return true;
}

// The raster device's own start and text drawing, and its picture's pixels
// once it has started. The child renders one picture, so these are plain
// variables.
void (*rasterBegin)(wmfAPI*) = nullptr;
void (*rasterText)(wmfAPI*, wmfDrawText_t*) = nullptr;
std::uint32_t* rasterPixels = nullptr;

// libwmf's raster device starts every picture in opaque white; what the file
// does not paint is to stay transparent, so the picture is cleared after the
// device's own start.
void beginTransparent(wmfAPI* api) {
    rasterPixels = nullptr;
    rasterBegin(api);
    if (api->err != wmf_E_None) return;
    wmf_gd_t* gd = WMF_GD_GetData(api);
    // The raster device keeps its picture as the first member of its own data.
    void* image = gd->gd_data ? *static_cast<void**>(gd->gd_data) : nullptr;
    rasterPixels = image ? reinterpret_cast<std::uint32_t*>(wmf_gd_image_pixels(image)) : nullptr;
    if (rasterPixels) std::fill(rasterPixels, rasterPixels + std::size_t(gd->width) * gd->height, kRasterClear);
}

// Text on a transparent background: the raster device smooths the edges of
// the characters against white, whatever lies below them. Here the text is
// drawn in black over a marked area, which gives each pixel's coverage, and
// then laid in its own colour over what was there, transparent areas
// included.
void textOverWhatIsBelow(wmfAPI* api, wmfDrawText_t* text) {
    wmf_gd_t* gd = WMF_GD_GetData(api);
    const double frameW = double(gd->bbox.BR.x) - gd->bbox.TL.x, frameH = double(gd->bbox.BR.y) - gd->bbox.TL.y;
    if (!rasterPixels || WMF_DC_OPAQUE(text->dc) || !text->str || frameW <= 0 || frameH <= 0) {
        rasterText(api, text);
        return;
    }
    // Where the characters can fall: around the reference point, as far as
    // the string's length in wide characters reaches in any direction.
    const double x = (text->pt.x - gd->bbox.TL.x) * gd->width / frameW;
    const double y = (text->pt.y - gd->bbox.TL.y) * gd->height / frameH;
    const double em = std::abs(text->font_height) * gd->height / frameH * std::max(1.0, std::abs(text->font_ratio));
    const double reach = (double(std::strlen(text->str)) + 2) * 1.5 * em + 2;
    // (A point or height that is not a number leaves an empty area.)
    const auto clampTo = [](double v, unsigned int n) { return !(v > 0) ? 0 : !(v < n) ? int(n) : int(v); };
    const int x0 = clampTo(std::floor(x - reach), gd->width), x1 = clampTo(std::ceil(x + reach), gd->width);
    const int y0 = clampTo(std::floor(y - reach), gd->height), y1 = clampTo(std::ceil(y + reach), gd->height);
    if (x0 >= x1 || y0 >= y1) {
        rasterText(api, text);
        return;
    }
    constexpr std::uint32_t kUntouched = 0x7E0F1E2Du;  // half clear: no text pixel is drawn so
    const std::size_t w = std::size_t(x1 - x0);
    std::vector<std::uint32_t> below(w * std::size_t(y1 - y0));
    for (int row = y0; row < y1; ++row) {
        std::uint32_t* line = rasterPixels + std::size_t(row) * gd->width + std::size_t(x0);
        std::copy(line, line + w, below.begin() + std::ptrdiff_t(std::size_t(row - y0) * w));
        std::fill(line, line + w, kUntouched);
    }
    wmfRGB* colour = WMF_DC_TEXTCOLOR(text->dc);
    const wmfRGB fg = *colour;
    *colour = wmfRGB{0, 0, 0};
    rasterText(api, text);
    *colour = fg;
    for (int row = y0; row < y1; ++row) {
        std::uint32_t* line = rasterPixels + std::size_t(row) * gd->width + std::size_t(x0);
        const std::uint32_t* under = below.data() + std::size_t(row - y0) * w;
        for (std::size_t i = 0; i < w; ++i) {
            const std::uint32_t drawn = line[i], old = under[i];
            if (drawn == kUntouched) {
                line[i] = old;
                continue;
            }
            // Black smoothed against white: the grey level is the uncovered part.
            const double cover = 1.0 - double(drawn & 0xFF) / 255.0;
            const double oldAlpha = double(127 - ((old >> 24) & 0x7F)) / 127.0;
            const double alpha = cover + oldAlpha * (1.0 - cover);
            if (alpha <= 0) {
                line[i] = kRasterClear;
                continue;
            }
            const auto mix = [&](unsigned int f, int shift) {
                const double o = double((old >> shift) & 0xFF);
                return std::uint32_t(std::lround((cover * f + (1.0 - cover) * oldAlpha * o) / alpha)) << shift;
            };
            line[i] = std::uint32_t(127 - std::lround(alpha * 127)) << 24 | mix(fg.r, 16) | mix(fg.g, 8) | mix(fg.b, 0);
        }
    }
}

// The raster device widens characters by the frame's horizontal scale but
// takes their height in vertical units: where a mapping scales the two axes
// differently, text would come out stretched. Its width is put in the same
// scale as its height, so that it keeps its own shape in the picture. The
// device also moves a character up by the part of a pixel its reference point
// lies below a pixel's edge (down would be right), so a point that a mapping
// leaves a hair above a whole pixel lands a pixel or two high: the point is
// set on the nearest whole pixel, as Windows places text.
void textInItsOwnShape(wmfAPI* api, wmfDrawText_t* text) {
    wmf_gd_t* gd = WMF_GD_GetData(api);
    const double frameW = double(gd->bbox.BR.x) - gd->bbox.TL.x, frameH = double(gd->bbox.BR.y) - gd->bbox.TL.y;
    const double ratio = text->font_ratio;
    const wmfD_Coord pt = text->pt;
    if (frameW > 0 && frameH > 0 && gd->width > 0 && gd->height > 0) {
        text->font_ratio = ratio * (gd->height / frameH) / (gd->width / frameW);
        const auto snap = [](float at, double origin, double frame, unsigned int pixels) {
            const double px = std::round((at - origin) * pixels / frame);
            return std::abs(px) < 1e6 ? float(origin + (px + 1.0 / 256) * frame / pixels) : at;
        };
        text->pt.x = snap(pt.x, gd->bbox.TL.x, frameW, gd->width);
        text->pt.y = snap(pt.y, gd->bbox.TL.y, frameH, gd->height);
    }
    textOverWhatIsBelow(api, text);
    text->font_ratio = ratio;
    text->pt = pt;
}

// In the child: the WMF through libwmf's raster device, as 32-bit pixels.
std::vector<char> playWmf(const std::uint8_t* data, std::size_t size, Reply& r) {
    std::vector<char> out;
    wmfAPI* api = nullptr;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    if (wmf_api_create(&api, WMF_OPT_IGNORE_NONFATAL | WMF_OPT_FUNCTION, &options) != wmf_E_None) {
        fail(r, "libwmf does not start");
        if (api) wmf_api_destroy(api);
        return out;
    }
    wmf_gd_t* gd = WMF_GD_GetData(api);
    gd->type = wmf_gd_image;
    auto* functions = static_cast<wmfFunctionReference*>(api->function_reference);
    rasterBegin = functions->device_begin;
    functions->device_begin = beginTransparent;
    rasterText = functions->draw_text;
    functions->draw_text = textInItsOwnShape;
    wmfD_Rect bbox{};
    unsigned int w = 0, h = 0;
    if (wmf_mem_open(api, const_cast<unsigned char*>(data), long(size)) != wmf_E_None) {
        fail(r, "not a Windows metafile");
    } else {
        if (wmf_scan(api, 0, &bbox) != wmf_E_None) {
            fail(r, "not a Windows metafile, or a damaged one");
        } else if (wmf_display_size(api, &w, &h, kDotsPerInch, kDotsPerInch) != wmf_E_None || !fits(w, h)) {
            fail(r, "picture size " + sizeText(w, h) + " out of range");
        } else {
            // The picture is the file's frame, not the box of what it draws.
            wmfD_Rect frame{};
            gd->bbox = wmfFrame(data, size, frame) ? frame : bbox;
            gd->width = w;
            gd->height = h;
            if (wmf_play(api, 0, &bbox) != wmf_E_None || !gd->gd_image) {
                fail(r, "damaged Windows metafile");
            } else if (const int* px = wmf_gd_image_pixels(gd->gd_image);
                       !px || reinterpret_cast<const std::uint32_t*>(px) != rasterPixels) {
                // The picture was not cleared, or its text not drawn, where the device keeps it.
                fail(r, "libwmf's raster device keeps its picture where this program does not look for it");
            } else {
                out.resize(std::size_t(w) * h * 4);
                std::memcpy(out.data(), px, out.size());
                r.ok = 1;
                r.width = w;
                r.height = h;
            }
        }
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    return out;
}

// In the child: the EMF as SVG text.
std::vector<char> convertEmf(const std::uint8_t* data, std::size_t size, Reply& r) {
    std::vector<char> in(data, data + size), out;
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("svg");
    options.svgDelimiter = true;
    options.emfplus = true;
    char* svg = nullptr;
    std::size_t length = 0;
    if (emf2svg(in.data(), in.size(), &svg, &length, &options) != 1 || !svg) {
        fail(r, "damaged enhanced metafile");
    } else {
        out.assign(svg, svg + length);
        r.ok = 1;
    }
    std::free(svg);
    return out;
}

// The program's address space in bytes (0 when it cannot be read).
rlim_t addressSpace() {
    unsigned long long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
}

// Runs the library in a child process and takes back its reply and payload.
bool inChild(const std::uint8_t* data, std::size_t size, MetafileKind kind, Reply& r, QByteArray& payload,
             std::string& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("no pipe for the metafile renderer: ") + std::strerror(errno);
        return false;
    }
    const rlim_t memoryLimit = addressSpace() + kChildMemory;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("no process for the metafile renderer: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // The libraries' own chatter about a damaged file is not the program's output.
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
#ifndef RV_METAFILE_SANITIZED
        const rlimit memory{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_AS, &memory);
#else
        (void)memoryLimit;  // the sanitizers' shadow memory would not fit under a limit
#endif
        const rlimit seconds{kChildSeconds, kChildSeconds + 1};
        ::setrlimit(RLIMIT_CPU, &seconds);
        // A crash here is the file's fault: it writes no core of the whole program.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        Reply reply;
        std::vector<char> out = kind == MetafileKind::Wmf ? playWmf(data, size, reply) : convertEmf(data, size, reply);
        reply.bytes = out.size();
        const bool sent = writeAll(fds[1], &reply, sizeof reply) && writeAll(fds[1], out.data(), out.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + kChildWait;
    bool late = false;
    bool got = readAll(fds[0], &r, sizeof r, deadline, late);
    r.reason[sizeof r.reason - 1] = '\0';
    const std::uint64_t most = kind == MetafileKind::Wmf ? std::uint64_t(kMaxMetafilePixels) * 4 : kMaxSvgBytes;
    const bool tooMuch = got && r.ok && r.bytes > most;
    if (got && r.ok && !tooMuch) {
        payload.resize(qsizetype(r.bytes));
        got = readAll(fds[0], payload.data(), std::size_t(r.bytes), deadline, late);
    }
    ::close(fds[0]);
    // A child that is late, or whose reply is not taken, is ended here.
    if (late || tooMuch) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (tooMuch) {
        error = "the metafile renderer gave too much";
        return false;
    }
    if (late) {
        error = "the metafile renderer gave no answer within " + std::to_string(kChildWait.count()) + " s";
        return false;
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        error = sig == SIGXCPU || sig == SIGKILL
                    ? "the metafile renderer took more than " + std::to_string(kChildSeconds) + " s on this file"
                    : "the metafile renderer stopped on this file (signal " + std::to_string(sig) + ")";
        return false;
    }
    if (!got) {
        error = "the metafile renderer gave no picture";
        return false;
    }
    if (!r.ok) {
        error = r.reason;
        return false;
    }
    return true;
}

}  // namespace

QImage renderMetafile(const std::uint8_t* data, std::size_t size, MetafileKind kind, std::string& error) {
    error.clear();
    if (!data || size == 0) {
        error = "empty file";
        return {};
    }
    std::int64_t w = 0, h = 0;
    if (kind == MetafileKind::Emf) {
        if (!emfSize(data, size, w, h)) {
            error = "not an enhanced metafile";
            return {};
        }
        if (!fits(w, h)) {
            error = "picture size " + sizeText(w, h) + " out of range";
            return {};
        }
    }
    error = kind == MetafileKind::Wmf ? wmfSizeFault(data, size) : emfSizeFault(data, size);
    if (!error.empty()) return {};
    Reply r;
    QByteArray payload;
    if (!inChild(data, size, kind, r, payload, error)) return {};
    if (kind == MetafileKind::Wmf) {
        if (!fits(r.width, r.height) || std::uint64_t(payload.size()) != std::uint64_t(r.width) * r.height * 4) {
            error = "the metafile renderer gave a picture of the wrong size";
            return {};
        }
        QImage image(int(r.width), int(r.height), QImage::Format_ARGB32);
        const auto* px = reinterpret_cast<const std::uint32_t*>(payload.constData());
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const std::uint32_t c = px[std::size_t(y) * r.width + std::size_t(x)];
                const std::uint32_t clear = (c >> 24) & 0x7F;
                line[x] = (c & 0xFFFFFF) | (255 - (clear * 255 + 63) / 127) << 24;
            }
        }
        return image;
    }
    QSvgRenderer svg(payload);
    if (!svg.isValid()) {
        error = "damaged enhanced metafile";
        return {};
    }
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        svg.render(&p, QRectF(0, 0, double(w), double(h)));
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace rv

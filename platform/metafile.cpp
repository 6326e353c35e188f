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
}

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

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// The record sizes of a WMF, checked against the file before the library
// takes buffers by them: empty when they fit.
std::string wmfSizeFault(const std::uint8_t* d, std::size_t n) {
    std::size_t at = n >= 22 && le32(d) == 0x9AC6CDD7u ? 22 : 0;  // the placeable header
    if (n < at + 18 || (le16(d + at) != 1 && le16(d + at) != 2) || le16(d + at + 2) != 9)
        return "not a Windows metafile";
    const std::uint64_t largest = std::uint64_t(le32(d + at + 12)) * 2;
    if (largest > n - at) return "damaged Windows metafile: its largest record is larger than the file";
    for (at += 18; at < n;) {
        const std::uint64_t bytes = n - at < 6 ? 0 : std::uint64_t(le32(d + at)) * 2;
        if (bytes < 6 || bytes > n - at) return "damaged Windows metafile: a record runs past the end of the file";
        if (le16(d + at + 4) == 0) break;  // the end record
        at += std::size_t(bytes);
    }
    return {};
}

// The same for the records of an EMF.
std::string emfSizeFault(const std::uint8_t* d, std::size_t n) {
    for (std::size_t at = 0; at < n;) {
        const std::uint32_t bytes = n - at < 8 ? 0 : le32(d + at + 4);
        if (bytes < 8 || bytes % 4 != 0 || bytes > n - at)
            return "damaged enhanced metafile: a record runs past the end of the file";
        if (le32(d + at) == 14) break;  // the end record
        at += bytes;
    }
    return {};
}

// The size of an EMF picture from its header: the frame (hundredths of a
// millimetre) at 96 dots per inch, or the bounds (device pixels, inclusive)
// when the frame is empty. False when the file has no EMF header.
bool emfSize(const std::uint8_t* d, std::size_t n, std::int64_t& w, std::int64_t& h) {
    if (n < 88 || le32(d) != 1 || le32(d + 40) != 0x464D4520u || le32(d + 4) < 88) return false;
    const auto at = [&](int i) { return std::int64_t(std::int32_t(le32(d + 8 + 4 * i))); };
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
            gd->bbox = bbox;
            gd->width = w;
            gd->height = h;
            if (wmf_play(api, 0, &bbox) != wmf_E_None || !gd->gd_image) {
                fail(r, "damaged Windows metafile");
            } else if (const int* px = wmf_gd_image_pixels(gd->gd_image)) {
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
                // The raster device's alpha runs from 0 (opaque) to 127 (clear).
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

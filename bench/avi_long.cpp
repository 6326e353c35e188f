// Cab-ride videos at the length users film them: 100,000 frames of XviD, the same
// count of MPEG-4 with packed B-frames, 1280 x 720 H.264 in groups of 300 and three
// minutes of 1920 x 1080 H.264 in groups of exactly 300, as cameras write them.
// The files are made once with libavcodec's encoders into the build folder (RV_LONG_AVI
// names another folder) and reused by later runs. Every figure stands beside
// FFmpeg's in the same run, with its goal; the program only measures and prints.
//   open      TQMAvi's open and first picture against FFmpeg's open, stream info and
//             first picture: with the file's pages dropped from the page cache (cold)
//             and cached (warm), and the bytes of the file a cold open left cached
//   jump      far jumps through TQMAvi, its long runs on one thread and on frame
//             threads, and the pictures the decoders gave out for each, against FFmpeg
//             decoding from the key to the frame on one thread and on frame threads:
//             every picture, and with the pictures that nothing refers to dropped
//             before the frame's own (skip_frame AVDISCARD_NONREF); both FFmpeg's
//             pictures are the frame's exactly, which the number each carries shows
//   paced     the 1080p file played at 2, 3 and 4 times its filming speed: a frame
//             asked 30 times a second at the cab view's size, every k-th one, through
//             TQMAvi and through FFmpeg's straight decode of every picture: the
//             time each took and the requests whose picture came more than 33 ms
//             after it was due
//   back up   frame by frame backwards through a group boundary of the 720p and the
//             1080p file, as fast as it goes and paced at 30 frames a second: frames
//             a second, the longest step and the 99th percentile step
//   memory    the resident memory of a process that makes the same far jumps through
//             TQMAvi alone, every 100 jumps
// RV_LONG_JUMPS sets the number of XviD jumps (500); RV_LONG_PARTS names the parts
// to run, any of "open", "xvid", "720p", "1080p", "paced" and "backup" (all of them).
#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "components/QMAvi.h"
#include "platform/video/kept_pictures.h"
#include "tests/support/avi_writer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Pictures every decoder of this process has given out. The program's own
// avcodec_receive_frame stands in front of libavcodec's, so that the reader's
// decodes are counted where they leave the decoder, without a hook in the reader.
static std::atomic<int64_t> g_pictures{0};

extern "C" int avcodec_receive_frame(AVCodecContext* avctx, AVFrame* frame) {
    using Receive = int (*)(AVCodecContext*, AVFrame*);
    static const auto real = reinterpret_cast<Receive>(dlsym(RTLD_NEXT, "avcodec_receive_frame"));
    const int r = real(avctx, frame);
    if (r == 0 && avctx->codec_type == AVMEDIA_TYPE_VIDEO) g_pictures.fetch_add(1, std::memory_order_relaxed);
    return r;
}

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

// Waits (up to 2 s) until no thread of this process works any more: a reader
// decodes ahead or behind on a worker of its own after it has given its picture,
// and a figure measured meanwhile would count that worker's pictures and time.
void waitQuiet() {
    for (int i = 0; i < 100; ++i) {
        const double before = cpuMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (cpuMs() - before < 2) return;
    }
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / double(v.size());
}

// ---- the files -------------------------------------------------------------

struct LongFile {
    const char* name;
    const char* what;
    fs::path path;
    int frames = 0, gop = 0, width = 0, height = 0;
};

fs::path dataFolder() {
    const char* given = std::getenv("RV_LONG_AVI");
    return given && *given ? fs::path(given) : fs::path(RV_BENCH_DATA);
}

// Makes the file once: written beside its name and renamed when whole, so that a
// run cut off while writing leaves nothing that a later run takes for the file.
bool ensure(const LongFile& f, const std::function<bool(const fs::path&, std::string*)>& write) {
    std::error_code ec;
    if (fs::exists(f.path, ec)) return true;
    fs::create_directories(f.path.parent_path(), ec);
    const fs::path part = f.path.string() + ".part";
    std::printf("making %s (%s), once...\n", f.path.c_str(), f.what);
    std::fflush(stdout);
    const auto t = Clock::now();
    std::string error;
    if (!write(part, &error)) {
        std::fprintf(stderr, "cannot make %s: %s\n", f.path.c_str(), error.c_str());
        fs::remove(part, ec);
        return false;
    }
    fs::rename(part, f.path, ec);
    std::printf("  %.0f s, %.0f MB\n", msSince(t) / 1000, double(fs::file_size(f.path, ec)) / 1e6);
    return !ec;
}

std::vector<LongFile> makeFiles() {
    std::vector<LongFile> out;
    const fs::path dir = dataFolder();

    // XviD with two B-frames in open groups of exactly 300, written by FFmpeg's own
    // MPEG-4 encoder under XviD's tag: libxvid puts a key at every scene change, and
    // the numbered pictures change at every frame.
    LongFile x{"xvid", "mpeg4 tagged XVID, 320 x 240, 108,000 frames, open groups of 300, 2 B-frames",
               dir / "long_xvid_108000_g300.avi", 108000, 300, 320, 240};
    if (ensure(x, [&](const fs::path& p, std::string* error) {
            rvtest::AviSpec s;
            s.encoder = "mpeg4";
            s.codecTag = "XVID";
            s.width = x.width;
            s.height = x.height;
            s.frames = x.frames;
            s.gop = x.gop;
            s.maxBFrames = 2;
            s.closedGop = false;
            s.textured = true;
            return rvtest::writeNumberedAvi(p, s, error);
        }))
        out.push_back(x);

    // Packed B-frames as older encoders stored them, in small pictures: only the
    // number of chunks matters to the open.
    LongFile packed{"packed", "mpeg4 packed B-frames, 64 x 48, 108,000 frames, groups of 300",
                    dir / "long_packed_108000.avi", 108000, 300, 64, 48};
    if (ensure(packed, [&](const fs::path& p, std::string* error) {
            rvtest::Mpeg4ChunksSpec s;
            s.width = packed.width;
            s.height = packed.height;
            s.frames = packed.frames;
            s.gop = packed.gop;
            s.maxBFrames = 2;
            return rvtest::writeMpeg4ChunksAvi(p, s, error);
        }))
        out.push_back(packed);

    // H.264 with keys exactly every 300 frames (every one an IDR) and nowhere else,
    // three B-frames (x264's pyramid of them: the middle one a reference): 720p in
    // six groups, and three minutes of 1080p at 6 Mb/s as cameras write it.
    if (rvtest::aviEncoderAvailable("libx264")) {
        const std::pair<LongFile, const char*> h264[] = {
            {{"h264-720p", "libx264 veryfast, 1280 x 720, 1,800 frames, groups of exactly 300, 3 B-frames",
              dir / "long_h264_720p_1800.avi", 1800, 300, 1280, 720},
             ""},
            {{"h264-1080p", "libx264 veryfast 6 Mb/s, 1920 x 1080, 5,400 frames, groups of exactly 300, 3 B-frames",
              dir / "long_h264_1080p_5400.avi", 5400, 300, 1920, 1080},
             "bitrate=6000:min-keyint=300:scenecut=0:threads=3"}};
        for (const auto& [h, params] : h264)
            if (ensure(h, [&](const fs::path& p, std::string* error) {
                    rvtest::AviSpec s;
                    s.encoder = "libx264";
                    s.width = h.width;
                    s.height = h.height;
                    s.frames = h.frames;
                    s.gop = h.gop;
                    s.maxBFrames = 3;
                    s.textured = true;
                    s.x264Params = params;
                    return rvtest::writeNumberedAvi(p, s, error);
                }))
                out.push_back(h);
    } else {
        std::printf("no libx264 encoder: no H.264 figures\n");
    }
    return out;
}

// ---- the page cache --------------------------------------------------------

// Drops the file's pages from the page cache (written back first).
void dropPages(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Reads the whole file, so that its pages are cached.
void warmPages(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
    }
}

// Bytes of the file in the page cache now.
int64_t cachedBytes(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    struct stat st{};
    fstat(fd, &st);
    int64_t resident = 0;
    if (st.st_size > 0) {
        void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const long page = sysconf(_SC_PAGESIZE);
            std::vector<unsigned char> in((size_t(st.st_size) + size_t(page) - 1) / size_t(page));
            if (mincore(map, size_t(st.st_size), in.data()) == 0)
                for (unsigned char c : in) resident += (c & 1) ? page : 0;
            munmap(map, size_t(st.st_size));
        }
    }
    ::close(fd);
    return std::min<int64_t>(resident, st.st_size);
}

int64_t residentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
    return -1;
}

// ---- FFmpeg's side ---------------------------------------------------------

// The pictures of the bench files carry their frame's number in a 4 x 3 grid of
// blocks, block b bright when bit b is set (tests/support/avi_writer): the number
// modulo 4096.
constexpr int kNumbers = 4096;
bool carries(int number, int64_t n) { return number == int(n % kNumbers); }
// A picture that carries `number` shows a frame after n (within half the numbers).
bool after(int number, int64_t n) {
    const int d = ((number - int(n % kNumbers)) % kNumbers + kNumbers) % kNumbers;
    return number >= 0 && d > 0 && d < kNumbers / 2;
}

// The number a picture carries, read from its luma; -1 when a block is neither
// clearly bright nor clearly dark.
int numberOf(const AVFrame* f) {
    constexpr int kCols = 4, kRows = 3;
    int k = 0;
    for (int b = 0; b < kCols * kRows; ++b) {
        const int x0 = (b % kCols) * f->width / kCols, x1 = (b % kCols + 1) * f->width / kCols;
        const int y0 = (b / kCols) * f->height / kRows, y1 = (b / kCols + 1) * f->height / kRows;
        const int mx = (x1 - x0) / 4, my = (y1 - y0) / 4;
        const int step = std::max(1, (x1 - x0) / 64);
        long sum = 0, n = 0;
        for (int y = y0 + my; y < y1 - my; y += step)
            for (int x = x0 + mx; x < x1 - mx; x += step, ++n) sum += f->data[0][ptrdiff_t(y) * f->linesize[0] + x];
        if (n == 0) return -1;
        const long mean = sum / n;
        if (mean > 150) k |= 1 << b;
        else if (mean > 90) return -1;
    }
    return k;
}

// How FFmpeg reaches frame n exactly: the key its decode starts from, the packet
// after the key (in decode order, the key's own 0) that holds n's picture, and
// the pictures a decode of every packet gives out up to n's.
struct JumpPlan {
    int64_t key = -1, packet = -1, pictures = 0;
};

// A demuxer and a decoder on a file's first video stream, as a program that uses
// FFmpeg directly would set them up. The packets it sends after a seek carry their
// place in decode order as their time stamp, which the decoder hands on to the
// picture decoded from each: so a picture shows which packet it came from.
struct FFmpegReader {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> pixels;
    int stream = -1;
    int64_t sent = 0;      // packets sent since the last seek
    bool flushed = false;  // the decoder was told the file ended

    // threads 1: one decoder thread; 0: frame threads, as many as FFmpeg picks.
    bool open(const fs::path& p, int threads) {
        if (avformat_open_input(&fmt, p.c_str(), nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(fmt, nullptr) < 0) return false;
        stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0) return false;
        const AVCodecParameters* par = fmt->streams[stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) return false;
        dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, par);
        dec->thread_count = threads;
        if (threads != 1) dec->thread_type = FF_THREAD_FRAME;
        return avcodec_open2(dec, codec, nullptr) >= 0;
    }
    ~FFmpegReader() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    }

    // The next picture the decoder gives out into `frame`; with `dropBefore`, the
    // packets before that one (in decode order since the seek) are sent with
    // skip_frame AVDISCARD_NONREF: their pictures that nothing refers to are not
    // decoded. False at the end of the file.
    bool nextPicture(int64_t dropBefore = -1) {
        av_frame_unref(frame);
        for (;;) {
            const int r = avcodec_receive_frame(dec, frame);
            if (r == 0) return true;
            if (r != AVERROR(EAGAIN) || flushed) return false;
            if (av_read_frame(fmt, pkt) < 0) {
                avcodec_send_packet(dec, nullptr);
                flushed = true;
                continue;
            }
            if (pkt->stream_index == stream) {
                dec->skip_frame = sent < dropBefore ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                pkt->pts = sent++;
                avcodec_send_packet(dec, pkt);
            }
            av_packet_unref(pkt);
        }
    }

    // Converts the picture in `frame` to 32-bit pixels at width x height (0: its
    // own size), as the reader converts the picture it shows.
    void convert(int width = 0, int height = 0) {
        const int w = frame->width, h = frame->height;
        const int toW = width ? width : w, toH = height ? height : h;
        sws = sws_getCachedContext(sws, w, h, AVPixelFormat(frame->format), toW, toH, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
        const int stride = (toW * 4 + 127) / 64 * 64;
        pixels.resize(size_t(stride) * size_t(toH));
        uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {stride, 0, 0, 0};
        if (sws) sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
    }

    // Decodes on until the decoder has given out `count` pictures; the last is
    // converted.
    bool decodePictures(int64_t count) {
        for (int64_t got = 0; got < count;)
            if (!nextPicture()) return false;
            else ++got;
        convert();
        return true;
    }

    // The key at or before frame n in the file's index (frame numbers are the
    // stream's time stamps), and the key before a key.
    int64_t keyAtOrBefore(int64_t n) const {
        const AVIndexEntry* e = avformat_index_get_entry_from_timestamp(fmt->streams[stream], n, AVSEEK_FLAG_BACKWARD);
        return e ? e->timestamp : 0;
    }

    void seekTo(int64_t key) {
        av_seek_frame(fmt, stream, key, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(dec);
        sent = 0;
        flushed = false;
    }

    // Where FFmpeg's exact decode of frame n starts and ends: from the key at or
    // before n, or from the key before that one when the pictures decoded from the
    // key do not hold n (a B-frame of an open group that refers to the group before).
    JumpPlan plan(int64_t n) {
        for (int64_t key = keyAtOrBefore(n), tries = 0; tries < 2; key = keyAtOrBefore(key - 1), ++tries) {
            seekTo(key);
            JumpPlan p;
            p.key = key;
            while (nextPicture()) {
                ++p.pictures;
                const int k = numberOf(frame);
                if (carries(k, n)) {
                    p.packet = frame->pts;
                    return p;
                }
                if (after(k, n)) break;  // pictures come in order: n is not among them
            }
            if (key == 0) break;
        }
        return {};
    }

    // Frame n decoded from its plan's key: the seek, then the pictures up to n's;
    // with `drop`, the pictures that nothing refers to before n's packet are not
    // decoded. Returns the pictures the decoder gave out; *number is the number
    // n's picture carries.
    int64_t exactJump(const JumpPlan& p, bool drop, int* number) {
        const int64_t before = g_pictures.load();
        seekTo(p.key);
        *number = -1;
        while (nextPicture(drop ? p.packet : -1))
            if (frame->pts == p.packet) {
                convert();
                *number = numberOf(frame);
                break;
            }
        return g_pictures.load() - before;
    }
};

// ---- the figures -----------------------------------------------------------

struct OpenFigures {
    double ms;
    int64_t cached;  // bytes of the file cached after a cold open
};

OpenFigures openOurs(const LongFile& f, bool cold) {
    if (cold) dropPages(f.path);
    const auto t = Clock::now();
    double ms;
    {
        rv::TQMAvi avi;
        QImage picture(f.width, f.height, QImage::Format_RGB32);
        if (!avi.OpenFile(f.path) || !avi.GetFrame(0, picture)) std::fprintf(stderr, "%s: no first picture\n", f.name);
        ms = msSince(t);
    }
    return {ms, cold ? cachedBytes(f.path) : -1};
}

OpenFigures openFFmpeg(const LongFile& f, bool cold) {
    if (cold) dropPages(f.path);
    const auto t = Clock::now();
    double ms;
    {
        FFmpegReader r;
        if (!r.open(f.path, 1) || !r.decodePictures(1)) std::fprintf(stderr, "%s: FFmpeg: no first picture\n", f.name);
        ms = msSince(t);
    }
    return {ms, cold ? cachedBytes(f.path) : -1};
}

void printOpens(const std::vector<LongFile>& files) {
    std::printf("\nopen and first picture (median of 3; MB: of the file cached after a cold open)\n");
    std::printf("%-10s %10s %10s %7s %8s %8s | %10s %10s %7s | goal\n", "file", "cold ms", "FFmpeg", "ratio",
                "MB", "FFmpeg", "warm ms", "FFmpeg", "ratio");
    for (const LongFile& f : files) {
        std::vector<double> oc, fc, ow, fw;
        int64_t ocached = 0, fcached = 0;
        for (int i = 0; i < 3; ++i) {  // the two take turns
            const OpenFigures a = openOurs(f, true), b = openFFmpeg(f, true);
            oc.push_back(a.ms);
            fc.push_back(b.ms);
            ocached = std::max(ocached, a.cached);
            fcached = std::max(fcached, b.cached);
        }
        warmPages(f.path);
        openOurs(f, false);
        for (int i = 0; i < 3; ++i) {
            ow.push_back(openOurs(f, false).ms);
            fw.push_back(openFFmpeg(f, false).ms);
        }
        const double c = percentile(oc, 0.5), fcm = percentile(fc, 0.5), w = percentile(ow, 0.5),
                     fwm = percentile(fw, 0.5);
        std::printf("%-10s %10.1f %10.1f %7.2f %8.1f %8.1f | %10.1f %10.1f %7.2f | ratios <= 2, a few MB\n", f.name, c,
                    fcm, c / fcm, double(ocached) / 1e6, double(fcached) / 1e6, w, fwm, w / fwm);
        std::fflush(stdout);
    }
}

// Far jumps: each target at least two groups from the one before.
std::vector<int32_t> farTargets(const LongFile& f, size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> pick(0, f.frames - 1);
    std::vector<int32_t> v;
    int32_t previous = -10 * f.gop;
    while (v.size() < count) {
        const int32_t n = pick(rng);
        if (std::abs(n - previous) < 2 * f.gop) continue;
        v.push_back(n);
        previous = n;
    }
    return v;
}

struct JumpFigures {
    std::vector<double> ms, pictures;
    int wrong = 0;  // pictures that were not the frame's
    void add(double t, int64_t p) {
        ms.push_back(t);
        pictures.push_back(double(p));
    }
};

// One far jump through TQMAvi: the time, the pictures the decoders gave out and
// whether the picture carries the frame's number.
void jumpOurs(rv::TQMAvi& avi, QImage& picture, int32_t n, JumpFigures& j) {
    waitQuiet();
    const int64_t before = g_pictures.load();
    const auto t = Clock::now();
    if (!avi.GetFrame(n, picture)) std::fprintf(stderr, "frame %d does not decode\n", n);
    j.add(msSince(t), g_pictures.load() - before);
    j.wrong += !carries(rvtest::frameNumberOf(picture), n);
}

void jumpFFmpeg(FFmpegReader& r, const JumpPlan& p, int32_t n, bool drop, JumpFigures& j) {
    int number = -1;
    waitQuiet();
    const auto t = Clock::now();
    const int64_t pictures = r.exactJump(p, drop, &number);
    j.add(msSince(t), pictures);
    j.wrong += !carries(number, n);
}

void printJumpRow(const char* who, const JumpFigures& j) {
    std::printf("  %-44s %5zu %9.1f %9.1f %9.1f %10.1f %6d\n", who, j.ms.size(), percentile(j.ms, 0.5),
                percentile(j.ms, 0.99), percentile(j.ms, 1.0), mean(j.pictures), j.wrong);
}

// The reader's threshold for frame threads, for as long as this lives: pictures of
// fewer pixels decode their long runs on one thread.
struct ThreadsFrom {
    int64_t before;
    explicit ThreadsFrom(int64_t pixels) : before(rv::setReadAheadLeastPixels(pixels)) {}
    ~ThreadsFrom() { rv::setReadAheadLeastPixels(before); }
};

// Far jumps on one file through TQMAvi, beside FFmpeg's exact decode from the key.
// At each of the first `ffmpegCount` targets TQMAvi jumps as the drive opens it and
// with its long runs on the other thread setting, and FFmpeg jumps in its four
// ways, taking turns, so that a machine whose speed drifts slows them all alike;
// TQMAvi goes on alone for the rest. The resident memory is measured in a pass of
// TQMAvi's own over all the targets, every 100 jumps, so that it shows whether it
// levels off.
void printJumps(const LongFile& f, size_t ourCount, size_t ffmpegCount) {
    const std::vector<int32_t> targets = farTargets(f, ourCount, 7);
    ffmpegCount = std::min(ffmpegCount, targets.size());
    std::printf("\nfar jumps, %s (%s)\n", f.name, f.what);
    warmPages(f.path);

    // The memory pass runs in a child of its own, so that neither pass finds
    // the heap that the other grew.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int64_t rssBefore = residentKiB();
        std::printf("  resident memory: %.1f MB before the open; after", double(rssBefore) / 1024);
        int64_t rssAfter = rssBefore;
        {
            rv::TQMAvi avi;
            QImage picture(f.width, f.height, QImage::Format_RGB32);
            avi.OpenFile(f.path);
            avi.GetFrame(0, picture);
            JumpFigures unused;
            for (size_t i = 0; i < targets.size(); ++i) {
                jumpOurs(avi, picture, targets[i], unused);
                if ((i + 1) % 100 == 0 || i + 1 == targets.size()) {
                    rssAfter = residentKiB();
                    std::printf(" %zu jumps %.1f,", i + 1, double(rssAfter) / 1024);
                }
            }
        }
        std::printf(" closed %.1f MB\n  growth %.1f MB (goal: bounded: the kept pictures' room of %.1f MB and the "
                    "decoders' own)\n",
                    double(residentKiB()) / 1024, double(rssAfter - rssBefore) / 1024,
                    double(rv::avi::keptPictureRoom().load()) / 1e6);
        std::fflush(stdout);
        _exit(0);
    }
    if (child > 0) waitpid(child, nullptr, 0);

    // Where the reader's long runs decode on frame threads as the drive opens it.
    const int64_t leastPixels = rv::setReadAheadLeastPixels(0);
    rv::setReadAheadLeastPixels(leastPixels);
    const bool threadsAsOpened = int64_t(f.width) * f.height >= leastPixels;
    const int64_t otherSetting = threadsAsOpened ? INT64_MAX : 0;

    JumpFigures ours, same, other, one, threaded, oneDrop, threadedDrop;
    {
        rv::TQMAvi avi, otherAvi;
        QImage picture(f.width, f.height, QImage::Format_RGB32);
        FFmpegReader single, frameThreads;
        if (!avi.OpenFile(f.path) || !otherAvi.OpenFile(f.path) || !single.open(f.path, 1) ||
            !frameThreads.open(f.path, 0)) {
            std::fprintf(stderr, "%s: does not open\n", f.name);
            return;
        }
        avi.GetFrame(0, picture);
        otherAvi.GetFrame(0, picture);
        single.decodePictures(1);
        frameThreads.decodePictures(1);
        // Where FFmpeg finds each frame, found once beforehand.
        std::vector<JumpPlan> plans;
        for (size_t i = 0; i < ffmpegCount; ++i) plans.push_back(frameThreads.plan(targets[i]));
        for (size_t i = 0; i < targets.size(); ++i) {
            const int wrongBefore = ours.wrong;
            jumpOurs(avi, picture, targets[i], ours);
            if (i >= ffmpegCount) continue;
            same.add(ours.ms.back(), int64_t(ours.pictures.back()));
            same.wrong += ours.wrong - wrongBefore;
            {
                ThreadsFrom setting(otherSetting);
                jumpOurs(otherAvi, picture, targets[i], other);
            }
            if (plans[i].packet < 0) {
                std::fprintf(stderr, "%s: FFmpeg finds no picture of frame %d\n", f.name, targets[i]);
                continue;
            }
            jumpFFmpeg(single, plans[i], targets[i], false, one);
            jumpFFmpeg(frameThreads, plans[i], targets[i], false, threaded);
            jumpFFmpeg(single, plans[i], targets[i], true, oneDrop);
            jumpFFmpeg(frameThreads, plans[i], targets[i], true, threadedDrop);
        }
    }
    const JumpFigures& oursOne = threadsAsOpened ? other : same;
    const JumpFigures& oursThreads = threadsAsOpened ? same : other;
    std::printf("  %-44s %5s %9s %9s %9s %10s %6s\n", "", "jumps", "p50 ms", "p99 ms", "max ms", "pictures", "wrong");
    printJumpRow("TQMAvi, as the drive opens it", ours);
    printJumpRow("TQMAvi, long runs on one thread", oursOne);
    printJumpRow("TQMAvi, long runs on frame threads", oursThreads);
    printJumpRow("FFmpeg from the key, 1 thread", one);
    printJumpRow("FFmpeg from the key, frame threads", threaded);
    printJumpRow("FFmpeg, non-references dropped, 1 thread", oneDrop);
    printJumpRow("FFmpeg, non-references dropped, frame threads", threadedDrop);
    std::printf("  the same %zu targets, p50 against FFmpeg with the drop: one thread %.2f, frame threads %.2f "
                "(goal: <= 1.0 each); as the drive opens it against FFmpeg's one thread without the drop: %.2f "
                "(goal: <= 1.2)\n",
                ffmpegCount, percentile(oursOne.ms, 0.5) / percentile(oneDrop.ms, 0.5),
                percentile(oursThreads.ms, 0.5) / percentile(threadedDrop.ms, 0.5),
                percentile(same.ms, 0.5) / percentile(one.ms, 0.5));
    std::fflush(stdout);
}

// The file played at k times its filming speed from frame `from`: 300 requests,
// one every 1/30 s, for frames from + k, from + 2k, ...; `ask` delivers one
// frame. Prints the time each request took and how many pictures came more than
// 33 ms after they were due.
void pacedPlay(const char* who, int k, int32_t from, const std::function<void(int32_t)>& ask) {
    constexpr int kRequests = 300;
    const auto period = std::chrono::microseconds(33333);
    std::vector<double> ms;
    int late = 0;
    const auto start = Clock::now();
    for (int i = 1; i <= kRequests; ++i) {
        const auto due = start + i * period;
        std::this_thread::sleep_until(due);
        const auto t = Clock::now();
        ask(from + k * i);
        ms.push_back(msSince(t));
        late += std::chrono::duration<double, std::milli>(Clock::now() - due).count() > 33.0;
    }
    std::printf("  %d x  %-34s %6d %9.1f %9.1f %9.1f %6d\n", k, who, kRequests, percentile(ms, 0.5),
                percentile(ms, 0.99), percentile(ms, 1.0), late);
    std::fflush(stdout);
}

// The cab view's size.
constexpr int kViewW = 480, kViewH = 240;

void printPaced(const LongFile& f) {
    std::printf("\npaced play, %s: a frame asked 30 times a second at %d x %d, every k-th one (goal at 4 x: no more "
                "than 1 %% of the requests late)\n",
                f.name, kViewW, kViewH);
    warmPages(f.path);
    // How fast FFmpeg decodes and scales every picture of a stretch: a straight
    // decode of every picture keeps up at k times the filming speed below 30 k a second.
    for (const int threads : {1, 0}) {
        FFmpegReader r;
        if (!r.open(f.path, threads) || r.plan(2 * f.gop + 17).packet < 0) continue;
        constexpr int kPictures = 600;
        const auto t = Clock::now();
        int got = 0;
        for (; got < kPictures && r.nextPicture(); ++got) r.convert(kViewW, kViewH);
        std::printf("  FFmpeg decodes and scales every picture at %.0f a second on %s\n", got / (msSince(t) / 1000),
                    threads == 1 ? "one thread" : "frame threads");
    }
    std::printf("  %-39s %6s %9s %9s %9s %6s\n", "", "asked", "p50 ms", "p99 ms", "max ms", "late");
    for (const int k : {2, 3, 4}) {
        // Each speed from a stretch of its own, two groups into the file and on.
        const int32_t from = 2 * f.gop + 17 + (k - 2) * 1300;
        {
            rv::TQMAvi avi;
            QImage picture(kViewW, kViewH, QImage::Format_RGB32);
            const QSize view(kViewW, kViewH);
            avi.OpenFile(f.path);
            avi.GetFrame(from, picture, view);  // the train is here when the play starts
            int wrong = 0;
            pacedPlay("TQMAvi", k, from, [&](int32_t n) {
                avi.GetFrame(n, picture, view);
                wrong += !carries(rvtest::frameNumberOf(picture), n);
            });
            if (wrong) std::printf("        %d pictures were not their frame's\n", wrong);
        }
        // FFmpeg's straight decode of every picture, the asked ones scaled.
        for (const int threads : {1, 0}) {
            FFmpegReader r;
            r.open(f.path, threads);
            if (r.plan(from).packet < 0) continue;  // decoded up to the train's frame
            int64_t at = from;
            int wrong = 0;
            pacedPlay(threads == 1 ? "FFmpeg, every picture, 1 thread" : "FFmpeg, every picture, frame threads", k,
                      from, [&](int32_t n) {
                          while (at < n && r.nextPicture()) ++at;
                          r.convert(kViewW, kViewH);
                          wrong += !carries(numberOf(r.frame), n);
                      });
            if (wrong) std::printf("        %d of FFmpeg's pictures were not their frame's\n", wrong);
        }
    }
}

// Backing up from frame `from` one frame a step, `steps` steps; with `paced` a frame
// is asked for every 1/30 s (a step that takes longer moves the next one on).
void backUp(const LongFile& f, int32_t from, int steps, bool paced) {
    rv::TQMAvi avi;
    QImage picture(f.width, f.height, QImage::Format_RGB32);
    avi.OpenFile(f.path);
    avi.GetFrame(from + 1, picture);  // the train stands here, then backs up
    std::vector<double> ms;
    const auto period = std::chrono::microseconds(33333);
    auto due = Clock::now();
    const auto start = Clock::now();
    for (int i = 0; i < steps; ++i) {
        if (paced) std::this_thread::sleep_until(due);
        const auto t = Clock::now();
        avi.GetFrame(from - i, picture);
        ms.push_back(msSince(t));
        due = std::max(due + period, Clock::now());
    }
    const double seconds = msSince(start) / 1000;
    std::printf("  %-24s %6d %10.1f %9.1f %9.1f %9.1f\n", paced ? "paced at 30 a second" : "as fast as it goes", steps,
                double(steps) / seconds, percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0));
    std::fflush(stdout);
}

}  // namespace

int main() {
    std::printf("files in %s\n", dataFolder().c_str());
    const std::vector<LongFile> files = makeFiles();
    auto find = [&](const char* name) -> const LongFile* {
        for (const LongFile& f : files)
            if (std::string(f.name) == name) return &f;
        return nullptr;
    };
    std::printf("resident memory at the start: %.1f MB\n", double(residentKiB()) / 1024);

    const char* parts = std::getenv("RV_LONG_PARTS");
    auto wanted = [&](const char* part) { return !parts || !*parts || std::strstr(parts, part) != nullptr; };
    if (wanted("open")) printOpens(files);

    const char* jumps = std::getenv("RV_LONG_JUMPS");
    const size_t xvidJumps = jumps && std::atoi(jumps) > 0 ? size_t(std::atoi(jumps)) : 500;
    if (const LongFile* x = find("xvid"); x && wanted("xvid")) printJumps(*x, xvidJumps, std::min<size_t>(xvidJumps, 150));
    const LongFile* h = find("h264-720p");
    if (h && wanted("720p")) printJumps(*h, 30, 30);
    const LongFile* full = find("h264-1080p");
    if (full && wanted("1080p")) printJumps(*full, 20, 20);
    if (full && wanted("paced")) printPaced(*full);

    if (wanted("backup"))
        for (const LongFile* b : {h, full}) {
            if (!b) continue;
            std::printf("\nbacking up, %s, 150 frames through a key: 1274 down to 1125, paced 1574 down to 1425 "
                        "(goal: 30 frames a second or more, p99 step <= 100 ms)\n",
                        b->name);
            std::printf("  %-24s %6s %10s %9s %9s %9s\n", "", "frames", "frames/s", "p50 ms", "p99 ms", "max ms");
            backUp(*b, 1274, 150, false);
            backUp(*b, 1574, 150, true);
            // What a step back costs FFmpeg, which keeps no pictures: an exact jump.
            FFmpegReader r;
            if (!r.open(b->path, 0)) continue;
            JumpFigures steps;
            for (const int32_t n : {1574, 1540, 1501, 1499, 1450}) jumpFFmpeg(r, r.plan(n), n, true, steps);
            std::printf("  %-24s %6zu %10s %9.1f %9s %9.1f  (FFmpeg: each step an exact jump, non-references dropped, "
                        "frame threads)\n",
                        "FFmpeg, a step back", steps.ms.size(), "", percentile(steps.ms, 0.5), "",
                        percentile(steps.ms, 1.0));
        }
    std::printf("\nresident memory at the end: %.1f MB\n", double(residentKiB()) / 1024);
    return 0;
}

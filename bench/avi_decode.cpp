// Decoding cab-ride videos at 480 x 240 and 1280 x 720, MJPEG, MPEG-4, H.264 and
// MPEG-4 with packed B-frames:
// sequential frames through TQMAvi (as the drive's idle handler draws them, into a
// bitmap of 24 or of 32 bits, or of 32 bits stretched to the 480 x 240 cab view) next to FFmpeg's own decode loop on the same file with
// the same thread settings (one decoder thread), converting each picture to the same
// pixels with the same scaler settings; the ratio of the two is the figure. Also the
// CPU time per frame of each, and the median time of a random jump beside the time
// FFmpeg takes to decode two groups of pictures.
#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "components/QMAvi.h"
#include "platform/vfw.h"
#include "tests/support/avi_writer.h"
#include "tests/support/kept_room.h"

namespace {

constexpr int kFrames = 300;
constexpr int kGop = 30;

struct Clip {
    std::string name;
    const char* encoder;
    int gop;
    int width, height;
    std::filesystem::path file;
    bool packed = false;  // MPEG-4 with two B-frames, packed as older encoders stored them
};

// The bitmap the frames go into, and the same pixels for FFmpeg's loop; "view":
// 32 bits, the whole picture stretched to the 480 x 240 cab view in the conversion.
struct Target {
    const char* name;
    QImage::Format image;
    AVPixelFormat pixels;
    bool view = false;
};
const Target kTargets[] = {{"24", QImage::Format_BGR888, AV_PIX_FMT_BGR24},
                           {"32", QImage::Format_RGB32, AV_PIX_FMT_BGRA},
                           {"view", QImage::Format_RGB32, AV_PIX_FMT_BGRA, true}};
constexpr int kViewW = 480, kViewH = 240;

QSize targetSize(const Clip& c, const Target& t) { return t.view ? QSize(kViewW, kViewH) : QSize(c.width, c.height); }

std::vector<Clip>& clips() {
    static std::vector<Clip> all = [] {
        std::vector<Clip> v;
        for (auto [w, h] : {std::pair{480, 240}, std::pair{1280, 720}}) {
            for (Clip c : {Clip{"mjpeg", "mjpeg", 1, 0, 0, {}}, Clip{"mpeg4", "mpeg4", kGop, 0, 0, {}},
                           Clip{"h264", "libx264", kGop, 0, 0, {}}, Clip{"packed", "mpeg4", kGop, 0, 0, {}, true}}) {
                if (!rvtest::aviEncoderAvailable(c.encoder)) continue;
                c.width = w;
                c.height = h;
                c.name += "-" + std::to_string(h);
                c.file = std::filesystem::temp_directory_path() /
                         ("bench_avi_" + c.name + "_" + std::to_string(getpid()) + ".avi");
                rvtest::AviSpec shape;
                shape.encoder = c.encoder;
                shape.width = w;
                shape.height = h;
                shape.frames = kFrames;
                shape.gop = c.gop;
                shape.textured = true;
                rvtest::Mpeg4ChunksSpec packed;
                packed.width = w;
                packed.height = h;
                packed.frames = kFrames;
                packed.gop = c.gop;
                packed.maxBFrames = 2;
                std::string error;
                if (!(c.packed ? rvtest::writeMpeg4ChunksAvi(c.file, packed, &error)
                               : rvtest::writeNumberedAvi(c.file, shape, &error))) {
                    std::fprintf(stderr, "cannot write %s: %s\n", c.name.c_str(), error.c_str());
                    continue;
                }
                v.push_back(c);
            }
        }
        return v;
    }();
    return all;
}

// Every frame in order through the component, as the drive's idle handler draws them.
int sequentialQMAvi(const Clip& c, const Target& t) {
    rv::TQMAvi avi;
    if (!avi.OpenFile(c.file)) return 0;
    QImage picture(targetSize(c, t), t.image);
    const QSize size = t.view ? picture.size() : QSize();
    int n = 0;
    for (int i = 0; i < avi.GetFrameCount(); ++i) n += avi.GetFrame(i, picture, size);
    benchmark::DoNotOptimize(picture.constBits());
    return n;
}

// FFmpeg's own loop: demux and decode every frame, or the first `limit` of them,
// and convert each picture to the target's pixels (none: decode only).
int sequentialFFmpeg(const Clip& c, const Target* t, int limit = kFrames) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, c.file.c_str(), nullptr, nullptr) < 0) return 0;
    const AVStream* st = fmt->streams[0];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, st->codecpar);
    dec->thread_count = 1;
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    // Rows with room after them: the scaler writes whole blocks of pixels.
    const QSize size = t ? targetSize(c, *t) : QSize(c.width, c.height);
    const int stride = (size.width() * 4 + 127) / 64 * 64;
    std::vector<uint8_t> pixels(size_t(stride) * size_t(size.height()) + 256);
    int n = 0;
    auto take = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            ++n;
            if (!t) continue;
            const int toW = t->view ? size.width() : frame->width, toH = t->view ? size.height() : frame->height;
            sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), toW, toH,
                                       t->pixels, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
            int dstStride[4] = {stride, 0, 0, 0};
            if (sws) sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        }
    };
    while (n < limit && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == 0) {
            avcodec_send_packet(dec, pkt);
            take();
        }
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    take();
    benchmark::DoNotOptimize(pixels.data());
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return n;
}

void BM_SequentialQMAvi(benchmark::State& state) {
    const Clip& c = clips().at(size_t(state.range(0)));
    const Target& t = kTargets[state.range(1)];
    state.SetLabel(c.name + " " + t.name);
    int frames = 0;
    for (auto _ : state) frames += sequentialQMAvi(c, t);
    state.SetItemsProcessed(frames);
}

void BM_SequentialFFmpeg(benchmark::State& state) {
    const Clip& c = clips().at(size_t(state.range(0)));
    const Target& t = kTargets[state.range(1)];
    state.SetLabel(c.name + " " + t.name);
    int frames = 0;
    for (auto _ : state) frames += sequentialFFmpeg(c, &t);
    state.SetItemsProcessed(frames);
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Timing {
    double wall, cpu;  // seconds, medians
};

Timing median(const std::function<void()>& run, int passes) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < passes; ++i) {
        const auto a = std::chrono::steady_clock::now();
        const double c0 = processCpuSeconds();
        run();
        cpu.push_back(processCpuSeconds() - c0);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// The figures of this benchmark in one table, measured in this run, the two loops
// of each clip taking turns.
void printSummary() {
    std::printf("%-10s %4s %10s %10s %7s %12s %12s %12s %12s\n", "clip", "bits", "QMAvi fps", "FFmpeg fps", "ratio",
                "cpu ms/frame", "FFmpeg cpu", "jump median", "2 groups");
    for (const Clip& c : clips()) for (const Target& target : kTargets) {
        std::vector<Timing> ours, theirs;
        for (int pass = 0; pass < 5; ++pass) {
            ours.push_back(median([&] { sequentialQMAvi(c, target); }, 1));
            theirs.push_back(median([&] { sequentialFFmpeg(c, &target); }, 1));
        }
        auto mid = [](std::vector<Timing> v) {
            std::vector<double> w, p;
            for (const Timing& t : v) {
                w.push_back(t.wall);
                p.push_back(t.cpu);
            }
            std::sort(w.begin(), w.end());
            std::sort(p.begin(), p.end());
            return Timing{w[w.size() / 2], p[p.size() / 2]};
        };
        const Timing o = mid(ours), t = mid(theirs);
        const Timing twoGroups = median([&] { sequentialFFmpeg(c, nullptr, 2 * c.gop); }, 5);

        rv::TQMAvi avi;
        avi.OpenFile(c.file);
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> pick(0, kFrames - 1);
        QImage picture(targetSize(c, target), target.image);
        const QSize size = target.view ? picture.size() : QSize();
        std::vector<double> jumps;
        for (int j = 0; j < 100; ++j) {
            const int n = pick(rng);
            const auto a = std::chrono::steady_clock::now();
            avi.GetFrame(n, picture, size);
            jumps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
        }
        std::sort(jumps.begin(), jumps.end());
        std::printf("%-10s %4s %10.0f %10.0f %7.2f %12.3f %12.3f %9.2f ms %9.2f ms\n", c.name.c_str(), target.name,
                    kFrames / o.wall,
                    kFrames / t.wall, t.wall / o.wall, 1000 * o.cpu / kFrames, 1000 * t.cpu / kFrames,
                    jumps[jumps.size() / 2], 1000 * twoGroups.wall);
    }
    std::printf("ratio: TQMAvi frames per second (decoded and converted into a bitmap of that many bits; view: "
                "32 bits at 480 x 240) / FFmpeg's "
                "decode loop converting to the same pixels, one decoder thread each; 2 groups: FFmpeg decoding the "
                "first two groups of pictures, without converting them\n\n");
}

// A cab-ride video as users film it: 1280 x 720 H.264 in groups of 300 (five of
// them), three B-frames, every key an IDR picture. Far jumps at random through the
// frame decoder (with read-ahead, as the drive opens it) beside FFmpeg's exact
// decode from the key at or before the frame, on one thread and on frame threads;
// then backing up frame by frame over two groups, as fast as the frames come and
// at 30 frames a second.
void printLongGroups() {
    constexpr int kGroup = 300, kLongFrames = 5 * kGroup;
    const auto file = std::filesystem::temp_directory_path() / ("bench_avi_groups_" + std::to_string(getpid()) + ".avi");
    rvtest::AviSpec shape;
    shape.encoder = "libx264";
    shape.width = 1280;
    shape.height = 720;
    shape.frames = kLongFrames;
    shape.gop = kGroup;
    shape.maxBFrames = 3;
    shape.textured = true;
    shape.x264Params = "bitrate=4000";
    std::string error;
    if (!rvtest::aviEncoderAvailable("libx264") || !rvtest::writeNumberedAvi(file, shape, &error)) {
        std::fprintf(stderr, "cannot write the long-group file: %s\n", error.c_str());
        return;
    }
    auto ms = [](auto a) { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count(); };
    auto pct = [](std::vector<double> v, double p) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
    };
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(0, kLongFrames - 1);
    std::vector<int> targets(60);
    for (int& n : targets) n = pick(rng);

    // FFmpeg: seek to the key at or before n, decode to n.
    auto ffmpegExact = [&](int n, int threads) {
        AVFormatContext* fmt = nullptr;
        if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return;
        const AVStream* st = fmt->streams[0];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, st->codecpar);
        dec->thread_count = threads;
        avcodec_open2(dec, codec, nullptr);
        const int key = n / kGroup * kGroup;
        av_seek_frame(fmt, 0, key, AVSEEK_FLAG_BACKWARD);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int got = 0;
        const int want = n - key + 1;
        while (got < want && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == 0) avcodec_send_packet(dec, pkt);
            av_packet_unref(pkt);
            while (got < want && avcodec_receive_frame(dec, frame) == 0) ++got;
        }
        avcodec_send_packet(dec, nullptr);
        while (got < want && avcodec_receive_frame(dec, frame) == 0) ++got;
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    };
    std::vector<double> oneThread, frameThreads;
    for (int n : targets) {
        auto a = std::chrono::steady_clock::now();
        ffmpegExact(n, 1);
        oneThread.push_back(ms(a));
        a = std::chrono::steady_clock::now();
        ffmpegExact(n, 0);
        frameThreads.push_back(ms(a));
    }

    auto stream = rv::AviStream::openFromFile(file, rv::AviStreamType::Video, 0);
    auto decoder = stream ? rv::AviFrameDecoder::open(*stream, /*readAhead=*/true) : nullptr;
    if (!decoder) {
        std::fprintf(stderr, "the long-group file does not open\n");
        return;
    }
    std::vector<double> jumps, chunks;
    for (int n : targets) {
        const int64_t before = decoder->chunksDecoded();
        const auto a = std::chrono::steady_clock::now();
        decoder->getFrame(n);
        jumps.push_back(ms(a));
        chunks.push_back(double(decoder->chunksDecoded() - before));
    }
    std::printf("far jumps, 1280 x 720 H.264, groups of 300 (%zu jumps): p50 / p99 / max\n", targets.size());
    std::printf("  frame decoder      %8.1f / %8.1f / %8.1f ms, %.0f chunks decoded a jump (p50)\n", pct(jumps, 0.5),
                pct(jumps, 0.99), pct(jumps, 1), pct(chunks, 0.5));
    std::printf("  FFmpeg, one thread %8.1f / %8.1f / %8.1f ms (seek to the key, decode to the frame)\n",
                pct(oneThread, 0.5), pct(oneThread, 0.99), pct(oneThread, 1));
    std::printf("  FFmpeg, threads    %8.1f / %8.1f / %8.1f ms\n", pct(frameThreads, 0.5), pct(frameThreads, 0.99),
                pct(frameThreads, 1));

    // Backing up over two groups: from frame 1000 (a third into the fourth group)
    // to 400, as fast as the frames come, then again at 30 frames a second.
    for (const bool paced : {false, true}) {
        auto back = rv::AviFrameDecoder::open(*stream, true);
        for (int n = 960; n <= 1000; ++n) back->getFrame(n);
        std::vector<double> steps;
        const auto start = std::chrono::steady_clock::now();
        auto due = start;
        for (int n = 999; n >= 400; --n) {
            if (paced) {
                due += std::chrono::microseconds(33333);
                std::this_thread::sleep_until(due);
            }
            const auto a = std::chrono::steady_clock::now();
            back->getFrame(n);
            steps.push_back(ms(a));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("backing up 600 frames%s: %.1f frames a second, steps p50 / p99 / max %.2f / %.1f / %.1f ms\n",
                    paced ? " at 30 a second" : ", unpaced", 600 / seconds, pct(steps, 0.5), pct(steps, 0.99),
                    pct(steps, 1));
    }
    std::printf("kept pictures: %.1f MB (%zu bytes a picture)\n\n", double(decoder->keptBytes()) / 1e6,
                rvtest::keptBytesOfAPicture(file));
    std::filesystem::remove(file);
}

void registerAll() {
    for (size_t i = 0; i < clips().size(); ++i) {
        for (int64_t t = 0; t < int64_t(std::size(kTargets)); ++t) {
            const auto idx = int64_t(i);
            benchmark::RegisterBenchmark("SequentialQMAvi", BM_SequentialQMAvi)->Args({idx, t})->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("SequentialFFmpeg", BM_SequentialFFmpeg)->Args({idx, t})->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    // --long-groups: only the figures of a 720p video in groups of 300.
    if (argc > 1 && std::string(argv[1]) == "--long-groups") {
        printLongGroups();
        return 0;
    }
    printSummary();
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Clip& c : clips()) std::filesystem::remove(c.file);
    return 0;
}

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
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "components/QMAvi.h"
#include "tests/support/avi_writer.h"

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
    printSummary();
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Clip& c : clips()) std::filesystem::remove(c.file);
    return 0;
}

// Decoding a 480 x 240 cab-ride-sized video: sequential frames through TQMAvi next
// to FFmpeg decoding the same file alone (the ratio is the figure), and the median
// time of a random jump.
#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

struct Clip {
    const char* name;
    const char* encoder;
    int gop;
    std::filesystem::path file;
};

std::vector<Clip>& clips() {
    static std::vector<Clip> all = [] {
        std::vector<Clip> v;
        for (Clip c : {Clip{"mpeg4", "mpeg4", 30, {}}, Clip{"mjpeg", "mjpeg", 1, {}}, Clip{"h264", "libx264", 30, {}}}) {
            if (!rvtest::aviEncoderAvailable(c.encoder)) continue;
            c.file = std::filesystem::temp_directory_path() /
                     ("bench_avi_" + std::string(c.name) + "_" + std::to_string(getpid()) + ".avi");
            rvtest::AviSpec shape;
            shape.encoder = c.encoder;
            shape.width = 480;
            shape.height = 240;
            shape.frames = kFrames;
            shape.gop = c.gop;
            shape.textured = true;
            std::string error;
            if (!rvtest::writeNumberedAvi(c.file, shape, &error)) {
                std::fprintf(stderr, "cannot write %s: %s\n", c.name, error.c_str());
                continue;
            }
            v.push_back(c);
        }
        return v;
    }();
    return all;
}

// Every frame in order through the component, as the drive's idle handler draws them.
int sequentialQMAvi(const Clip& c) {
    rv::TQMAvi avi;
    if (!avi.OpenFile(c.file)) return 0;
    QImage picture;
    int n = 0;
    for (int i = 0; i < avi.GetFrameCount(); ++i) n += avi.GetFrame(i, picture);
    benchmark::DoNotOptimize(picture.constBits());
    return n;
}

// Plain FFmpeg: demux and decode every frame; with `toBgr` also convert each one to
// 24-bit BGR, the work any consumer of the pictures needs.
int sequentialFFmpeg(const Clip& c, bool toBgr) {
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
    std::vector<uint8_t> bgr;
    int n = 0;
    auto take = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            ++n;
            if (!toBgr) continue;
            sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                       frame->height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
            const int row = (frame->width * 3 + 3) / 4 * 4;
            bgr.resize(size_t(row) * frame->height);
            uint8_t* dst[4] = {bgr.data(), nullptr, nullptr, nullptr};
            int stride[4] = {row, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == 0) {
            avcodec_send_packet(dec, pkt);
            take();
        }
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    take();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return n;
}

void BM_SequentialQMAvi(benchmark::State& state) {
    const Clip& c = clips().at(size_t(state.range(0)));
    state.SetLabel(c.name);
    int frames = 0;
    for (auto _ : state) frames += sequentialQMAvi(c);
    state.SetItemsProcessed(frames);
}

void BM_SequentialFFmpeg(benchmark::State& state) {
    const Clip& c = clips().at(size_t(state.range(0)));
    state.SetLabel(std::string(c.name) + (state.range(1) ? " +bgr" : ""));
    int frames = 0;
    for (auto _ : state) frames += sequentialFFmpeg(c, state.range(1) != 0);
    state.SetItemsProcessed(frames);
}

void BM_RandomJump(benchmark::State& state) {
    const Clip& c = clips().at(size_t(state.range(0)));
    state.SetLabel(c.name);
    rv::TQMAvi avi;
    avi.OpenFile(c.file);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, kFrames - 1);
    QImage picture;
    for (auto _ : state) benchmark::DoNotOptimize(avi.GetFrame(pick(rng), picture));
}

double medianSeconds(const std::function<void()>& run, int passes) {
    std::vector<double> t;
    for (int i = 0; i < passes; ++i) {
        const auto a = std::chrono::steady_clock::now();
        run();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The figures of this benchmark in one table, measured in this run.
void printSummary() {
    std::printf("%-6s %12s %12s %12s %9s %9s %14s\n", "clip", "QMAvi fps", "FFmpeg fps", "+bgr fps", "ratio",
                "ratio+bgr", "jump median");
    for (size_t i = 0; i < clips().size(); ++i) {
        const Clip& c = clips()[i];
        const double ours = kFrames / medianSeconds([&] { sequentialQMAvi(c); }, 5);
        const double plain = kFrames / medianSeconds([&] { sequentialFFmpeg(c, false); }, 5);
        const double bgr = kFrames / medianSeconds([&] { sequentialFFmpeg(c, true); }, 5);

        rv::TQMAvi avi;
        avi.OpenFile(c.file);
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> pick(0, kFrames - 1);
        QImage picture;
        std::vector<double> jumps;
        for (int j = 0; j < 200; ++j) {
            const int n = pick(rng);
            const auto a = std::chrono::steady_clock::now();
            avi.GetFrame(n, picture);
            jumps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
        }
        std::sort(jumps.begin(), jumps.end());
        std::printf("%-6s %12.0f %12.0f %12.0f %9.2f %9.2f %11.2f ms\n", c.name, ours, plain, bgr, ours / plain,
                    ours / bgr, jumps[jumps.size() / 2]);
    }
    std::printf("ratio: TQMAvi frames per second / FFmpeg decoding alone; ratio+bgr: against decoding with the "
                "conversion to 24-bit BGR\n\n");
}

void registerAll() {
    for (size_t i = 0; i < clips().size(); ++i) {
        const auto idx = int64_t(i);
        benchmark::RegisterBenchmark("SequentialQMAvi", BM_SequentialQMAvi)->Arg(idx)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("SequentialFFmpeg", BM_SequentialFFmpeg)
            ->Args({idx, 0})
            ->Args({idx, 1})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("RandomJump", BM_RandomJump)->Arg(idx)->Unit(benchmark::kMicrosecond);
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

// The cost of opening an AVI file: each file of the AVI fuzz target's seeds opened
// as TQMAvi opens it (the video stream, the sound stream beside it, the decoder)
// and the frames the fuzz target asks for decoded into a 32-bit bitmap, on the
// caller's thread as in a fuzz build. RV_AVI_INPUTS names another folder of
// inputs (a fuzz run's corpus, say). Under callgrind the instructions of one
// open are the inclusive count of openAndDecode divided by its calls:
//   valgrind --tool=callgrind --toggle-collect='*openAndDecode*' build/release/bench/bench_avi_open
#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/vfw.h"

namespace {

const char* inputFolder() {
    const char* given = std::getenv("RV_AVI_INPUTS");
    return given && *given ? given : RV_SOURCE_DIR "/fuzz/seeds/avi_open";
}

std::vector<std::filesystem::path>& seeds() {
    static std::vector<std::filesystem::path> files = [] {
        std::vector<std::filesystem::path> v;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(inputFolder(), ec))
            if (e.is_regular_file()) v.push_back(e.path());
        std::sort(v.begin(), v.end());
        return v;
    }();
    return files;
}

// One open and the frames the fuzz target asks for.
__attribute__((noinline)) int openAndDecode(const std::filesystem::path& file) {
    auto video = rv::AviStream::openFromFile(file, rv::AviStreamType::Video, 0);
    if (!video) return 0;
    if (auto audio = video->openBeside(rv::AviStreamType::Audio, 0)) {
        uint8_t format[18];
        int32_t size = sizeof format;
        audio->readFormat(0, format, &size);
    }
    auto decoder = rv::AviFrameDecoder::open(*video, /*readAhead=*/false);
    if (!decoder) return 0;
    const int32_t count = video->length();
    QImage picture;
    int decoded = 0;
    for (int32_t n : {0, 1, 2, count - 1, count / 2, 1, -1, count}) {
        if (n < 0 || n >= count || !decoder->decode(n)) continue;
        const int w = decoder->pictureWidth(), h = decoder->pictureHeight();
        if (picture.width() != w || picture.height() != h) picture = QImage(w, h, QImage::Format_RGB32);
        decoded += decoder->convertTo(picture.bits(), picture.bytesPerLine(), rv::AviPixels::Bgra32);
    }
    benchmark::DoNotOptimize(picture.constBits());
    return decoded;
}

void BM_OpenAndDecode(benchmark::State& state) {
    const auto& file = seeds().at(size_t(state.range(0)));
    state.SetLabel(file.filename().string());
    for (auto _ : state) benchmark::DoNotOptimize(openAndDecode(file));
}

// Every input in turn, as a run from the seeds starts.
void BM_AllSeeds(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& file : seeds()) benchmark::DoNotOptimize(openAndDecode(file));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(seeds().size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (seeds().empty()) {
        std::fprintf(stderr, "no inputs in %s\n", inputFolder());
        return 1;
    }
    for (size_t i = 0; i < seeds().size() && i < 16; ++i)
        benchmark::RegisterBenchmark("OpenAndDecode", BM_OpenAndDecode)->Arg(int64_t(i))->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AllSeeds", BM_AllSeeds)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

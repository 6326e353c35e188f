// Sound mixing on OpenAL's loopback device: the processor time to render one
// second of 256 looping channels, and the cost of single channel calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "components/ddsd.h"
#include "platform/sound/openal.h"

namespace {

constexpr int kRate = 22050;

// Writes the low n bytes of v, lowest first, as WAV headers need: le(22050, 4) gives 0x22, 0x56,
// 0, 0.
std::string le(std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// One second of an 8-bit mono tone, as a WAV file.
std::string writeWave() {
    std::string samples(kRate, '\0');
    // Unsigned 8-bit samples around 128, switching between 168 and 88 every 25 samples: a square
    // wave of 22050 / 50 = 441 Hz.
    for (int i = 0; i < kRate; ++i) samples[i] = static_cast<char>(128 + ((i / 25) % 2 ? 40 : -40));
    // PCM, one channel, the rate, then a byte rate equal to the rate and block align 1, because
    // each sample is one byte of 8 bits.
    std::string fmt = le(1, 2) + le(1, 2) + le(kRate, 4) + le(kRate, 4) + le(1, 2) + le(8, 2);
    std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(kRate, 4) + samples;
    std::string file = "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
    // The process id keeps runs started at the same time from writing the same file.
    auto path = std::filesystem::temp_directory_path() / ("bench_sound_" + std::to_string(getpid()) + ".wav");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return path.string();
}

// A drive's sound component on the loopback device, with one wave bound to
// every channel.
struct Mixer {
    std::unique_ptr<rv::TDDSD> ddsd;
    std::unique_ptr<rv::TDDSDWaveData> wave;
    std::string path;

    Mixer() {
        rv::ds::setDeviceFactory({});
        rv::ds::openal::useLoopback(kRate, 1);
        ddsd = std::make_unique<rv::TDDSD>();
        ddsd->ChannelCount = 256;
        ddsd->SetDebugOption(0);
        ddsd->Loaded();
        ddsd->SetPrimaryFormat(kRate, 8, false);
        path = writeWave();
        wave = std::make_unique<rv::TDDSDWaveData>(ddsd.get(), path);
        for (int i = 0; i < 256; ++i) ddsd->GetChannel(i)->SetWaveData(wave.get());
    }
    ~Mixer() {
        // The wave is released before the component it was made with, and the file is removed only
        // after both.
        wave.reset();
        ddsd.reset();
        std::filesystem::remove(path);
    }
};

void BM_RenderOneSecondOf256LoopingChannels(benchmark::State& state) {
    Mixer m;
    for (int i = 0; i < 256; ++i) {
        rv::TDDSDChannel* ch = m.ddsd->GetChannel(i);
        // Volumes run from -3000 down to -8100 and rates from 0.5 to about 1.496, so each channel
        // mixes differently.
        ch->SetVolume(-3000 - 20 * i);
        ch->SetFrequencyRate(0.5 + i / 256.0);
        ch->PlayLoop();
    }
    for (auto _ : state) {
        // Renders kRate frames, one second of output at this rate.
        auto out = rv::ds::openal::renderLoopback(kRate);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kRate);
}
// Process CPU time counts every thread of the process, not only the one running the loop.
BENCHMARK(BM_RenderOneSecondOf256LoopingChannels)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ChannelPlayStopVolume(benchmark::State& state) {
    Mixer m;
    rv::TDDSDChannel* ch = m.ddsd->GetChannel(17);
    const int which = static_cast<int>(state.range(0));
    int v = 0;
    for (auto _ : state) {
        switch (which) {
        case 0:
            ch->Play();
            break;
        case 1:
            ch->Stop();
            break;
        default:
            // Volume cycles 0, -1, ... -9999 and back to 0, so each call sets a different value
            // than the one before.
            ch->SetVolume(-(v++ % 10000));
            break;
        }
    }
    state.SetLabel(which == 0 ? "Play" : which == 1 ? "Stop" : "SetVolume");
}
// Arguments 0, 1 and 2 pick Play, Stop and SetVolume.
BENCHMARK(BM_ChannelPlayStopVolume)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();

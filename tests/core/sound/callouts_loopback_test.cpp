// The call-out queue heard on OpenAL's loopback device: three clips queued
// in one tick come out one after another, each once, in their order.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "components/ddsd.h"
#include "platform/dsound.h"
#include "platform/sound/openal.h"
#include "simulator/core/sound/callouts.h"
#include "simulator/core/sound/sound_loading.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"

namespace {

using namespace rv;

constexpr int kRate = 22050;
// 22050 / 10 gives 2205 frames, a tenth of a second.
constexpr int kTickFrames = kRate / 10;  // one display tick of sound

std::string tone(double hz, double seconds) {
    // A mono 16-bit sine at amplitude 12000, returned as the bytes of a WAV file.
    std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * hz * double(i) / kRate));
    return rvtest::WavBuilder().format(1, kRate, 16).data(rvtest::samples16(s)).bytes();
}

// The tone of a stretch of samples: sign changes over the sounding samples.
double pitchOf(const std::vector<float>& v, std::size_t from, std::size_t to) {
    int changes = 0, sounding = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (std::fabs(v[i]) > 1e-3f) ++sounding;
        if (i > from && (v[i - 1] < 0) != (v[i] < 0)) ++changes;
    }
    // Under a quarter tick of sounding samples (551) gives 0, which the caller skips as silence;
    // otherwise two sign changes make one cycle, so 441 Hz over a full tick gives about 88
    // changes, and 88 / 2 / 0.1 s = 440.
    return sounding < kTickFrames / 4 ? 0 : changes / 2.0 / (double(sounding) / kRate);
}

class CalloutsLoopback : public testing::Test {
protected:
    void SetUp() override {
        ds::setDeviceFactory({});
        ds::openal::useLoopback(kRate, 1);
    }
    // Going back to the default output keeps later tests from rendering into the loopback device.
    void TearDown() override { ds::openal::useDefaultOutput(); }
};

TEST_F(CalloutsLoopback, QueuedClipsAreHeardOneAfterAnotherInOrder) {
    rvtest::TempDir dir;
    // Each pitch doubles the one before, so the nearest of the three stays clear well inside the
    // 10% tolerance checked below.
    const double pitches[] = {441, 882, 1764};
    {
        TDDSD ddsd;
        ddsd.ChannelCount = 256;
        ddsd.Loaded();
        DriveWaveSlots waves;
        // Slots 30 to 32 get the tones; the other slots stay empty.
        waves.KankoWaves.resize(40);
        for (int i = 0; i < 3; ++i) {
            // Each tone lasts 0.15 s, a tick and a half, so a clip spans two or more ticks; twelve
            // ticks (1.2 s) leave room for all three.
            const auto file = dir.write("k" + std::to_string(i) + ".wav", tone(pitches[i], 0.15));
            waves.KankoWaves[static_cast<std::size_t>(30 + i)] = std::make_unique<TDDSDWaveData>(&ddsd, file.string());
        }
        VehicleData vehicle;
        RouteData route;
        DriveState state;
        StringData strings;
        CabPanel panel;
        DisplayValues d;
        DriveContext c{state, vehicle, route, strings, panel, &ddsd};
        c.Waves = &waves;
        for (int clip : {30, 31, 32}) kanko_queue_add(c, kankoClip(clip));

        std::vector<float> heard;
        for (int tick = 0; tick < 12; ++tick) {
            kanko_queue_play(c, d);
            const std::vector<float> part = ds::openal::renderLoopback(kTickFrames);
            heard.insert(heard.end(), part.begin(), part.end());
        }
        EXPECT_EQ(state.KankoQueue[0], kNoKanko);
        EXPECT_FALSE(state.KankoPlaying);

        // The tone of each tick, with repeats and silence folded away.
        std::vector<int> order;
        for (std::size_t at = 0; at + kTickFrames <= heard.size(); at += kTickFrames) {
            const double p = pitchOf(heard, at, at + kTickFrames);
            if (p == 0) continue;
            int nearest = 0;
            for (int i = 1; i < 3; ++i)
                if (std::fabs(p - pitches[i]) < std::fabs(p - pitches[nearest])) nearest = i;
            EXPECT_NEAR(p, pitches[nearest], pitches[nearest] * 0.1) << "tick " << at / kTickFrames;
            // Consecutive ticks of one pitch fold into one entry, so a clip heard over two ticks
            // counts once.
            if (order.empty() || order.back() != nearest) order.push_back(nearest);
        }
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    }
    EXPECT_FALSE(ds::openal::deviceOpen());
}

}  // namespace

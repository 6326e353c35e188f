// The drive's sounds: waves from the vehicle and route files, bound to the
// channel plan, on the scripted sound device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "simulator/core/files/keyed_file.h"
#include "simulator/core/sound/sound_loading.h"
#include "tests/support/captured_log.h"
#include "tests/support/ddsd_fixture.h"
#include "tests/support/wav_builder.h"

namespace {

using namespace rv;
using testing::ElementsAre;

class DriveSounds : public rvtest::DdsdTest {
protected:
    // Each test gets a 256-channel component on the scripted device and one 50-byte, 8-bit, 22050
    // Hz PCM WAV that every planned name points at.
    DriveSounds()
        : ddsd(component(256, 0)),
          vehicle(std::make_unique<VehicleData>()),
          route(std::make_unique<RouteData>()),
          waves(std::make_unique<DriveWaveSlots>()) {
        wav = dir.write("s.wav", rvtest::WavBuilder().format(1, 22050, 8).data(std::string(50, 'x')).bytes())
                  .string();
    }
    ~DriveSounds() override { waves->clear(); }

    // d drive sounds, s route sounds, m motor sounds, the 18 fixed call-outs
    // and `extraClips` lines of "[KankoSound2]"; every name is a loadable WAV.
    void plan(int d, int s, int m, int extraClips) {
        vehicle->DriveSoundCount = d;
        for (int i = 0; i < d; ++i) vehicle->DriveSoundFiles[i] = wav;
        route->SoundDataCount = s;
        for (int j = 0; j < s; ++j) route->SoundDataFiles[j] = wav;
        vehicle->MotorSoundCount = m;
        for (int k = 0; k < m; ++k) vehicle->MotorSoundTable[k].WaveFile = wav;
        for (int n = 0; n < kFixedKankoClips; ++n) route->KankoSound1Files[n] = wav;
        // KankoCount includes the 18 fixed clips, so it stays 0 when there are no extra lines.
        route->KankoCount = extraClips ? kFixedKankoClips + extraClips : 0;
        for (int n = 0; n < extraClips; ++n) route->KankoTable[kFixedKankoClips + n].WaveFile = wav;
    }

    // Progress texts passed to the callback are collected in `texts`.
    void load() { loadDriveSounds(*ddsd, *vehicle, *route, *waves, gains, [this](std::string_view t) {
        texts.emplace_back(t);
    }); }

    // The wave whose duplicate channel n plays, or null for an empty channel.
    TDDSDWaveData* boundTo(int n, const std::vector<std::unique_ptr<TDDSDWaveData>>& from) {
        TDDSDChannel* ch = ddsd->GetChannel(n);
        if (!ch->SoundBuffer) return nullptr;
        // A bound channel holds a duplicate buffer. The script records which buffer it was
        // duplicated from, and the wave owning that buffer is returned.
        int original = script.buffer(script.idOf(ch->SoundBuffer.get())).duplicateOf;
        for (const auto& w : from)
            if (w && w->SoundBuffer && script.idOf(w->SoundBuffer.get()) == original) return w.get();
        return nullptr;
    }

    static int loaded(const std::vector<std::unique_ptr<TDDSDWaveData>>& v) {
        int n = 0;
        for (const auto& w : v) n += w != nullptr;
        return n;
    }

    std::unique_ptr<TDDSD> ddsd;
    std::unique_ptr<VehicleData> vehicle;
    std::unique_ptr<RouteData> route;
    std::unique_ptr<DriveWaveSlots> waves;
    MotorSoundGains gains;
    std::vector<std::string> texts;
    std::string wav;
};

TEST_F(DriveSounds, ChannelPlanPutsEachSoundOnItsChannel) {
    // Drive sounds take channels 0 to 11, route sound j channel 12 + j up to 41, and motor sounds
    // 240 to 243; the channels in between and after them stay empty.
    plan(12, 30, 4, 3);
    gains.MotorMasterGain = 77;
    gains.EngineVolume = 42;
    gains.MotorKindGain[2] = 100;
    load();

    EXPECT_THAT(texts, ElementsAre("DirectSoundオブジェクトを作成しています", "サウンドを読み込んでいます"));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(boundTo(i, waves->DriveWaves), waves->DriveWaves[i].get()) << i;
    for (int j = 0; j < 30; ++j)
        EXPECT_EQ(boundTo(12 + j, waves->SoundDataWaves), waves->SoundDataWaves[j].get()) << j;
    EXPECT_EQ(boundTo(17, waves->SoundDataWaves), waves->SoundDataWaves[5].get()) << "route sound 5";
    for (int k = 0; k < 4; ++k) EXPECT_EQ(boundTo(240 + k, waves->MotorWaves), waves->MotorWaves[k].get()) << k;
    for (int n : {42, 100, 239, 244, 254, 255}) EXPECT_FALSE(ddsd->GetChannel(n)->SoundBuffer) << n;

    EXPECT_EQ(loaded(waves->KankoWaves), 21) << "18 fixed clips and 3 more";
    EXPECT_TRUE(waves->KankoWaves[20]);
    // Loading resets every motor and engine gain to 1, whatever the caller left in them.
    EXPECT_EQ(gains.MotorMasterGain, 1.0L);
    EXPECT_EQ(gains.EngineVolume, 1.0L);
    EXPECT_EQ(gains.MotorKindGain[2], 1.0L);
    EXPECT_EQ(gains.MotorSpeedFactor[0], 1.0L);

    // Every bound channel was stopped after its binding.
    const auto& calls = script.calls();
    // The stop is looked up by buffer id in the script's call log, for the first and last channel
    // of each group.
    for (int n : {0, 11, 12, 41, 240, 243}) {
        std::string stop = "Stop #" + std::to_string(script.idOf(ddsd->GetChannel(n)->SoundBuffer.get()));
        EXPECT_NE(std::find(calls.begin(), calls.end(), stop), calls.end()) << n;
    }
}

TEST_F(DriveSounds, MoreSoundsThanChannelsEndTheLoadWithTheMessage) {
    struct Case {
        const char* what;
        int d, s, m;
    } cases[] = {
        {"drive and route sounds past 255", 100, 160, 0},
        {"drive and route sounds up to 256", 100, 157, 0},
        {"17 motor sounds", 10, 10, 17},
    };
    // Drive and route sounds needing 257 or 260 channels pass 256, and 17 motor sounds need
    // channel 240 + 16 = 256. Each case throws DataCheckError with the fixed message and logs one
    // warning with the counts and the first channel beyond the component.
    for (const Case& c : cases) {
        plan(c.d, c.s, c.m, 0);
        rvtest::CapturedWarnings log;
        try {
            load();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const DataCheckError& e) {
            EXPECT_EQ(e.message(), cp(kTooManySoundsMessage)) << c.what;
        }
        // The log gives the counts and the channel beyond the component's.
        ASSERT_EQ(log.texts.size(), 1) << c.what;
        EXPECT_TRUE(log.texts[0].startsWith(QString("sounds: %1 drive sounds ([DriveSound] of the vehicle file) and "
                                                    "%2 route sounds").arg(c.d).arg(c.s)))
            << log.texts[0].toStdString();
        EXPECT_TRUE(log.texts[0].endsWith(QString(": channel %1 is beyond the 256 channels")
                                              .arg(c.m > 16 ? kMotorSoundChannel + 16 : 256)))
            << log.texts[0].toStdString();
    }
    // Exactly filling the channels is fine.
    plan(100, 140, 16, 0);
    // 100 + 140 fills channels 0 to 239 and 16 motor sounds fill 240 to 255, so both ends are
    // bound without error.
    EXPECT_NO_THROW(load());
    EXPECT_TRUE(ddsd->GetChannel(239)->SoundBuffer);
    EXPECT_TRUE(ddsd->GetChannel(255)->SoundBuffer);
}

TEST_F(DriveSounds, StopRangePastTheLastChannelStopsWhatExists) {
    plan(100, 140, 0, 40);  // stop range 0..297
    EXPECT_NO_THROW(load());
    // All 18 fixed and 40 extra clips load, although the stop range runs past channel 255.
    EXPECT_EQ(loaded(waves->KankoWaves), 58);
}

// Sounds that do not load stay silent, and the log names each once with why.
TEST_F(DriveSounds, EmptyOrBadNamesLeaveTheirChannelSilentAndKeepTheOthers) {
    plan(7, 3, 0, 0);
    vehicle->DriveSoundFiles[3] = "";
    dir.write("broken.wav", "not a wave");
    dir.write("folder.wav/inside", "");
    const std::string broken = (dir.path() / "broken.wav").string(), folder = (dir.path() / "folder.wav").string();
    vehicle->DriveSoundFiles[4] = broken;
    vehicle->DriveSoundFiles[5] = "missing.wav";
    vehicle->DriveSoundFiles[6] = folder;
    route->SoundDataFiles[2] = "missing.wav";
    rvtest::CapturedWarnings log;
    load();
    // An empty name gives no wave at all; the bad and the missing file each give a wave without a
    // buffer. None of these channels is bound.
    EXPECT_FALSE(waves->DriveWaves[3]);
    ASSERT_TRUE(waves->DriveWaves[4]);
    EXPECT_FALSE(waves->DriveWaves[4]->SoundBuffer);
    EXPECT_FALSE(waves->DriveWaves[5]->SoundBuffer);
    for (int n : {3, 4, 5, 6}) EXPECT_FALSE(ddsd->GetChannel(n)->SoundBuffer) << n;
    EXPECT_EQ(boundTo(2, waves->DriveWaves), waves->DriveWaves[2].get());
    EXPECT_EQ(boundTo(7, waves->SoundDataWaves), waves->SoundDataWaves[0].get()) << "route sounds keep D + j";
    // The empty name is not logged, and missing.wav, asked for by both a drive and a route sound,
    // appears once.
    EXPECT_EQ(log.texts, (QStringList{QString::fromStdString("sound " + broken + ": not loaded: not a WAV file that loads"),
                                      "sound missing.wav: not loaded: file not found (looked for \"missing.wav\")",
                                      QString::fromStdString("sound " + folder +
                                                             ": not loaded: the file cannot be read: it is a folder")}));
}

TEST_F(DriveSounds, WithoutKankoSound2OnlyTheFixedClipsLoad) {
    plan(3, 3, 1, 0);
    load();
    EXPECT_EQ(loaded(waves->KankoWaves), 18);
    EXPECT_FALSE(ddsd->GetChannel(254)->SoundBuffer) << "call-outs are bound when they play";
}

TEST_F(DriveSounds, NextLoadFreesTheEarlierDrivesWaves) {
    plan(2, 0, 0, 0);
    load();
    // The first load's buffer id, used to check that the second load freed it and made a new one.
    int first = script.idOf(waves->DriveWaves[0]->SoundBuffer.get());
    // The next drive has its own component.
    auto second = component(256, 0);
    loadDriveSounds(*second, *vehicle, *route, *waves, gains);
    EXPECT_FALSE(script.buffer(first).alive);
    EXPECT_NE(script.idOf(waves->DriveWaves[0]->SoundBuffer.get()), first);
    // Releases the waves made on `second` while `second` still exists.
    waves->clear();
}

// Without a device the waves load on the null device, which keeps their
// time but sounds nothing.
TEST_F(DriveSounds, SilentComponentLoadsItsWavesAndStillChecksChannels) {
    // The scripted device refuses to be created, so the new component has no device.
    script.fail(rv::ds::ScriptedSound::Op::CreateDevice, rv::ds::kErrNoDevice);
    ddsd = component(256, 0);
    // Buffer count before loading: the load adds none to the script, yet every wave still gets a
    // buffer.
    const int buffers = script.bufferCount();
    plan(5, 5, 2, 0);
    EXPECT_NO_THROW(load());
    EXPECT_TRUE(waves->DriveWaves[0]->SoundBuffer);
    EXPECT_EQ(script.bufferCount(), buffers) << "nothing reaches a device";
    // 300 sounds still overflow the 256 channels and throw, with or without a device.
    plan(200, 100, 0, 0);
    EXPECT_THROW(load(), DataCheckError);
}

}  // namespace

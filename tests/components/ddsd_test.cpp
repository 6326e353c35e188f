// The sound component and its channels on the scripted sound device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/mmsystem.h"
#include "tests/support/captured_log.h"
#include "tests/support/ddsd_fixture.h"
#include "tests/support/wav_builder.h"

namespace {

using namespace rv;
using Op = ds::ScriptedSound::Op;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

class SoundComponent : public rvtest::DdsdTest {
protected:
    // A loaded wave of `rate` Hz, 8-bit mono, 100 bytes.
    std::unique_ptr<TDDSDWaveData> wave(TDDSD& d, std::uint32_t rate = 22050,
                                        const std::string& name = "w.wav") {
        auto path = dir.write(name, rvtest::WavBuilder().format(1, rate, 8).data(std::string(100, 'x')).bytes());
        auto w = std::make_unique<TDDSDWaveData>(&d, path.string());
        EXPECT_TRUE(w->SoundBuffer) << name;
        return w;
    }
};

// Built with 256 channels, so the valid range is 0 to 255. The debug flag sends each rejected
// number to the debug file.
TEST_F(SoundComponent, ChannelRangeIsReportedWithTheValidRange) {
    auto d = component(256, dsoDebugMessage);
    // A valid index returns the channel object that the component keeps in `Channels`.
    EXPECT_EQ(d->GetChannel(255), d->Channels[255].get());
    EXPECT_EQ(d->GetChannel(0), d->Channels[0].get());
    // An index outside the range returns null and writes one numbered line. The line names the bad
    // number and the range that the channel count allows.
    EXPECT_EQ(d->GetChannel(256), nullptr);
    EXPECT_EQ(d->GetChannel(-1), nullptr);
    EXPECT_EQ(debugFile(),
              cp("debug#00001 ... チャンネル番号256は無効です、0～255の範囲で指定してください\r\n"
                 "debug#00002 ... チャンネル番号-1は無効です、0～255の範囲で指定してください\r\n"));

    // The range is that of the last Initialize, not of a later ChannelCount.
    d->ChannelCount = 300;
    // Setting `ChannelCount` alone does not rebuild `Channels`, so 256 is still rejected.
    EXPECT_EQ(d->GetChannel(256), nullptr);
    // Initialize rebuilds the channels from the new count of 300, so index 299 becomes valid.
    d->Initialize();
    EXPECT_NE(d->GetChannel(299), nullptr);
}

// Stale contents must not survive into a run's report, and each line carries a five-digit sequence
// number.
TEST_F(SoundComponent, DebugFileIsEmptiedByTheFirstReportAndNumbered) {
    dir.write("ddsd.debug", "old contents of an earlier run\r\n");
    auto d = component(8, dsoDebugMessage);
    ReportDDSDError(cp("一つ目"));
    ReportDDSDError("second");
    // Lines are numbered from 00001 and end in CR LF, whatever text they carry.
    EXPECT_EQ(debugFile(), cp("debug#00001 ... 一つ目\r\n") + "debug#00002 ... second\r\n");
    // The counter counts only reports that were actually written.
    EXPECT_EQ(ddsdReporter().reportCount(), 2);

    // Without the debug flag nothing is written and nothing is counted.
    d->SetDebugOption(0);
    // With option 0 the report is dropped before counting, so the count stays at 2.
    ReportDDSDError("third");
    EXPECT_EQ(ddsdReporter().reportCount(), 2);
}

// Two device calls fail during initialization, and both failures are reported in the order the
// calls are made.
TEST_F(SoundComponent, FailedCallsCarryTheirCodeInUpperCaseHex) {
    script.fail(Op::CreatePrimary, ds::kErrOutOfMemory);
    script.fail(Op::SetCooperativeLevel, ds::kErrGeneric);
    auto d = component(8, dsoDebugMessage);
    // A failed call is reported and skipped, so Initialize still finishes.
    EXPECT_TRUE(d->Initialized) << "a failed call does not stop the initialization";
    // CreatePrimary failed, so there is no primary buffer.
    EXPECT_FALSE(d->PrimaryBuffer);
    // The cooperative level is set before the primary buffer is created, which fixes the order of
    // the lines. Each code follows as eight upper-case hex digits.
    EXPECT_EQ(debugFile(), cp("debug#00001 ... DirectSoundの協調レベルの設定に失敗しました(Error Code(8A5D0001))\r\n"
                              "debug#00002 ... 一次バッファの作成に失敗しました(Error Code(8A5D0004))\r\n"));
    // No primary buffer: setting its format is skipped.
    script.clearCalls();
    // Without a primary buffer, SetPrimaryFormat returns before it makes any device call.
    d->SetPrimaryFormat(22050, 8, false);
    EXPECT_TRUE(script.calls().empty());
}

// Each case pairs a debug option with whether the debug file appears and whether Initialize
// throws, when primary buffer creation fails.
TEST_F(SoundComponent, DebugOptionDecidesWhatAFailureDoes) {
    struct Case {
        const char* what;
        TDDSDDebugOption option;
        bool fileWritten;
        bool raises;
    } cases[] = {
        {"nothing set", 0, false, false},
        {"debug file", dsoDebugMessage, true, false},
        {"exception", dsoExceptOnError, false, true},
        {"exception and debug file", dsoExceptOnError | dsoDebugMessage, true, true},
        // The exception comes first and prevents the halt.
        {"exception before halt", dsoExceptOnError | dsoHaltOnError, false, true},
    };
    // Every case gets its own temporary program directory and a reset report count. That way the
    // file's existence and the count reflect that case alone.
    for (const Case& c : cases) {
        rvtest::TempDir scratch;
        setProgramDirectory(scratch.path());
        ddsdReporter().resetCount();
        ds::ScriptedSound local;
        local.fail(Op::CreatePrimary, ds::kErrGeneric);
        auto d = std::make_unique<TDDSD>();
        d->SetDebugOption(c.option);
        bool raised = false;
        try {
            // A failure under dsoExceptOnError surfaces here as an EDDSD thrown out of Initialize.
            d->Initialize();
        } catch (const EDDSD& e) {
            raised = true;
            // The exception text is the same message the debug file gets, without the numbered
            // prefix.
            EXPECT_EQ(e.utf8Message(), "一次バッファの作成に失敗しました(Error Code(8A5D0001))") << c.what;
        }
        EXPECT_EQ(raised, c.raises) << c.what;
        // The file exists only when dsoDebugMessage is set, even when an exception is also raised.
        EXPECT_EQ(std::filesystem::exists(scratch.path() / "ddsd.debug"), c.fileWritten) << c.what;
        if (!c.raises) {
            // When nothing is thrown, initialization runs on. The primary buffer was still
            // requested, with flags 1 and no size.
            EXPECT_TRUE(d->Initialized) << c.what;
            EXPECT_THAT(local.calls(), Contains("CreatePrimary flags 1 bytes 0")) << c.what;
        }
    }
}

// The reporter's behaviour follows whichever component set its option last. Each component's
// DebugOption property stays as it was set.
TEST_F(SoundComponent, LastDebugOptionSetByAnyComponentHoldsForAll) {
    auto a = component(8, 0);
    auto b = component(8, dsoExceptOnError);
    // b set dsoExceptOnError after a, so a's bad index 8 throws although a itself was given 0.
    EXPECT_THROW(a->GetChannel(8), EDDSD);
    // Now a's 0 holds for b as well, so b's bad index no longer throws.
    a->SetDebugOption(0);
    EXPECT_NO_THROW(b->GetChannel(8));
    EXPECT_EQ(b->DebugOption(), dsoExceptOnError) << "each keeps its own property";
}

// Defaults of a newly constructed component. Construction alone already turns on the shared halt
// flag.
TEST_F(SoundComponent, NewComponentHaltsOnErrorUntilTheFormSetsItsOption) {
    TDDSD d;
    EXPECT_EQ(d.DebugOption(), dsoHaltOnError);
    EXPECT_EQ(d.ChannelCount, 8u);
    EXPECT_TRUE(d.StickyFocus);
    EXPECT_FALSE(d.Use3D);
    EXPECT_TRUE(ddsdReporter().haltFlag());
}

TEST_F(SoundComponent, HaltStopsTheTimersThenEndsWithAFailureStatus) {
    // The threadsafe style runs each death test in a freshly started child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A halt runs the registered hooks first, then prints the message on stderr and exits with
    // code 1. "went on" must never print, and the trailing $ checks that nothing follows.
    auto haltOnBadChannel = [this] {
        auto d = component(256, dsoHaltOnError);
        addHaltHook([] { std::fputs("timers stopped\n", stderr); });
        d->GetChannel(300);
        std::fputs("went on\n", stderr);
        std::exit(0);
    };
    EXPECT_EXIT(haltOnBadChannel(), testing::ExitedWithCode(1),
                "timers stopped\nddsd: チャンネル番号300は無効です、0～255の範囲で指定してください\n$");

    // A failed device call under halt stops the program in the same way. The stderr line carries
    // the error code; the parentheses are escaped for the regex.
    auto haltOnFailedCall = [this] {
        script.fail(Op::SetCooperativeLevel, ds::kErrGeneric);
        component(8, dsoHaltOnError | dsoDebugMessage);
        std::exit(0);
    };
    EXPECT_EXIT(haltOnFailedCall(), testing::ExitedWithCode(1),
                "ddsd: DirectSoundの協調レベルの設定に失敗しました\\(Error Code\\(8A5D0001\\)\\)\n$");
}

// The block alignment is bytes per sample times channels, and the average rate is rate times
// alignment. For example, 44100 Hz, 16-bit stereo gives 2 × 2 = 4 and 44100 × 4 = 176400.
TEST_F(SoundComponent, PrimaryFormatHasTheBlockAlignmentOfItsSamples) {
    struct Case {
        std::int32_t rate;
        std::uint16_t bits;
        bool stereo;
        const char* call;
    } cases[] = {
        {22050, 8, false, "SetFormat #1 22050/8/1 align 1 avg 22050"},
        {44100, 16, true, "SetFormat #1 44100/16/2 align 4 avg 176400"},
        {11025, 16, false, "SetFormat #1 11025/16/1 align 2 avg 22050"},
    };
    auto d = component(8);
    for (const Case& c : cases) {
        script.clearCalls();
        d->SetPrimaryFormat(c.rate, c.bits, c.stereo);
        EXPECT_THAT(script.calls(), testing::ElementsAre(c.call));
    }
    // Buffer #1 is the primary buffer, which keeps the last format set.
    EXPECT_EQ(script.buffer(1).format.samplesPerSec, 11025u);
}

// Frequency is the wave's rate times the given rate, truncated toward zero. For example, 22051 ×
// 0.5 = 11025.5 gives 11025.
TEST_F(SoundComponent, FrequencyRateIsTruncatedTowardZero) {
    struct Case {
        std::uint32_t waveRate;
        double rate;
        std::int32_t frequency;
        std::uint32_t played;  // what the buffer plays at afterwards
    } cases[] = {
        {22050, 0.5, 11025, 11025},
        {22050, 1.0, 22050, 22050},
        {22051, 0.5, 11025, 11025},
        {11025, 1.0 / 3.0, 3674, 3674},  // 3674.99999...: truncated, never rounded
        {8000, 0.99999, 7999, 7999},
        // Refused by the device: the channel records it, the buffer keeps its rate.
        {22050, 5.0, 110250, 22050},
        {22050, -0.5, -11025, 22050},
        {22050, 0.001, 22, 22050},
        // 0 is the device's "own rate".
        {22050, 0.0, 0, 22050},
    };
    auto d = component(8);
    for (const Case& c : cases) {
        // Each case binds a fresh wave, and binding takes BaseFrequency from the wave's own rate.
        auto w = wave(*d, c.waveRate);
        TDDSDChannel* ch = d->GetChannel(0);
        ch->SetWaveData(w.get());
        EXPECT_EQ(ch->BaseFrequency, c.waveRate);
        ch->SetFrequencyRate(c.rate);
        // The channel records the computed value even when the device refuses it.
        EXPECT_EQ(ch->Frequency, c.frequency) << c.waveRate << " x " << c.rate;
        EXPECT_EQ(bufferOf(ch).frequency, c.played) << c.waveRate << " x " << c.rate;
    }
    TDDSDChannel* ch = d->GetChannel(0);
    // Infinity and NaN have no integer frequency, so they are rejected with domain_error.
    EXPECT_THROW(ch->SetFrequencyRate(std::numeric_limits<double>::infinity()), std::domain_error);
    EXPECT_THROW(ch->SetFrequencyRate(std::nan("")), std::domain_error);
    // An empty channel computes nothing.
    TDDSDChannel* empty = d->GetChannel(1);
    // A channel without a wave returns before computing, so even NaN passes and Frequency stays 0.
    EXPECT_NO_THROW(empty->SetFrequencyRate(std::nan("")));
    EXPECT_EQ(empty->Frequency, 0);
}

// The channel's Volume record and the buffer's actual volume can differ. Rebinding keeps the
// record but gives the buffer its defaults.
TEST_F(SoundComponent, VolumeIsKeptAcrossRebindingButNotOnAnEmptyChannel) {
    auto d = component(8);
    auto w1 = wave(*d, 22050, "a.wav");
    auto w2 = wave(*d, 11025, "b.wav");
    TDDSDChannel* ch = d->GetChannel(3);

    ch->SetVolume(-500);
    // With no buffer bound, SetVolume changes nothing.
    EXPECT_EQ(ch->Volume, 0) << "an empty channel keeps its volume";

    ch->SetWaveData(w1.get());
    ch->SetVolume(-500);
    EXPECT_EQ(ch->Volume, -500);
    EXPECT_EQ(bufferOf(ch).volume, -500);

    // The record takes 352, but the device keeps -500.
    ch->SetVolume(352);  // refused by the device
    EXPECT_EQ(ch->Volume, 352);
    EXPECT_EQ(bufferOf(ch).volume, -500);

    // A rate is set first so that the rebinding visibly resets Frequency to the new wave's rate.
    ch->SetFrequencyRate(0.5);
    int first = script.idOf(ch->SoundBuffer.get());
    ch->SetWaveData(w2.get());
    EXPECT_FALSE(script.buffer(first).alive) << "rebinding releases the previous duplicate";
    EXPECT_EQ(ch->Volume, 352);
    EXPECT_EQ(ch->Frequency, 11025);
    EXPECT_EQ(ch->BaseFrequency, 11025u);
    // The record still says 352 while the new buffer plays at 0.
    EXPECT_EQ(bufferOf(ch).volume, 0) << "the new duplicate plays at full volume";
    EXPECT_EQ(bufferOf(ch).frequency, 11025u) << "and at its wave's own rate";
}

TEST_F(SoundComponent, ChannelsPlayOnceOrLoopAndTellWhenTheSoundEnded) {
    auto d = component(8);
    auto w = wave(*d);
    TDDSDChannel* once = d->GetChannel(0);
    TDDSDChannel* loop = d->GetChannel(1);
    once->SetWaveData(w.get());
    loop->SetWaveData(w.get());
    // Each channel binds its own duplicate buffer, so two channels can play one wave
    // independently.
    EXPECT_NE(once->SoundBuffer.get(), loop->SoundBuffer.get());
    EXPECT_EQ(bufferOf(once).data, bufferOf(loop).data) << "duplicates share the wave's samples";

    once->Play();
    loop->PlayLoop();
    // A status of 1 means playing once; 5 adds the looping bit.
    EXPECT_EQ(once->GetStatus(), 1u);
    EXPECT_EQ(loop->GetStatus(), 5u);

    // endSound marks a buffer's sound as finished, which stops only the one-shot.
    script.endSound(script.idOf(once->SoundBuffer.get()));
    script.endSound(script.idOf(loop->SoundBuffer.get()));
    EXPECT_EQ(once->GetStatus(), 0u);
    EXPECT_EQ(loop->GetStatus(), 5u) << "a loop never ends by itself";

    // Stop keeps the position; the next Play rewinds.
    script.clearCalls();
    loop->Stop();
    int id = script.idOf(loop->SoundBuffer.get());
    script.buffer(id).position = 40;
    EXPECT_EQ(loop->GetStatus(), 0u);
    EXPECT_EQ(script.buffer(id).position, 40u);
    loop->Play();
    std::string tag = "#" + std::to_string(id);
    // Play rewinds to position 0 before playing. After PlayLoop it plays once, not looped.
    EXPECT_THAT(script.calls(),
                testing::ElementsAre("Stop " + tag, "GetStatus " + tag, "SetPosition " + tag + " 0",
                                     "Play " + tag + " once"));

    // A status query that fails reads as idle.
    script.fail(Op::GetStatus, ds::kErrGeneric);
    EXPECT_EQ(loop->GetStatus(), 0u);
}

// Unbinding releases the duplicate. After that, every channel call returns without touching the
// device.
TEST_F(SoundComponent, BindingNoneOrAnEmptyWaveLeavesTheChannelSilent) {
    auto d = component(8, dsoDebugMessage);
    auto w = wave(*d);
    TDDSDChannel* ch = d->GetChannel(2);
    ch->SetWaveData(w.get());
    ch->SetWaveData(nullptr);
    EXPECT_FALSE(ch->SoundBuffer);
    script.clearCalls();
    ch->Play();
    ch->PlayLoop();
    ch->Stop();
    EXPECT_EQ(ch->GetStatus(), 0u);
    EXPECT_TRUE(script.calls().empty());

    // A wave whose file is missing has no buffer. Binding it fails the duplication, which is
    // reported, and leaves the channel empty.
    TDDSDWaveData missing(d.get(), "missing.wav");
    ch->SetWaveData(&missing);
    EXPECT_FALSE(ch->SoundBuffer);
    EXPECT_THAT(debugFile(), HasSubstr(cp("setWaveData サウンドバッファの複製に失敗しました(Error Code(8A5D0002))")));
}

// Initialize tears down every channel and the device, then starts again with empty channels.
TEST_F(SoundComponent, InitializeStopsEverythingAndGivesNewEmptyChannels) {
    auto d = component(4);
    auto w = wave(*d);
    for (int i = 0; i < 4; ++i) {
        d->GetChannel(i)->SetWaveData(w.get());
        d->GetChannel(i)->SetVolume(-100 * i);
        d->GetChannel(i)->PlayLoop();
    }
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(script.idOf(d->GetChannel(i)->SoundBuffer.get()));
    // Initialize must cope with channel duplicates that outlive their wave.
    w.reset();  // the form frees its waves first

    // Every looping duplicate is stopped and released. The replacement channels start empty at
    // volume 0.
    EXPECT_TRUE(d->Initialize());
    for (int id : ids) {
        EXPECT_FALSE(script.buffer(id).alive);
        EXPECT_FALSE(script.buffer(id).playing);
    }
    for (int i = 0; i < 4; ++i) {
        TDDSDChannel* ch = d->GetChannel(i);
        EXPECT_FALSE(ch->SoundBuffer);
        EXPECT_EQ(ch->Volume, 0);
        EXPECT_EQ(ch->GetStatus(), 0u);
    }
    // The device is created a second time, and the old buffers are all gone.
    EXPECT_EQ(script.liveBuffers(), 1) << "only the new primary buffer";
    EXPECT_EQ(script.devicesCreated(), 2);
}

// Without a device the component runs on the null device: nothing sounds,
// but every channel plays for its sound's own length on the multimedia clock,
// so that what waits for a sound keeps its time.
TEST_F(SoundComponent, WithoutADeviceChannelsPlaySilentlyForTheirSoundsLength) {
    // Device creation fails with the no-device code, so the component falls back to the null
    // device.
    script.fail(Op::CreateDevice, ds::kErrNoDevice);
    rvtest::CapturedWarnings log;
    // The manual clock starts at 5000 ms, so durations are measured from a nonzero start.
    ScopedManualTime clock(5000);
    auto d = component(256, dsoDebugMessage);
    // Initialize reports false each time, yet all 256 channels exist.
    EXPECT_FALSE(d->Initialized);
    EXPECT_FALSE(d->Initialize());
    EXPECT_EQ(d->Channels.size(), 256u);
    EXPECT_EQ(debugFile(), "") << "a device that does not open is not a failed call";
    // The missing device is warned about once across the whole test, not once per call.
    EXPECT_EQ(log.texts.filter("no sound device").size(), 1) << "said once: " << log.texts.join("; ").toStdString();
    // Only CreateDevice reaches the scripted device; everything else stays on the null device.
    EXPECT_THAT(script.calls(), testing::Each("CreateDevice"));
    d->SetPrimaryFormat(22050, 8, false);

    // 100 bytes at 1000 Hz, 8-bit mono: 100 ms at the wave's own rate.
    auto w = wave(*d, 1000);
    // Duration is the remaining bytes at the current rate. For example, with a change at 50 ms, 50
    // bytes remain; at 2 × 1000 Hz they take 25 ms, so the sound ends at 75.
    const struct {
        const char* what;
        double rate;            // 0: the wave's own
        std::uint32_t changeAt;  // ms after the start where the rate becomes `rate`; 0 before it
        std::uint32_t endsAt;    // ms
    } cases[] = {
        {"own rate", 0, 0, 100},
        {"twice as fast", 2.0, 0, 50},
        {"half as fast", 0.5, 0, 200},
        {"twice as fast from half-way", 2.0, 50, 75},
    };
    for (const auto& c : cases) {
        TDDSDChannel* ch = d->GetChannel(3);
        ch->SetWaveData(w.get());
        // A change at 0 is applied before Play. A later change is applied while the sound plays.
        if (c.rate != 0 && c.changeAt == 0) ch->SetFrequencyRate(c.rate);
        ch->Play();
        EXPECT_EQ(ch->GetStatus(), ds::kStatusPlaying) << c.what;
        if (c.changeAt != 0) {
            clock.advance(c.changeAt);
            ch->SetFrequencyRate(c.rate);
        }
        // The change time has already elapsed, so only the rest up to 1 ms before the end is
        // added. For 75 ms that is 74 ms in all.
        clock.advance(c.endsAt - 1 - c.changeAt);
        EXPECT_EQ(ch->GetStatus(), ds::kStatusPlaying) << c.what << ": a millisecond before its end";
        clock.advance(1);
        EXPECT_EQ(ch->GetStatus(), 0u) << c.what << ": at its end";
    }

    TDDSDChannel* ch = d->GetChannel(4);
    ch->SetWaveData(w.get());
    ch->SetVolume(-100);
    EXPECT_EQ(ch->Volume, -100);
    ch->PlayLoop();
    // 1050 ms is more than ten lengths, yet the loop still plays.
    clock.advance(1050);
    EXPECT_EQ(ch->GetStatus(), ds::kStatusPlaying | ds::kStatusLooping) << "a loop plays until it is stopped";
    ch->Stop();
    EXPECT_EQ(ch->GetStatus(), 0u);
    // Play after Stop starts from the beginning, so 99 ms of a 100 ms sound still leaves it
    // playing.
    ch->Play();
    clock.advance(99);
    EXPECT_EQ(ch->GetStatus(), ds::kStatusPlaying) << "played again from the start";

    // Waves are read as with a device: a missing one is reported.
    TDDSDWaveData missing(d.get(), "missing.wav");
    EXPECT_FALSE(missing.SoundBuffer);
    EXPECT_THAT(debugFile(), HasSubstr(cp("missing.wavが、見つかりません")));
    EXPECT_EQ(log.texts.filter("no sound device").size(), 1) << "still once";
}

// With Use3D the component creates a listener on the primary buffer. 3D waves then carry their own
// buffer parameters to the channels bound to them.
TEST_F(SoundComponent, ThreeDimensionalWavesGiveTheirChannelsTheirParameters) {
    auto d = std::make_unique<TDDSD>();
    d->ChannelCount = 4;
    d->Use3D = true;
    d->SetDebugOption(dsoDebugMessage);
    // Loaded runs the setup here, with Use3D already set.
    d->Loaded();
    ASSERT_TRUE(d->ListenerInterface);
    ASSERT_TRUE(d->Listener);
    EXPECT_THAT(script.calls(), Contains("SetListener #1"));
    // Buffer #1 is the primary buffer, and the listener's default front vector points along +z.
    EXPECT_EQ(script.buffer(1).listener.front.z, 1.0f);

    auto path = dir.write("m.wav", rvtest::WavBuilder().format(1, 22050, 16).data(std::string(64, '\0')).bytes());
    TDDSDWave3D w(d.get(), path.string());
    ASSERT_TRUE(w.SoundBuffer);
    // A 3D wave's buffer adds the 3D control flag, and StickyFocus (on by default) adds its flag
    // too.
    EXPECT_EQ(script.buffer(script.idOf(w.SoundBuffer.get())).flags,
              ds::kBufferStatic | ds::kBufferCtrlFrequency | ds::kBufferCtrlVolume | ds::kBufferCtrl3D |
                  ds::kBufferStickyFocus);
    // Changes made to the wave before binding are what the channel receives.
    w.Params3D->BufferParams.position = {1, 2, 3};
    w.Params3D->BufferParams.minDistance = 7;

    TDDSDChannel* ch = d->GetChannel(0);
    ch->SetWaveData(&w);
    EXPECT_TRUE(ch->Is3D);
    ASSERT_TRUE(ch->SoundBuffer3D);
    const auto& applied = bufferOf(ch).params3d;
    EXPECT_EQ(applied.position.z, 3.0f);
    EXPECT_EQ(applied.minDistance, 7.0f);
    // maxDistance, never set here, keeps its default of 100.
    EXPECT_EQ(applied.maxDistance, 100.0f);
    EXPECT_EQ(ch->Params3D->BufferParams.minDistance, 7.0f);

    // With Set3D failing, the channel's record takes the new value while the buffer keeps the old
    // one, and the failure is reported.
    script.fail(Op::Set3D, ds::kErrInvalidParam);
    w.Params3D->BufferParams.minDistance = 9;
    ch->SetParams3D(*w.Params3D);
    EXPECT_EQ(ch->Params3D->BufferParams.minDistance, 9.0f) << "kept in the record";
    EXPECT_EQ(bufferOf(ch).params3d.minDistance, 7.0f);
    EXPECT_THAT(debugFile(), HasSubstr(cp("Params3Dに指定されたパラメータが不適切です(Error Code(8A5D0002))")));

    ch->SetWaveData(nullptr);
    // Unbinding drops the 3D interface along with the buffer.
    EXPECT_FALSE(ch->SoundBuffer3D);
}

}  // namespace

// Loading WAV files into wave objects, on the scripted sound device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/sound/openal.h"
#include "tests/support/ddsd_fixture.h"
#include "tests/support/ffmpeg_wav.h"
#include "tests/support/wav_builder.h"

namespace {

using namespace rv;
using rvtest::WavBuilder;
using rvtest::chunk;
using rvtest::fmtPayload;
using Op = ds::ScriptedSound::Op;
using testing::HasSubstr;

// Fixture for the loading tests: a scripted device from component(), a temporary directory, and
// load(), which writes bytes there as a file and builds a TDDSDWaveData from its path.
class WavLoad : public rvtest::DdsdTest {
protected:
    // Built with 8 and dsoDebugMessage; the tests expect debugFile() to be empty after good files
    // and to hold one numbered report after each failure.
    WavLoad() : d(component(8, dsoDebugMessage)) {}

    // Loads bytes written as `name`; returns the wave.
    std::unique_ptr<TDDSDWaveData> load(const std::string& bytes, const std::string& name = "t.wav") {
        // Written into the fixture's directory; the size test rereads dir.path() / "t.wav" with
        // FFmpeg, so it relies on this default name.
        auto path = dir.write(name, bytes);
        // Loading happens in the constructor: a failed load leaves SoundBuffer empty and is
        // reported rather than thrown, unless dsoExceptOnError is set.
        return std::make_unique<TDDSDWaveData>(d.get(), path.string());
    }

    std::unique_ptr<TDDSD> d;
};

// Byte i is i * 7 + 1 kept to 8 bits: 1, 8, 15 and so on, through all 256 values before a repeat,
// so a dropped, shifted or zeroed byte shows in the comparisons.
std::string ramp(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

TEST_F(WavLoad, GoodFilesLoadTheirFormatAndEverySample) {
    // The flags each buffer gets here; kBufferStickyFocus comes from d->StickyFocus, which is on
    // by default, as the sticky-focus test shows.
    const std::uint32_t plain = ds::kBufferStatic | ds::kBufferCtrlFrequency | ds::kBufferCtrlVolume |
                                ds::kBufferCtrlPan | ds::kBufferStickyFocus;
    std::string samples = ramp(44100);
    std::string odd = ramp(301);  // odd size: a pad byte follows in the file
    struct Case {
        const char* what;
        std::string bytes;
        std::uint16_t channels, bits;
        std::uint32_t rate;
        std::uint16_t extraSize;
        const std::string& data;
    } cases[] = {
        {"8-bit mono 22050 Hz, 44100 bytes", WavBuilder().format(1, 22050, 8).data(samples).bytes(), 1, 8,
         22050, 0, samples},
        {"16-bit stereo 44100 Hz", WavBuilder().format(2, 44100, 16).data(samples).bytes(), 2, 16, 44100, 0,
         samples},
        {"8-bit stereo at an odd rate", WavBuilder().format(2, 11111, 8).data(samples).bytes(), 2, 8, 11111,
         0, samples},
        {"16-bit mono 8000 Hz", WavBuilder().format(1, 8000, 16).data(samples).bytes(), 1, 16, 8000, 0,
         samples},
        {"chunks before fmt and between fmt and data",
         WavBuilder()
             .chunk("LIST", "INFOISFT\x05\0\0\0abcd\0", true)
             .chunk("junk", "x")  // odd, padded
             .format(1, 22050, 8)
             .chunk("fact", rvtest::le32(44100))
             .chunk("cue ", "12345")
             .data(samples)
             .bytes(),
         1, 8, 22050, 0, samples},
        {"padded odd data chunk followed by a chunk",
         WavBuilder().format(1, 22050, 8).data(odd).chunk("LIST", "INFO").bytes(), 1, 8, 22050, 0, odd},
        {"18-byte fmt", WavBuilder().chunk("fmt ", fmtPayload(1, 1, 22050, 8, 18)).data(samples).bytes(), 1,
         8, 22050, 0, samples},
        {"40-byte fmt: 18 bytes read, the rest skipped",
         WavBuilder().chunk("fmt ", fmtPayload(1, 2, 44100, 16, 40)).data(samples).bytes(), 2, 16, 44100, 22,
         samples},
    };
    for (const Case& c : cases) {
        auto w = load(c.bytes);
        // ASSERT ends the whole test at the first case without a buffer, since b below needs one.
        ASSERT_TRUE(w->SoundBuffer) << c.what << "\n" << debugFile();
        // idOf maps the buffer pointer to the scripted device's record of it, with its flags,
        // frequency and bytes.
        const auto& b = script.buffer(script.idOf(w->SoundBuffer.get()));
        EXPECT_EQ(w->WaveFormat.formatTag, 1) << c.what;
        EXPECT_EQ(w->WaveFormat.channels, c.channels) << c.what;
        EXPECT_EQ(w->WaveFormat.bitsPerSample, c.bits) << c.what;
        EXPECT_EQ(w->WaveFormat.samplesPerSec, c.rate) << c.what;
        // 0 for the 16- and 18-byte fmt chunks; the 40-byte case expects 22, the 40 - 18 bytes
        // beyond the fields that are read.
        EXPECT_EQ(w->WaveFormat.extraSize, c.extraSize) << c.what;
        EXPECT_EQ(w->DataSize, c.data.size()) << c.what;
        // Sized to the data chunk itself: the 301-byte case must give 301, not 302 with its pad
        // byte.
        EXPECT_EQ(b.bytes, c.data.size()) << c.what;
        EXPECT_EQ(b.flags, plain) << c.what;
        EXPECT_EQ(b.frequency, c.rate) << c.what;
        // No pad byte or following chunk may reach the buffer.
        EXPECT_TRUE(std::string(b.data->begin(), b.data->end()) == c.data) << c.what;
    }
    EXPECT_EQ(debugFile(), "");
}

// Files whose sizes run past the end of the file: each holds `held`, the
// samples that are really there, and plays them.
struct SizeCase {
    const char* what;
    std::string bytes;
    // The data bytes really in the file, which both the loaded buffer and FFmpeg must return.
    std::string held;
};

// Shared by the scripted and loopback tests, so each file is checked both by the bytes loaded and
// by what plays.
std::vector<SizeCase> sizeCases() {
    // 8-bit square wave, loud enough to hear on the loopback device.
    std::string tone(3001, '\0');
    // 3001 bytes switching between 228 and 28 every 25 samples, 100 either side of the 8-bit
    // midpoint 128; the odd length calls for a pad byte.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<char>((i / 25) % 2 ? 28 : 228);
    const auto base = [] { return WavBuilder().format(1, 22050, 8); };
    // The RIFF size counts a pad byte after the odd data chunk that the file lacks.
    const std::size_t noPadSize = base().chunk("data", tone, false).bytes().size();
    const std::string noPad =
        base().chunk("data", tone, false).riffSize(std::uint32_t(noPadSize - 8 + 1)).bytes();
    // Even, so only the stated sizes differ between these cases.
    std::string even = tone.substr(0, 3000);
    // held is what lies after the data header up to the file's end or the stated data size; bytes
    // after a data size of 0 that only look like a chunk, with a size past the end, count as
    // samples, unlike the empty-data cases below.
    return {
        {"odd data chunk whose pad byte is missing, counted by the RIFF size", noPad, tone},
        {"RIFF size 0", base().data(even).riffSize(0).bytes(), even},
        {"RIFF size 0xFFFFFFFF", base().data(even).riffSize(0xFFFFFFFFu).bytes(), even},
        {"RIFF larger than the file", base().data(even).riffSize(50000).bytes(), even},
        {"data claiming 100 bytes more than the file holds",
         base().chunk("data", even, true, std::uint32_t(even.size() + 100)).bytes(), even},
        {"data claiming 4 GiB", base().chunk("data", even, true, 0xFFFFFFFFu).bytes(), even},
        {"RIFF and data sizes both 0xFFFFFFFF",
         base().chunk("data", even, true, 0xFFFFFFFFu).riffSize(0xFFFFFFFFu).bytes(), even},
        {"data size 0, as a streaming writer leaves it", base().chunk("data", even, true, 0).bytes(), even},
        {"RIFF and data sizes both 0", base().chunk("data", even, true, 0).riffSize(0).bytes(), even},
        {"unfinished file: the RIFF size counts the header alone and the data size is 0",
         base().chunk("data", even, true, 0).riffSize(4 + 24 + 8).bytes(), even},
        {"data cut short after a chunk that follows fmt",
         base().chunk("fact", rvtest::le32(4000)).chunk("data", tone.substr(0, 1777), false, 4000).bytes(),
         tone.substr(0, 1777)},
        {"data size 0 before bytes that only look like a chunk: its size runs past the end",
         base().chunk("data", "LIST" + rvtest::le32(50000) + even, true, 0).bytes(), "LIST" + rvtest::le32(50000) + even},
        // An unfinished writer's RIFF size, with the chunks whole in the file.
        {"RIFF size counting the header alone, the data chunk whole", base().data(even).riffSize(4 + 24 + 8).bytes(), even},
        {"RIFF size ending inside the data chunk", base().data(even).riffSize(100).bytes(), even},
        {"RIFF size ending inside the fmt chunk", base().data(even).riffSize(12).bytes(), even},
        // The format is the first "fmt " chunk's (8-bit mono 22050 Hz), as a search from the start finds it.
        {"two fmt chunks", base().format(2, 44100, 16).data(even).bytes(), even},
    };
}

// Each case is loaded as t.wav, then FFmpeg must read the same file to the same rate, channel
// count and samples.
TEST_F(WavLoad, SizesPastTheEndOfTheFileAreCutToWhatItHolds) {
    for (const SizeCase& c : sizeCases()) {
        auto w = load(c.bytes);
        ASSERT_TRUE(w->SoundBuffer) << c.what << "\n" << debugFile();
        EXPECT_EQ(w->DataSize, c.held.size()) << c.what;
        // Mono in every case; with two fmt chunks the second one's two channels are ignored.
        EXPECT_EQ(w->WaveFormat.channels, 1) << c.what;
        const auto& b = script.buffer(script.idOf(w->SoundBuffer.get()));
        EXPECT_EQ(b.bytes, c.held.size()) << c.what;
        EXPECT_TRUE(std::string(b.data->begin(), b.data->end()) == c.held) << c.what;
        EXPECT_EQ(b.frequency, 22050u) << c.what;
        // FFmpeg reads the same samples at the same rate.
        const rvtest::FfmpegWav ff = rvtest::readWavWithFfmpeg(dir.path() / "t.wav");
        ASSERT_TRUE(ff.opened) << c.what;
        EXPECT_EQ(ff.rate, 22050) << c.what;
        EXPECT_EQ(ff.channels, 1) << c.what;
        EXPECT_TRUE(ff.samples == c.held) << c.what << ": FFmpeg reads " << ff.samples.size() << " bytes";
    }
    EXPECT_EQ(debugFile(), "");
}

// The same files on OpenAL's loopback device: what sounds is the samples the
// file holds, then silence.
class WavLoadLoopback : public testing::Test {
protected:
    // An empty device factory, then OpenAL's loopback at 22050 Hz mono, the files' own rate and
    // channel count, so rendered frame i lines up with sample i.
    void SetUp() override {
        ds::setDeviceFactory({});
        ds::openal::useLoopback(22050, 1);
    }
    void TearDown() override { ds::openal::useDefaultOutput(); }
    rvtest::TempDir dir;
};

TEST_F(WavLoadLoopback, SizesPastTheEndOfTheFilePlayTheSamplesItHolds) {
    // Made directly rather than through component(), with its one channel set before Loaded().
    TDDSD d;
    d.ChannelCount = 1;
    d.Loaded();
    ASSERT_TRUE(d.Initialized);
    for (const SizeCase& c : sizeCases()) {
        TDDSDWaveData w(&d, dir.write("s.wav", c.bytes).string());
        ASSERT_TRUE(w.SoundBuffer) << c.what;
        TDDSDChannel* ch = d.GetChannel(0);
        ch->SetWaveData(&w);
        ch->Play();
        // 2000 frames past the held samples, so a buffer that played on past its data or looped
        // would show as sound.
        const std::vector<float> out = ds::openal::renderLoopback(int(c.held.size()) + 2000);
        ch->Stop();
        // Detached before w, which the channel still points at, is destroyed at the end of the
        // iteration.
        ch->SetWaveData(nullptr);
        // Each rendered frame follows its sample: high, low, or (past the end) silent.
        std::size_t differ = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // (u - 128) / 128 for an unsigned 8-bit sample: the tone's 228 and 28 give 0.78125 and
            // -0.78125; frames past the end want 0.
            const float want = i < c.held.size() ? (static_cast<unsigned char>(c.held[i]) - 128) / 128.0f : 0.0f;
            if (std::fabs(out[i] - want) > 0.05f) ++differ;
        }
        // At most 8 frames may stray more than 0.05 from their sample.
        EXPECT_LE(differ, 8u) << c.what << ": " << differ << " of " << out.size() << " frames differ";
    }
}

// A data size of 0 with another chunk right after it: the data chunk is
// empty, and the chunk after it never plays as samples. (FFmpeg runs such a
// data chunk to the end of the file, the chunk after it included.)
std::vector<SizeCase> emptyDataCases() {
    // A data chunk stating 0 bytes, with the next chunk or bytes right after it.
    const auto base = [] { return WavBuilder().format(1, 22050, 8).chunk("data", "", true, 0); };
    // One ISFT subchunk whose stated 14 bytes cover the text and its terminating zero, an even
    // size.
    const std::string text = "INFOISFT" + rvtest::le32(14) + std::string("Lavf60.16.100\0", 14);
    return {
        {"a LIST of text after it", base().chunk("LIST", text).bytes(), ""},
        {"a LIST whose pad byte is missing at the end of the file", base().chunk("LIST", "INFOabc", false).bytes(), ""},
        {"a fact chunk, then samples in no chunk", base().chunk("fact", rvtest::le32(3000)).raw(std::string(3000, 'x')).bytes(), ""},
    };
}

TEST_F(WavLoad, ADataSizeOf0IsEmptyWhenAnotherChunkFollowsIt) {
    for (const SizeCase& c : emptyDataCases()) {
        ddsdReporter().resetCount();
        auto w = load(c.bytes);
        // No samples: the device takes no buffer of 0 bytes.
        EXPECT_FALSE(w->SoundBuffer) << c.what;
        // 0 even though bytes follow, including the 3000 bytes after the fact chunk.
        EXPECT_EQ(w->DataSize, 0u) << c.what;
        // Creating a buffer from 0 bytes fails and is reported.
        EXPECT_THAT(debugFile(), HasSubstr(cp("サウンドバッファの作成に失敗しました"))) << c.what;
    }
}

TEST_F(WavLoadLoopback, ADataSizeOf0IsEmptyWhenAnotherChunkFollowsIt) {
    TDDSD d;
    d.ChannelCount = 1;
    d.SetDebugOption(0);  // the refused buffer and duplicate pass silently, as in the simulator
    d.Loaded();
    ASSERT_TRUE(d.Initialized);
    for (const SizeCase& c : emptyDataCases()) {
        TDDSDWaveData w(&d, dir.write("s.wav", c.bytes).string());
        EXPECT_FALSE(w.SoundBuffer) << c.what;
        TDDSDChannel* ch = d.GetChannel(0);
        ch->SetWaveData(&w);
        ch->Play();
        const std::vector<float> out = ds::openal::renderLoopback(2000);
        ch->SetWaveData(nullptr);
        std::size_t sounding = 0;
        // Any frame louder than 0.05 would mean the following bytes were played.
        for (float v : out) sounding += std::fabs(v) > 0.05f;
        EXPECT_EQ(sounding, 0u) << c.what;
    }
}

TEST_F(WavLoad, StickyFocusOffLeavesItsFlagOut) {
    d->StickyFocus = false;
    auto w = load(WavBuilder().format(1, 22050, 8).data("abcd").bytes());
    ASSERT_TRUE(w->SoundBuffer);
    EXPECT_FALSE(script.buffer(script.idOf(w->SoundBuffer.get())).flags & ds::kBufferStickyFocus);
}

TEST_F(WavLoad, BadFilesAreReportedByNameAndLoadNothing) {
    // A lone 16-byte fmt chunk, put after the data in the data-before-fmt case.
    std::string fmt16 = chunk("fmt ", fmtPayload(1, 1, 22050, 8));
    std::string samples(1000, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;  // after the file name
    } cases[] = {
        {"empty file", "", "は、WAVEファイルではありません"},
        {"text file", "This is not a sound at all.\r\n", "は、WAVEファイルではありません"},
        {"RIFF of another form", WavBuilder().form("AVI ").format(1, 22050, 8).data("ab").bytes(),
         "は、WAVEファイルではありません"},
        {"no fmt chunk", WavBuilder().data(samples).bytes(), "には、fmtチャンクが有りません"},
        {"fmt cut short by the end of the file",
         WavBuilder().raw(std::string("fmt ") + rvtest::le32(16) + fmtPayload(1, 1, 22050, 8).substr(0, 10))
             .bytes(),
         "のfmtチャンクが不正です"},
        {"fmt larger than its RIFF chunk",
         WavBuilder().chunk("fmt ", fmtPayload(1, 1, 22050, 8), true, 0x10000).data(samples).bytes(),
         "のfmtチャンクが不正です"},
        {"data before fmt", WavBuilder().data(samples).raw(fmt16).bytes(), "には、dataチャンクが有りません"},
        {"no data chunk", WavBuilder().format(1, 22050, 8).chunk("LIST", "INFO").bytes(),
         "には、dataチャンクが有りません"},
        {"a skipped chunk larger than the file",
         WavBuilder().format(1, 22050, 8).chunk("LIST", "INFO", true, 0x7FFFFFF0u).data(samples).bytes(),
         "には、dataチャンクが有りません"},
    };
    for (const Case& c : cases) {
        // Restarts the numbering so each case's one report is debug#00001.
        ddsdReporter().resetCount();
        auto w = load(c.bytes, "bad.wav");
        EXPECT_FALSE(w->SoundBuffer) << c.what;
        std::string name = (dir.path() / "bad.wav").string();
        // Exactly one report: the full path as passed, the message, then CRLF.
        EXPECT_EQ(debugFile(), "debug#00001 ... " + name + cp(c.message) + "\r\n") << c.what;
    }
    EXPECT_EQ(script.bufferCount(), 1) << "no buffer was ever created, only the primary";
}

TEST_F(WavLoad, MissingFileIsReportedWithTheNameAsPassed) {
    // The relative names below resolve against the temporary directory.
    rvtest::ScopedCwd cwd(dir.path());
    std::string name = cp("音\\発車ベル.wav");  // CP932, a backslash between folders
    TDDSDWaveData w(d.get(), name);
    EXPECT_FALSE(w.SoundBuffer);
    // The report quotes the name as passed, relative and with its backslash.
    EXPECT_EQ(debugFile(), "debug#00001 ... " + name + cp("が、見つかりません") + "\r\n");

    // The same name finds the file in the sub-folder.
    dir.write("音/発車ベル.wav", WavBuilder().format(1, 22050, 8).data("abcd").bytes());
    // The same backslash name now opens the file written under the forward-slash path.
    TDDSDWaveData found(d.get(), name);
    EXPECT_TRUE(found.SoundBuffer);
    // Names written on a system that ignores letter case still find their file.
    dir.write("sound/bell.wav", WavBuilder().format(1, 22050, 8).data("abcd").bytes());
    TDDSDWaveData bell(d.get(), "SOUND\\Bell.WAV");
    EXPECT_TRUE(bell.SoundBuffer);
}

// The files are well-formed, but the device refuses the format and its error code is reported.
TEST_F(WavLoad, FormatsTheDeviceRefusesAreReportedWithTheCode) {
    struct Case {
        const char* what;
        std::string fmt;
    } cases[] = {
        {"not PCM", fmtPayload(0x11, 1, 22050, 4)},
        {"extensible", fmtPayload(0xFFFE, 2, 44100, 16, 40)},
        {"three channels", fmtPayload(1, 3, 22050, 8)},
        {"zero rate", fmtPayload(1, 1, 0, 8)},
    };
    for (const Case& c : cases) {
        ddsdReporter().resetCount();
        auto w = load(WavBuilder().chunk("fmt ", c.fmt).data(std::string(600, 'x')).bytes());
        EXPECT_FALSE(w->SoundBuffer) << c.what;
        EXPECT_EQ(debugFile(),
                  cp("debug#00001 ... サウンドバッファの作成に失敗しました(Error Code(8A5D0003))\r\n"))
            << c.what;
    }
    // An empty data chunk is too small for a buffer.
    ddsdReporter().resetCount();
    auto w = load(WavBuilder().format(1, 22050, 8).data("").bytes());
    EXPECT_FALSE(w->SoundBuffer);
    // An empty data chunk fails with another code.
    EXPECT_THAT(debugFile(), HasSubstr("(Error Code(8A5D0002))"));
}

TEST_F(WavLoad, FailedLockLeavesABufferWithoutSamples) {
    // The scripted device fails the next Lock.
    script.fail(Op::Lock, ds::kErrGeneric);
    auto w = load(WavBuilder().format(1, 22050, 8).data("abcdefgh").bytes());
    ASSERT_TRUE(w->SoundBuffer);
    const auto& b = script.buffer(script.idOf(w->SoundBuffer.get()));
    // The buffer is kept with all 8 bytes still zero: the samples never reach it.
    EXPECT_EQ(*b.data, std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(debugFile(),
              cp("debug#00001 ... LoadWAV中に、サウンドバッファのロックが失敗しました(Error Code(8A5D0001))\r\n"));

    // The second load locks and fails only on Unlock, which still keeps the buffer.
    script.clearFailures();
    script.fail(Op::Unlock, ds::kErrGeneric);
    auto u = load(WavBuilder().format(1, 22050, 8).data("abcdefgh").bytes());
    EXPECT_TRUE(u->SoundBuffer);
    EXPECT_THAT(debugFile(), HasSubstr(cp("LoadWAV中に、サウンドバッファのアンロックが失敗しました(Error Code(8A5D0001))")));
}

TEST_F(WavLoad, FileErrorsNeverHaltAndRaiseOnlyWhenAsked) {
    // Halt on error alone: the bad file is only reported, and the test goes on.
    d->SetDebugOption(dsoHaltOnError);
    auto w = load("garbage");
    EXPECT_FALSE(w->SoundBuffer);  // still running
    // Adding dsoExceptOnError makes the load throw EDDSD, carrying the path and message in UTF-8.
    d->SetDebugOption(dsoExceptOnError | dsoHaltOnError);
    try {
        load("garbage", "g.wav");
        ADD_FAILURE() << "no exception";
    } catch (const EDDSD& e) {
        EXPECT_EQ(e.utf8Message(), (dir.path() / "g.wav").string() + "は、WAVEファイルではありません");
    }
}

}  // namespace

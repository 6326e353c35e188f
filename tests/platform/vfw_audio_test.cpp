#include "platform/vfw_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/avi_writer.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"

namespace {

using rv::AviSound;
using rv::AviSoundRead;

std::string bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One second of video (30 frames) with an audio stream of the given kind.
std::filesystem::path writeMovie(const rvtest::TempDir& dir, const std::string& name, const std::string& encoder,
                                 int rate, int channels, rvtest::AviSpec::Audio where = rvtest::AviSpec::Audio::After) {
    rvtest::AviSpec shape;
    shape.width = 32;
    shape.height = 24;
    shape.frames = 30;
    shape.audio = where;
    shape.audioEncoder = encoder;
    shape.audioRate = rate;
    shape.audioChannels = channels;
    const auto file = dir.path() / name;
    std::string error;
    EXPECT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << name << ": " << error;
    return file;
}

int16_t sampleAt(const AviSound& s, size_t frame, int channel) {
    int16_t v;
    std::memcpy(&v, s.samples.data() + frame * s.format.blockAlign + size_t(channel) * 2, 2);
    return v;
}

double rms(const AviSound& s, int channel) {
    const size_t frames = s.samples.size() / s.format.blockAlign;
    double sum = 0;
    for (size_t i = 0; i < frames; ++i) sum += double(sampleAt(s, i, channel)) * sampleAt(s, i, channel);
    return frames ? std::sqrt(sum / double(frames)) : 0;
}

// The tone on channel 0 at half scale has an RMS of 32767 * 0.5 / sqrt(2).
constexpr double kToneRms = 32767 * 0.5 / 1.41421356;

struct SoundCase {
    const char* name;
    const char* encoder;
    int rate, channels;
    int outRate, outChannels;
    int lengthSlack;    // samples the length may differ from one second's
    int exactWithin;    // largest difference from the tone, sample by sample; -1: level only
    double level = 1;   // of the tone on the first channel (a mix-down lowers it)
};

// Every kind becomes 16-bit PCM of the right rate, channels and length, and
// it is the tone: on the first channel, not on the second.
TEST(AviSound, TracksBecome16BitPcmOfTheirLength) {
    const SoundCase cases[] = {
        {"16-bit mono", "pcm_s16le", 22050, 1, 22050, 1, 0, 1},
        {"8-bit mono", "pcm_u8", 11025, 1, 11025, 1, 0, 300},
        {"16-bit stereo", "pcm_s16le", 48000, 2, 48000, 2, 0, 1},
        {"six channels mixed to stereo", "pcm_s16le", 22050, 6, 22050, 2, 0, -1, 0.414},
        {"a rate the sound layer cannot play resampled", "pcm_s16le", 192000, 1, 44100, 1, 64, -1},
        {"ADPCM stereo", "adpcm_ms", 22050, 2, 22050, 2, 1024, -1},
        {"MPEG audio", "mp2", 44100, 2, 44100, 2, 2304, -1},
    };
    rvtest::TempDir dir;
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = writeMovie(dir, std::string(c.encoder) + std::to_string(c.channels) + ".avi", c.encoder,
                                     c.rate, c.channels);
        AviSound s;
        rvtest::CapturedWarnings log;
        ASSERT_EQ(rv::readAviSound(file, 60, s), AviSoundRead::Ok);
        EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join("\n").toStdString();
        EXPECT_EQ(s.format.formatTag, rv::ds::kFormatPcm);
        EXPECT_EQ(s.format.bitsPerSample, 16);
        EXPECT_EQ(s.format.channels, c.outChannels);
        EXPECT_EQ(s.format.samplesPerSec, uint32_t(c.outRate));
        EXPECT_EQ(s.format.blockAlign, 2 * c.outChannels);
        EXPECT_EQ(s.format.avgBytesPerSec, uint32_t(c.outRate * 2 * c.outChannels));
        EXPECT_TRUE(rv::ds::isPlayableFormat(s.format));
        ASSERT_EQ(s.samples.size() % s.format.blockAlign, 0u);
        const long frames = long(s.samples.size() / s.format.blockAlign);
        EXPECT_LE(std::labs(frames - c.outRate), c.lengthSlack) << frames;

        EXPECT_NEAR(rms(s, 0), kToneRms * c.level, kToneRms * c.level * 0.15);
        if (c.outChannels == 2) {
            EXPECT_LT(rms(s, 1), kToneRms * 0.05);
        }
        if (c.exactWithin >= 0) {
            int worst = 0;
            for (long i = 0; i < frames; ++i) {
                const int want = int(std::lround(32767 * rvtest::toneSample(i, 0, c.rate)));
                worst = std::max(worst, std::abs(sampleAt(s, size_t(i), 0) - want));
            }
            EXPECT_LE(worst, c.exactWithin);
        }
    }
}

TEST(AviSound, AtMostTheGivenSecondsAreRead) {
    rvtest::TempDir dir;
    const auto file = writeMovie(dir, "a.avi", "pcm_s16le", 22050, 2, rvtest::AviSpec::Audio::Before);
    for (double seconds : {0.5, 0.0}) {
        AviSound s;
        ASSERT_EQ(rv::readAviSound(file, seconds, s), AviSoundRead::Ok);
        EXPECT_EQ(s.samples.size(), size_t(seconds * 22050) * 4) << seconds;
    }
}

// Where the nth chunk with this tag starts (its header), or npos.
size_t chunkAt(const std::string& bytes, const char* tag, int n) {
    size_t at = bytes.find("movi");
    for (int k = 0; k <= n && at != std::string::npos; ++k) at = bytes.find(tag, at + 4);
    return at;
}

// A file without a sound track gives none and says nothing; a sound track that
// does not decode gives none and says so, naming the file; a file cut short gives
// the sound before the cut.
TEST(AviSound, MissingDamagedAndCutTracks) {
    rvtest::TempDir dir;
    rvtest::AviSpec silent;
    silent.frames = 10;
    ASSERT_TRUE(rvtest::writeNumberedAvi(dir.path() / "silent.avi", silent));

    const std::string adpcm = bytesOf(writeMovie(dir, "adpcm.avi", "adpcm_ms", 22050, 1));
    // Audio chunks of noise: their block headers name predictors that do not exist.
    std::string noisy = adpcm;
    for (int k = 0; k < 3; ++k) {
        const size_t at = chunkAt(noisy, "01wb", k);
        ASSERT_NE(at, std::string::npos);
        uint32_t size;
        std::memcpy(&size, &noisy[at + 4], 4);
        std::fill_n(noisy.begin() + ptrdiff_t(at + 8), size, '\xFF');
    }
    // The stream header names a format no decoder knows.
    std::string unknown = adpcm;
    const size_t strf = unknown.find("strf", unknown.find("auds"));
    ASSERT_NE(strf, std::string::npos);
    unknown[strf + 8] = '\x77';
    unknown[strf + 9] = '\x77';

    const std::string pcm = bytesOf(writeMovie(dir, "pcm.avi", "pcm_s16le", 22050, 1));
    const std::string cut = pcm.substr(0, pcm.size() / 2);

    struct Case {
        const char* name;
        std::filesystem::path file;
        AviSoundRead result;
        bool logged;
    } cases[] = {
        {"no audio stream", dir.path() / "silent.avi", AviSoundRead::NoAudio, false},
        {"no file", dir.path() / "none.avi", AviSoundRead::NoFile, false},
        {"not an AVI file", dir.write("text.avi", "RIFF????WAVEfmt "), AviSoundRead::NoFile, false},
        {"damaged audio chunks", dir.write("noisy.avi", noisy), AviSoundRead::Damaged, true},
        {"unknown audio format", dir.write("unknown.avi", unknown), AviSoundRead::Damaged, true},
        {"cut in the middle", dir.write("cut.avi", cut), AviSoundRead::Ok, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviSound s;
        s.samples.assign(7, 1);
        rvtest::CapturedWarnings log;
        EXPECT_EQ(rv::readAviSound(c.file, 60, s), c.result);
        ASSERT_EQ(log.texts.size(), c.logged ? 1 : 0) << log.texts.join("\n").toStdString();
        if (c.logged) {
            EXPECT_TRUE(log.texts[0].contains(QString::fromStdString(c.file.filename().string())));
        }
        if (c.result != AviSoundRead::Ok) {
            EXPECT_TRUE(s.samples.empty());
        }
    }

    AviSound s;
    ASSERT_EQ(rv::readAviSound(dir.path() / "cut.avi", 60, s), AviSoundRead::Ok);
    const size_t frames = s.samples.size() / 2;
    EXPECT_GT(frames, 22050u / 5) << "the sound before the cut";
    EXPECT_LT(frames, 22050u * 3 / 4);
    EXPECT_NEAR(rms(s, 0), kToneRms, kToneRms * 0.05);
}

}  // namespace

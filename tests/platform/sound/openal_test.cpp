// The OpenAL backend on OpenAL's loopback device: real mixing, rendered on
// demand, no sound card needed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound.h"
#include "platform/sound/openal.h"
#include "tests/support/wav_builder.h"

namespace {

using namespace rv::ds;

// The loopback renders at this rate in one channel, so at unchanged frequency the tests index
// output samples as wave frames.
constexpr int kRate = 22050;

// Builds a PCM format with blockAlign = channels * bits / 8 and avgBytesPerSec = blockAlign *
// rate; 2 channels of 16 bits at 44100 Hz give 4 and 176400.
WaveFormat pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WaveFormat f;
    f.formatTag = kFormatPcm;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = f.blockAlign * rate;
    return f;
}

class OpenAlLoopback : public testing::Test {
protected:
    // Each test starts from an empty device factory and a fresh mono loopback output before it
    // creates its device.
    void SetUp() override {
        setDeviceFactory({});
        openal::useLoopback(kRate, 1);
        ASSERT_EQ(createDevice(device), kOk);
    }
    void TearDown() override {
        // Buffers go before the device, then the output is switched back; after that no user of
        // the shared device may remain.
        buffers.clear();
        device.reset();
        openal::useDefaultOutput();
        EXPECT_FALSE(openal::deviceOpen()) << "the shared device outlived its last user";
    }

    // A static 16-bit mono buffer holding `s`, as a wave loads it.
    std::unique_ptr<SoundBuffer> wave(const std::vector<std::int16_t>& s, std::uint32_t rate = kRate) {
        WaveFormat f = pcm(1, rate, 16);
        BufferDesc d;
        d.flags = kBufferStatic | kBufferCtrlFrequency | kBufferCtrlVolume | kBufferCtrlPan;
        d.bufferBytes = static_cast<std::uint32_t>(s.size() * 2);
        d.format = &f;
        std::unique_ptr<SoundBuffer> b;
        EXPECT_EQ(device->createSoundBuffer(d, b), kOk);
        void* p1 = nullptr;
        std::uint32_t n1 = 0;
        // The whole buffer is locked as one span, so no second pointer is requested, and exactly
        // the n1 bytes that lock reports are copied in.
        EXPECT_EQ(b->lock(0, d.bufferBytes, &p1, &n1, nullptr, nullptr), kOk);
        std::string bytes = rvtest::samples16(s);
        std::memcpy(p1, bytes.data(), n1);
        EXPECT_EQ(b->unlock(p1, n1, nullptr, 0), kOk);
        return b;
    }

    // The fixture's buffers own the duplicate, so the returned reference stays valid until
    // TearDown.
    SoundBuffer& duplicate(SoundBuffer& original) {
        std::unique_ptr<SoundBuffer> d;
        EXPECT_EQ(device->duplicateSoundBuffer(&original, d), kOk);
        buffers.push_back(std::move(d));
        return *buffers.back();
    }

    // Renders past the short fade with which the mixer applies a change.
    static void settle() { openal::renderLoopback(2048); }

    // Root mean square of the samples in [from, to); from must be less than to, or the mean
    // divides by zero.
    static double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
        return std::sqrt(sum / double(to - from));
    }

    // Counts neighbouring samples on opposite sides of zero, with 0 counted as non-negative; a
    // square wave changes sign once per half period.
    static int signChanges(const std::vector<float>& v, std::size_t from, std::size_t to) {
        int n = 0;
        for (std::size_t i = from + 1; i < to; ++i) n += (v[i - 1] < 0) != (v[i] < 0);
        return n;
    }

    std::unique_ptr<SoundDevice> device;
    std::vector<std::unique_ptr<SoundBuffer>> buffers;
};

TEST_F(OpenAlLoopback, DuplicateRendersTheWaveAtItsVolumeAndPitch) {
    auto w = wave(rvtest::square16(kRate, 100, 8000));
    SoundBuffer& ch = duplicate(*w);
    // Amplitude 8000 as a float sample is 8000 / 32768 ≈ 0.244; each measure skips the first 200
    // samples.
    const double full = 8000.0 / 32768.0;

    ASSERT_EQ(ch.play(kPlayLooping), kOk);
    auto out = openal::renderLoopback(4410);
    EXPECT_NEAR(rms(out, 200, 4410), full, full * 0.05);
    // One sign change every 50 samples: (4410 - 200) / 50 = 84, within 3.
    EXPECT_NEAR(signChanges(out, 200, 4410), (4410 - 200) / 50, 3);

    // Volume is in hundredths of a decibel, so -600 is -6 dB, an amplitude factor of 10^(-6/20) =
    // 10^-0.3 ≈ 0.501.
    ASSERT_EQ(ch.setVolume(-600), kOk);  // -6 dB
    settle();
    out = openal::renderLoopback(4410);
    EXPECT_NEAR(rms(out, 200, 4410), full * std::pow(10.0, -0.3), full * 0.05);

    // A refused volume leaves the gain as it was.
    EXPECT_EQ(ch.setVolume(352), kErrInvalidParam);
    settle();
    out = openal::renderLoopback(4410);
    EXPECT_NEAR(rms(out, 200, 4410), full * std::pow(10.0, -0.3), full * 0.05);

    ASSERT_EQ(ch.setFrequency(kRate / 2), kOk);  // an octave down: half the sign changes
    settle();
    out = openal::renderLoopback(4410);
    // Half the rate gives half the changes: (4410 - 200) / 100 = 42.
    EXPECT_NEAR(signChanges(out, 200, 4410), (4410 - 200) / 100, 3);

    // kVolumeMin must render as silence, under 1e-4 RMS.
    ASSERT_EQ(ch.setVolume(kVolumeMin), kOk);
    settle();
    out = openal::renderLoopback(2205);
    EXPECT_LT(rms(out, 200, 2205), 1e-4);
}

TEST_F(OpenAlLoopback, StatusTellsOnceFromLoopingAndAnEndedSound) {
    auto w = wave(rvtest::square16(1000, 50, 4000));
    SoundBuffer& once = duplicate(*w);
    SoundBuffer& loop = duplicate(*w);
    // 99 is overwritten; a buffer that never played reports 0.
    std::uint32_t s = 99;
    ASSERT_EQ(once.getStatus(s), kOk);
    EXPECT_EQ(s, 0u);

    once.play(0);
    loop.play(kPlayLooping);
    once.getStatus(s);
    EXPECT_EQ(s, kStatusPlaying);
    loop.getStatus(s);
    EXPECT_EQ(s, kStatusPlaying | kStatusLooping);

    // 3000 frames outlast the one-shot wave, so it has ended while the looping one still plays.
    auto out = openal::renderLoopback(3000);
    once.getStatus(s);
    EXPECT_EQ(s, 0u) << "a one-shot sound ends after its length";
    loop.getStatus(s);
    EXPECT_EQ(s, kStatusPlaying | kStatusLooping);

    loop.stop();
    loop.getStatus(s);
    EXPECT_EQ(s, 0u);
    out = openal::renderLoopback(1000);
    EXPECT_LT(rms(out, 100, 1000), 1e-4) << "nothing sounds after both ended";
}

TEST_F(OpenAlLoopback, StopKeepsThePositionAndRewindingStartsOver) {
    // 600 frames at one level, then 600 at another: which level sounds tells
    // where the play position is.
    std::vector<std::int16_t> s(1200, 3000);
    std::fill(s.begin() + 600, s.end(), 12000);
    auto w = wave(s);
    SoundBuffer& ch = duplicate(*w);
    const float low = 3000 / 32768.0f, high = 12000 / 32768.0f;

    ch.play(0);
    openal::renderLoopback(400);
    ch.stop();
    auto out = openal::renderLoopback(200);
    EXPECT_LT(rms(out, 50, 200), 1e-4);

    ch.play(0);  // continues at frame 400: 200 low frames, then high
    out = openal::renderLoopback(500);
    // out[100] is frame 500, still in the low half; out[400] is frame 800, in the high half.
    EXPECT_NEAR(out[100], low, 0.01);
    EXPECT_NEAR(out[400], high, 0.01);

    ch.stop();
    ch.setCurrentPosition(0);
    ch.play(0);  // from the start: 600 low frames
    out = openal::renderLoopback(500);
    // After rewinding, out[400] is frame 400 again, in the low half.
    EXPECT_NEAR(out[400], low, 0.01);
}

TEST_F(OpenAlLoopback, RefusesVolumesAndFrequenciesOutOfRange) {
    auto w = wave(rvtest::square16(1000, 50, 4000), 11025);
    SoundBuffer& ch = duplicate(*w);
    // Each call runs while the array is built, in order, on the same buffer. Accepted ranges are
    // volume -10000 to 0 and frequency 100 to 100000, and 0 restores the wave's own rate. -11025
    // cast to unsigned wraps to a value far above 100000.
    struct Case {
        const char* what;
        Result result;
        Result expected;
    } cases[] = {
        {"volume 0", ch.setVolume(0), kOk},
        {"volume -10000", ch.setVolume(-10000), kOk},
        {"volume 1", ch.setVolume(1), kErrInvalidParam},
        {"volume -10001", ch.setVolume(-10001), kErrInvalidParam},
        {"frequency 100", ch.setFrequency(100), kOk},
        {"frequency 100000", ch.setFrequency(100000), kOk},
        {"frequency 99", ch.setFrequency(99), kErrInvalidParam},
        {"frequency 100001", ch.setFrequency(100001), kErrInvalidParam},
        {"frequency of a negative rate", ch.setFrequency(static_cast<std::uint32_t>(-11025)),
         kErrInvalidParam},
        {"frequency 0, the wave's own", ch.setFrequency(0), kOk},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST_F(OpenAlLoopback, MoreThan256ChannelsSoundAtOnce) {
    // Each channel adds a small constant level; the mix is their sum.
    constexpr int kChannels = 300;
    // Each looping channel adds 64 / 32768 per sample, so 300 channels sum to about 0.586.
    auto w = wave(std::vector<std::int16_t>(2000, 64));
    for (int i = 0; i < kChannels; ++i) {
        SoundBuffer& ch = duplicate(*w);
        ASSERT_EQ(ch.play(kPlayLooping), kOk) << "channel " << i;
    }
    auto out = openal::renderLoopback(2000);
    EXPECT_NEAR(out[1000], kChannels * 64 / 32768.0, 0.01);
    for (auto& b : buffers) {
        std::uint32_t s = 0;
        b->getStatus(s);
        ASSERT_EQ(s, kStatusPlaying | kStatusLooping);
    }
}

TEST_F(OpenAlLoopback, PrimaryFormatSetsTheOutput) {
    BufferDesc d;
    d.flags = kBufferPrimary;
    std::unique_ptr<SoundBuffer> primary;
    ASSERT_EQ(device->createSoundBuffer(d, primary), kOk);

    // Setting the primary format changes the rate and channel count of the shared loopback output.
    ASSERT_EQ(primary->setFormat(pcm(2, 44100, 16)), kOk);
    EXPECT_EQ(openal::outputRate(), 44100);
    EXPECT_EQ(openal::outputChannels(), 2);

    ASSERT_EQ(primary->setFormat(pcm(1, 22050, 8)), kOk);
    EXPECT_EQ(openal::outputRate(), 22050);
    EXPECT_EQ(openal::outputChannels(), 1);
    // Still mixing, now in 8 bits.
    auto w = wave(std::vector<std::int16_t>(4000, 16384));
    duplicate(*w).play(0);
    auto out = openal::renderLoopback(1000);
    EXPECT_NEAR(out[500], 0.5, 0.02);

    WaveFormat bad = pcm(1, 22050, 8);
    // One 8-bit channel needs 1 byte per frame, so a blockAlign of 2 makes the format refused.
    bad.blockAlign = 2;
    EXPECT_EQ(primary->setFormat(bad), kErrBadFormat);
}

TEST_F(OpenAlLoopback, DevicesShareOneOutputAndBuffersOutliveTheirDevice) {
    std::unique_ptr<SoundDevice> second;
    ASSERT_EQ(createDevice(second), kOk);
    auto w = wave(std::vector<std::int16_t>(4000, 8192));
    std::unique_ptr<SoundBuffer> d;
    // The duplicate made through the second device must still play after the wave and the first
    // device are released: 8192 / 32768 = 0.25.
    ASSERT_EQ(second->duplicateSoundBuffer(w.get(), d), kOk);
    w.reset();  // the duplicate keeps the samples
    device.reset();
    d->play(kPlayLooping);
    auto out = openal::renderLoopback(1000);
    EXPECT_NEAR(out[500], 0.25, 0.01);
    // The second device still holds the shared output open.
    EXPECT_TRUE(openal::deviceOpen());
}

TEST_F(OpenAlLoopback, RefusesWhatThePlatformRefuses) {
    WaveFormat stereo = pcm(2, 22050, 16);
    WaveFormat adpcm = pcm(1, 22050, 16);
    adpcm.formatTag = 2;
    WaveFormat slow = pcm(1, 50, 8);
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::uint32_t bytes;
        const WaveFormat* format;
        Result expected;
    } cases[] = {
        {"no format", kBufferStatic, 100, nullptr, kErrBadFormat},
        {"not PCM", kBufferStatic, 100, &adpcm, kErrBadFormat},
        {"rate below the range", kBufferStatic, 100, &slow, kErrBadFormat},
        {"fewer than 4 bytes", kBufferStatic, 2, &stereo, kErrInvalidParam},
        {"3-D control on stereo", kBufferStatic | kBufferCtrl3D, 100, &stereo, kErrInvalidParam},
        {"stereo", kBufferStatic | kBufferCtrlPan, 100, &stereo, kOk},
    };
    for (const Case& c : cases) {
        BufferDesc d;
        d.flags = c.flags;
        d.bufferBytes = c.bytes;
        d.format = c.format;
        std::unique_ptr<SoundBuffer> b;
        EXPECT_EQ(device->createSoundBuffer(d, b), c.expected) << c.what;
        // A refused buffer must also leave b empty.
        EXPECT_EQ(b != nullptr, c.expected == kOk) << c.what;
    }
    std::unique_ptr<SoundBuffer> d;
    EXPECT_EQ(device->duplicateSoundBuffer(nullptr, d), kErrInvalidParam) << "an empty wave";
}

}  // namespace

namespace {

// The default output, which the test programs point at OpenAL's silent
// driver: a device opens and plays, with nothing to hear.
TEST(OpenAlDefaultOutput, OpensPlaysAndClosesWithTheLastUser) {
    // Default output, not loopback: renderLoopback returns nothing, and the shared device must
    // close once channel, wave and device are all released.
    rv::ds::setDeviceFactory({});
    rv::ds::openal::useDefaultOutput();
    std::unique_ptr<rv::ds::SoundDevice> device;
    ASSERT_EQ(rv::ds::createDevice(device), rv::ds::kOk);
    rv::ds::WaveFormat f;
    f.formatTag = rv::ds::kFormatPcm;
    f.channels = 1;
    f.samplesPerSec = 22050;
    f.bitsPerSample = 8;
    // One 8-bit channel gives blockAlign 1 and avgBytesPerSec equal to the rate, so 22050 bytes
    // hold one second.
    f.blockAlign = 1;
    f.avgBytesPerSec = 22050;
    rv::ds::BufferDesc d;
    d.flags = rv::ds::kBufferStatic | rv::ds::kBufferCtrlVolume | rv::ds::kBufferCtrlFrequency;
    d.bufferBytes = 22050;
    d.format = &f;
    std::unique_ptr<rv::ds::SoundBuffer> wave, channel;
    ASSERT_EQ(device->createSoundBuffer(d, wave), rv::ds::kOk);
    ASSERT_EQ(device->duplicateSoundBuffer(wave.get(), channel), rv::ds::kOk);
    ASSERT_EQ(channel->play(rv::ds::kPlayLooping), rv::ds::kOk);
    std::uint32_t status = 0;
    channel->getStatus(status);
    EXPECT_EQ(status, rv::ds::kStatusPlaying | rv::ds::kStatusLooping);
    EXPECT_TRUE(rv::ds::openal::renderLoopback(100).empty()) << "not a loopback device";
    channel.reset();
    wave.reset();
    device.reset();
    EXPECT_FALSE(rv::ds::openal::deviceOpen());
}

}  // namespace

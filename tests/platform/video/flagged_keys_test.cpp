// Files whose index flags every frame as a key frame, as repair tools and some
// muxers write them, of the codecs FFmpeg writes into AVI and MS RLE: every
// frame, in straight play and after every kind of jump, is the picture of the
// untouched file, and a jump decodes no more than twice what it decodes there.
// Sorenson H.263 stands for the codecs whose keys only a decode tells.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/vfw.h"
#include "tests/support/avi_checks.h"
#include "tests/support/avi_writer.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"

namespace {

using rv::AviFrameDecoder;
using rv::AviStream;
using rv::AviStreamType;
using namespace rvtest;

struct FlaggedCase {
    const char* name;
    const char* encoder;  // null: MS RLE, from the test writer
    int width = 160, height = 120;
    // The picture's bytes do not say whether it is a key; the picture a decode
    // gives does.
    bool fromDecode = false;
};
void PrintTo(const FlaggedCase& c, std::ostream* os) { *os << c.name; }

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same bytes with every entry of the index flagged as a key frame.
std::string everyEntryFlagged(std::string bytes) {
    const size_t idx1 = bytes.rfind("idx1");
    if (idx1 == std::string::npos) return {};
    for (size_t e = idx1 + 8; e + 16 <= bytes.size(); e += 16) bytes[e + 4] = char(bytes[e + 4] | 0x10);
    return bytes;
}

// The DIB (24-bit, bottom-up) shows the picture, pixel for pixel.
bool sameAs(const std::vector<uint8_t>& dib, const QImage& picture) {
    rv::BitmapInfoHeader bih;
    if (dib.size() < sizeof bih || picture.isNull()) return false;
    std::memcpy(&bih, dib.data(), sizeof bih);
    const int w = bih.biWidth, h = bih.biHeight, row = (w * 3 + 3) / 4 * 4;
    if (w != picture.width() || h != picture.height() || dib.size() != size_t(40 + row * h)) return false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = dib.data() + 40 + (h - 1 - y) * row;
        for (int x = 0; x < w; ++x) {
            const QRgb c = picture.pixel(x, y);
            if (p[3 * x] != qBlue(c) || p[3 * x + 1] != qGreen(c) || p[3 * x + 2] != qRed(c)) return false;
        }
    }
    return true;
}

// The orders a drive asks frames in, each from a fresh decoder.
struct Pattern {
    const char* name;
    std::vector<int> order;
};
std::vector<Pattern> patterns(int frames) {
    std::vector<Pattern> all;
    Pattern straight{"straight play", {}}, backward{"backward", {}}, random{"random", {}}, strides{"strides", {}},
        jumpPlay{"jump and play", {}}, skipPlay{"skip play", {}};
    for (int n = 0; n < frames; ++n) straight.order.push_back(n);
    for (int n = frames - 1; n >= 0; --n) backward.order.push_back(n);
    for (int i = 0; i < frames; ++i) random.order.push_back((i * 37 + 11) % frames);
    for (int n = 2; n < frames; n += 7) strides.order.push_back(n);
    for (int n = frames - 1; n >= 0; n -= 5) strides.order.push_back(n);
    for (int start : {frames / 2 + 1, 3, frames - 9, frames / 3 + 5, 1, 2 * frames / 3 - 1})
        for (int n = start; n < start + 8 && n < frames; ++n) jumpPlay.order.push_back(n);
    for (int start : {frames / 4 + 1, 5})
        for (int n = start; n < frames; n += 2 + n % 2) skipPlay.order.push_back(n);
    for (Pattern* p : {&straight, &backward, &random, &strides, &jumpPlay, &skipPlay}) all.push_back(std::move(*p));
    return all;
}

// The chunks each jump of the order decodes (the first frame asked for, and each
// frame that is not the next one).
std::vector<int64_t> jumpCosts(const AviStream& stream, const std::vector<int>& order,
                               const std::vector<std::vector<uint8_t>>& want, const char* what) {
    std::vector<int64_t> costs;
    auto decoder = AviFrameDecoder::open(stream);
    EXPECT_TRUE(decoder);
    if (!decoder) return costs;
    int previous = -1, wrong = 0;
    for (const int n : order) {
        const int64_t before = decoder->chunksDecoded();
        const uint8_t* dib = decoder->getFrame(n);
        const bool same = dib && std::vector<uint8_t>(dib, dib + decoder->frameBytes()) == want[size_t(n)];
        wrong += !same;
        EXPECT_TRUE(same) << what << ": frame " << n << " after " << previous << " is not the untouched file's";
        if (n != previous + 1) costs.push_back(decoder->chunksDecoded() - before);
        previous = n;
    }
    EXPECT_EQ(wrong, 0) << what << ", of " << order.size();
    EXPECT_TRUE(decoder->framesExact()) << what;
    return costs;
}

class AviFlaggedKeys : public testing::TestWithParam<FlaggedCase> {};

TEST_P(AviFlaggedKeys, EveryFrameInEveryOrderIsTheUntouchedFilesAndJumpsCostAtMostTwice) {
    const FlaggedCase& c = GetParam();
    if (c.encoder && !aviEncoderAvailable(c.encoder)) GTEST_SKIP() << "no encoder " << c.encoder;
    TempDir dir;
    const auto untouched = dir.path() / "untouched.avi";
    int frames = 150;
    if (c.encoder) {
        AviSpec shape;
        shape.encoder = c.encoder;
        shape.width = c.width;
        shape.height = c.height;
        shape.frames = frames;
        shape.gop = 12;  // FFmpeg's own default
        shape.textured = true;
        std::string error;
        ASSERT_TRUE(writeNumberedAvi(untouched, shape, &error)) << error;
    } else {
        RleAviSpec shape;
        shape.width = c.width;
        shape.height = c.height;
        frames = shape.frames;
        dir.write("untouched.avi", rleNumberedAvi(shape));
    }
    const std::string bytes = readAll(untouched);
    const std::string flaggedBytes = everyEntryFlagged(bytes);
    // FFmpeg's Cinepak encoder, driven through its library, flags every picture
    // itself and codes only the first one whole.
    const bool flaggedAlready = flaggedBytes == bytes;
    ASSERT_FALSE(flaggedBytes.empty());
    const auto flagged = dir.write("flagged.avi", flaggedBytes);

    // The untouched file's straight play is FFmpeg's decode of it.
    auto plain = AviStream::openFromFile(untouched, AviStreamType::Video, 0);
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->length(), frames);
    const std::vector<std::vector<uint8_t>> want = straightPlay(*plain);
    ASSERT_EQ(int(want.size()), frames);
    {
        const std::vector<QImage> ffmpeg = ffmpegPictures(untouched);
        ASSERT_EQ(int(ffmpeg.size()), frames);
        int wrong = 0;
        for (int n = 0; n < frames; ++n) wrong += !sameAs(want[size_t(n)], ffmpeg[size_t(n)]);
        ASSERT_EQ(wrong, 0) << "of the untouched file's straight play are not FFmpeg's pictures";
    }

    CapturedWarnings log;
    auto stream = AviStream::openFromFile(flagged, AviStreamType::Video, 0);
    ASSERT_TRUE(stream);
    int opens = 0;
    for (const Pattern& p : patterns(frames)) {
        SCOPED_TRACE(p.name);
        const std::vector<int64_t> costs = jumpCosts(*stream, p.order, want, p.name);
        const std::vector<int64_t> plainCosts = jumpCosts(*plain, p.order, want, "untouched");
        ++opens;
        // The kept pictures differ as the runs differ: the jumps of a pattern
        // together, and the dearest of them, against the untouched file's.
        ASSERT_EQ(costs.size(), plainCosts.size());
        int64_t total = 0, plainTotal = 0, most = 0, plainMost = 0;
        for (size_t j = 0; j < costs.size(); ++j) {
            total += costs[j];
            plainTotal += plainCosts[j];
            most = std::max(most, costs[j]);
            plainMost = std::max(plainMost, plainCosts[j]);
        }
        EXPECT_LE(total, 2 * std::max<int64_t>(plainTotal, 1)) << "chunks decoded by " << costs.size() << " jumps";
        EXPECT_LE(most, 2 * std::max<int64_t>(plainMost, 1)) << "chunks decoded by the dearest jump";
    }
    // Each decoder opened on a file that flags every frame says once what it
    // does about the flags.
    auto said = [&](const std::filesystem::path& file) {
        return QString::fromStdString(
            "video " + file.string() + ": its index flags every frame as a key frame; " +
            (c.fromDecode ? "a frame counts as one until the picture decoded from it says it is not"
                          : "a jump decodes from the frames whose pictures say they are keys"));
    };
    QStringList saidAll;
    for (int i = 0; i < opens; ++i) {
        saidAll << said(flagged);
        if (flaggedAlready) saidAll << said(untouched);
    }
    EXPECT_EQ(log.texts, saidAll) << log.texts.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(, AviFlaggedKeys,
                         testing::Values(FlaggedCase{"Cinepak", "cinepak"},
                                         FlaggedCase{"DivX3", "msmpeg4", 320, 240},
                                         FlaggedCase{"Wmv2", "wmv2"},
                                         FlaggedCase{"MsVideo1", "msvideo1"},
                                         FlaggedCase{"Zmbv", "zmbv"},
                                         FlaggedCase{"Mpeg2", "mpeg2video"},
                                         FlaggedCase{"MsRle", nullptr, 64, 48},
                                         FlaggedCase{"SorensonH263", "flv", 160, 120, true}),
                         [](const testing::TestParamInfo<FlaggedCase>& i) { return std::string(i.param.name); });

}  // namespace

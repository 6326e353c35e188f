#include "components/QMAvi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "tests/support/avi_writer.h"
#include "tests/support/captured_log.h"
#include "tests/support/kept_room.h"
#include "tests/support/read_ahead_everywhere.h"
#include "tests/support/temp_dir.h"

namespace {

using rv::TQMAvi;
using rvtest::AviSpec;

struct EncoderCase {
    const char* name;
    const char* encoder;
    int maxBFrames;
};

class QMAviEncoders : public testing::TestWithParam<EncoderCase> {};

// Forward steps, backward jumps and jumps across key frames (every 10 frames).
const int kAccessOrder[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 5,  3,  25, 39, 0,
                            19, 20, 21, 9,  10, 30, 29, 28, 38, 37, 36, 11, 12, 13, 14, 15, 16, 1};

TEST_P(QMAviEncoders, FrameNIsFrameNInAnyOrder) {
    const EncoderCase& c = GetParam();
    if (!rvtest::aviEncoderAvailable(c.encoder)) GTEST_SKIP() << "no encoder " << c.encoder;
    rvtest::TempDir dir;
    const auto file = dir.path() / "clip.avi";
    AviSpec shape;
    shape.encoder = c.encoder;
    shape.frames = 40;
    shape.gop = 10;
    shape.maxBFrames = c.maxBFrames;
    std::string error;
    ASSERT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << error;

    TQMAvi avi;
    ASSERT_TRUE(avi.OpenFile(file));
    EXPECT_EQ(avi.GetFrameCount(), 40);
    EXPECT_FALSE(avi.HasAudioStream());
    for (int n : kAccessOrder) {
        QImage picture;
        ASSERT_TRUE(avi.GetFrame(n, picture)) << "frame " << n;
        EXPECT_EQ(picture.width(), 64);
        EXPECT_EQ(picture.height(), 48);
        EXPECT_EQ(rvtest::frameNumberOf(picture), n) << "asked for frame " << n;
    }
    // And straight through to the end, as the drive plays it.
    for (int n = 0; n < 40; ++n) {
        QImage picture;
        ASSERT_TRUE(avi.GetFrame(n, picture));
        EXPECT_EQ(rvtest::frameNumberOf(picture), n);
    }
}

INSTANTIATE_TEST_SUITE_P(, QMAviEncoders,
                         testing::Values(EncoderCase{"Uncompressed", "rawvideo", 0},
                                         EncoderCase{"Mjpeg", "mjpeg", 0},
                                         EncoderCase{"Mpeg4", "mpeg4", 0},
                                         EncoderCase{"Mpeg4BFrames", "mpeg4", 2},
                                         EncoderCase{"Cinepak", "cinepak", 0},
                                         EncoderCase{"MsVideo1", "msvideo1", 0},
                                         EncoderCase{"H264", "libx264", 0},
                                         EncoderCase{"H264BFrames", "libx264", 3}),
                         [](const testing::TestParamInfo<EncoderCase>& i) { return std::string(i.param.name); });

// A picture that no decoded frame can be mistaken for.
QImage sentinel() {
    QImage img(7, 5, QImage::Format_RGB32);
    img.fill(qRgb(10, 200, 30));
    return img;
}

bool isSentinel(const QImage& img) { return img.size() == QSize(7, 5) && img.pixel(3, 2) == qRgb(10, 200, 30); }

std::filesystem::path writeMpeg4(const rvtest::TempDir& dir, int frames, AviSpec::Audio audio = AviSpec::Audio::None) {
    AviSpec shape;
    shape.encoder = "mpeg4";
    shape.frames = frames;
    shape.audio = audio;
    const auto file = dir.path() / "clip.avi";
    std::string error;
    EXPECT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << error;
    return file;
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// FFmpeg's decode of a file's `frames` frames: each picture at the frame it shows,
// read from the number it carries, or (not `numbered`) at its place in the output;
// a frame no picture shows stays null.
std::vector<QImage> ffmpegByFrame(const std::filesystem::path& file, int frames, bool numbered) {
    std::vector<QImage> byFrame{size_t(frames)};
    const std::vector<QImage> decoded = rvtest::ffmpegPictures(file);
    for (size_t i = 0; i < decoded.size(); ++i) {
        const int k = numbered ? rvtest::frameNumberOf(decoded[i]) : int(i);
        EXPECT_TRUE(k >= 0 && k < frames) << "FFmpeg's picture " << i << " shows no frame of the file";
        if (k >= 0 && k < frames) byFrame[size_t(k)] = decoded[i];
    }
    return byFrame;
}

// Files as users have them: B-frames in open groups of pictures, an index lost when
// the recording was cut off, drop frames. Every frame reached by a jump, forwards or
// backwards, is the picture a straight play shows for it, and FFmpeg's.
enum class Index { Kept, Cut, Wrong };

struct JumpCase {
    const char* name;
    const char* encoder;
    int maxBFrames;
    bool closedGop;
    Index index;
    std::vector<int> drops;
};

class QMAviJumps : public testing::TestWithParam<JumpCase> {};

TEST_P(QMAviJumps, EveryFrameAfterAJumpIsTheFrameOfAStraightPlayAndOfFFmpeg) {
    const JumpCase& c = GetParam();
    if (!rvtest::aviEncoderAvailable(c.encoder)) GTEST_SKIP() << "no encoder " << c.encoder;
    rvtest::TempDir dir;
    AviSpec shape;
    shape.encoder = c.encoder;
    shape.frames = 40;
    shape.gop = 10;
    shape.maxBFrames = c.maxBFrames;
    shape.closedGop = c.closedGop;
    shape.textured = true;  // real motion, so a picture decoded from the wrong references differs
    shape.dropFrames = c.drops;
    auto file = dir.path() / "clip.avi";
    std::string error;
    ASSERT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << error;
    if (c.index != Index::Kept) {
        std::string bytes = readAll(file);
        const size_t idx1 = bytes.rfind("idx1");
        ASSERT_NE(idx1, std::string::npos);
        if (c.index == Index::Cut) {
            bytes.resize(idx1);
        } else {  // the entries from the sixth on point 2 bytes past their chunks
            for (size_t e = idx1 + 8 + 5 * 16; e + 16 <= bytes.size(); e += 16) {
                uint32_t offset;
                std::memcpy(&offset, &bytes[e + 8], 4);
                offset += 2;
                std::memcpy(&bytes[e + 8], &offset, 4);
            }
        }
        file = dir.write("changed.avi", bytes);
    }

    const std::vector<QImage> ffmpeg = ffmpegByFrame(file, 40, true);
    std::vector<QImage> straight;
    {
        TQMAvi avi;
        ASSERT_TRUE(avi.OpenFile(file));
        ASSERT_EQ(avi.GetFrameCount(), 40);
        int shows = 0;
        for (int n = 0; n < 40; ++n) {
            QImage picture;
            ASSERT_TRUE(avi.GetFrame(n, picture)) << "frame " << n;
            if (std::find(c.drops.begin(), c.drops.end(), n) == c.drops.end()) shows = n;
            EXPECT_EQ(rvtest::frameNumberOf(picture), shows) << "frame " << n;
            straight.push_back(picture.convertToFormat(QImage::Format_RGB32));
            EXPECT_TRUE(straight.back() == ffmpeg[size_t(shows)]) << "frame " << n << " is not FFmpeg's";
        }
    }
    // Every frame once in a shuffled order, then the whole file backwards.
    std::vector<int> order(40);
    for (int i = 0; i < 40; ++i) order[size_t(i)] = (i * 17 + 5) % 40;
    for (int n = 39; n >= 0; --n) order.push_back(n);
    TQMAvi avi;
    ASSERT_TRUE(avi.OpenFile(file));
    int previous = -1;
    for (int n : order) {
        QImage picture;
        ASSERT_TRUE(avi.GetFrame(n, picture)) << "frame " << n << " after " << previous;
        EXPECT_TRUE(picture.convertToFormat(QImage::Format_RGB32) == straight[size_t(n)])
            << "frame " << n << " after " << previous << " shows " << rvtest::frameNumberOf(picture);
        previous = n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , QMAviJumps,
    testing::Values(JumpCase{"Mpeg4OpenGop", "mpeg4", 2, false, Index::Kept, {}},
                    JumpCase{"Mpeg4OpenGopIndexCut", "mpeg4", 2, false, Index::Cut, {}},
                    JumpCase{"Mpeg4OpenGopIndexWrong", "mpeg4", 2, false, Index::Wrong, {}},
                    JumpCase{"H264IndexCut", "libx264", 3, true, Index::Cut, {}},
                    JumpCase{"H264OpenGop", "libx264", 3, false, Index::Kept, {}},
                    JumpCase{"H264OpenGopIndexCut", "libx264", 3, false, Index::Cut, {}},
                    JumpCase{"Mpeg2OpenGopIndexCut", "mpeg2video", 2, false, Index::Cut, {}},
                    JumpCase{"Mpeg4DropFrames", "mpeg4", 0, true, Index::Kept, {3, 4, 17, 30}},
                    JumpCase{"Mpeg4DropFramesIndexCut", "mpeg4", 0, true, Index::Cut, {3, 4, 17, 30}},
                    JumpCase{"MjpegDropFramesIndexWrong", "mjpeg", 0, true, Index::Wrong, {1, 20, 21, 38}}),
    [](const testing::TestParamInfo<JumpCase>& i) { return std::string(i.param.name); });

// Files as older encoders and tools wrote them: MPEG-4 with packed B-frames,
// indexes that flag every frame as a key frame, not-coded frames in place of dropped
// ones, an 8-bit video whose palette changes. Each case writes its file; frame n
// shows the picture of frame n, or of the last coded frame before it.
struct OldFileCase {
    const char* name;
    const char* encoder;  // needed to write the file
    enum { Chunks, Muxed, Palette } kind;
    rvtest::Mpeg4ChunksSpec chunks = {};
    rvtest::AviSpec muxed = {};
    rvtest::PaletteAviSpec palette = {};
};

OldFileCase packed(const char* name, int bFrames, bool allKeys) {
    OldFileCase c{name, "mpeg4", OldFileCase::Chunks};
    c.chunks.frames = 80;
    c.chunks.gop = 12;
    c.chunks.maxBFrames = bFrames;
    c.chunks.allKeys = allKeys;
    return c;
}
OldFileCase allKeyFlags(const char* name, const char* encoder, int bFrames, bool closedGop = true) {
    OldFileCase c{name, encoder, OldFileCase::Muxed};
    c.muxed.encoder = encoder;
    c.muxed.frames = 60;
    c.muxed.gop = 12;
    c.muxed.maxBFrames = bFrames;
    c.muxed.textured = true;
    c.muxed.closedGop = closedGop;
    c.muxed.allKeysInIndex = true;
    return c;
}
OldFileCase notCoded(const char* name, std::vector<int> frames, bool allKeys) {
    OldFileCase c{name, "mpeg4", OldFileCase::Chunks};
    c.chunks.frames = 40;
    c.chunks.notCoded = std::move(frames);
    c.chunks.allKeys = allKeys;
    return c;
}
OldFileCase paletteChanges(const char* name, bool withIndex) {
    OldFileCase c{name, "rawvideo", OldFileCase::Palette};
    c.palette.changes = {{20, 0, 256}, {33, 16, 100}, {45, 0, 256}, {45, 200, 56}};
    c.palette.withIndex = withIndex;
    return c;
}

// The orders a drive asks frames in after a jump: short runs forwards from jumps
// (the first one before anything else was decoded), every frame once in a shuffled
// order, strides forwards and backwards, a jump followed by a long straight play,
// then the whole file backwards.
std::vector<int> jumpOrders(int frames) {
    std::vector<int> order;
    for (int start : {frames / 2 + 1, 3, frames - 7, 1, frames / 3})
        for (int n = start; n < start + 6 && n < frames; ++n) order.push_back(n);
    for (int i = 0; i < frames; ++i) order.push_back((i * 37 + 11) % frames);
    for (int n = 2; n < frames; n += 7) order.push_back(n);
    for (int n = frames - 1; n >= 0; n -= 5) order.push_back(n);
    for (int start : {frames - 2 * frames / 5, frames / 5})
        for (int n = start; n < start + frames / 3 && n < frames; ++n) order.push_back(n);
    for (int n = frames - 1; n >= 0; --n) order.push_back(n);
    return order;
}

// What an open of a file whose index flags every frame as a key frame logs.
QString everyFrameFlaggedSaid(const std::filesystem::path& file) {
    return QString::fromStdString("video " + file.string() +
                                  ": its index flags every frame as a key frame; a jump decodes from the frames "
                                  "whose pictures say they are keys");
}

// Plays the file straight through, then in every order of jumpOrders: each frame n
// shows FFmpeg's picture shows[n] (the picture that carries that number when
// `numbered`, else the one at that place of FFmpeg's output), and nothing is
// logged but, with `everyFrameFlagged`, what each open says of the index's flags.
// `checkPicture` adds a look of its own at each straight-played picture (by
// default, when `numbered`: the number it carries is shows[n]).
void expectFFmpegsFramesInEveryOrder(const std::filesystem::path& file, const std::vector<int>& shows, bool numbered,
                                     const std::function<void(int, const QImage&)>& checkPicture = {},
                                     bool everyFrameFlagged = false) {
    const int frames = int(shows.size());
    const std::vector<QImage> ffmpeg = ffmpegByFrame(file, frames, numbered);
    rvtest::CapturedWarnings log;
    std::vector<QImage> straight;
    {
        TQMAvi avi;
        ASSERT_TRUE(avi.OpenFile(file));
        ASSERT_EQ(avi.GetFrameCount(), frames);
        int wrong = 0;
        for (int n = 0; n < frames; ++n) {
            QImage picture;
            ASSERT_TRUE(avi.GetFrame(n, picture)) << "frame " << n;
            picture = picture.convertToFormat(QImage::Format_RGB32);
            if (checkPicture) {
                checkPicture(n, picture);
            } else if (numbered) {
                EXPECT_EQ(rvtest::frameNumberOf(picture), shows[size_t(n)]) << "frame " << n;
            }
            const bool same = picture == ffmpeg[size_t(shows[size_t(n)])];
            wrong += !same;
            EXPECT_TRUE(same) << "frame " << n << " is not FFmpeg's";
            straight.push_back(picture);
        }
        EXPECT_EQ(wrong, 0) << "of " << frames << " in straight play";
    }
    TQMAvi avi;
    ASSERT_TRUE(avi.OpenFile(file));
    int previous = -1, wrong = 0;
    const std::vector<int> order = jumpOrders(frames);
    for (int n : order) {
        QImage picture;
        ASSERT_TRUE(avi.GetFrame(n, picture)) << "frame " << n << " after " << previous;
        const bool same = picture.convertToFormat(QImage::Format_RGB32) == straight[size_t(n)];
        wrong += !same;
        EXPECT_TRUE(same) << "frame " << n << " after " << previous << " shows " << rvtest::frameNumberOf(picture);
        previous = n;
    }
    EXPECT_EQ(wrong, 0) << "of " << order.size() << " after jumps";
    const QStringList said = everyFrameFlagged ? QStringList{everyFrameFlaggedSaid(file), everyFrameFlaggedSaid(file)}
                                               : QStringList{};
    EXPECT_EQ(log.texts, said) << log.texts.join("\n").toStdString();
}

// An index whose faults only a decode can find: one that points one chunk in the
// middle of the file past its chunk, and one that flags every frame as a key frame.
// The first frame asked for is a jump into the middle, so nothing before has read
// those chunks; from there on every frame, in every order, is FFmpeg's picture of
// it (as FFmpeg times it) in the file as written.
struct IndexFaultCase {
    const char* name;
    const char* encoder;
    int maxBFrames;
    bool allKeyFlags;  // else the index lies about one chunk
};

TEST(QMAvi, IndexFaultsFoundOnlyByAJumpKeepEveryFrameExact) {
    const IndexFaultCase cases[] = {
        {"MPEG-4, an index that lies", "mpeg4", 2, false},
        {"H.264, an index that lies", "libx264", 3, false},
        {"MPEG-4, every frame flagged", "mpeg4", 2, true},
        {"H.264, every frame flagged", "libx264", 3, true},
        {"XviD packed, every frame flagged", "libxvid", 2, true},
    };
    constexpr int kFrames = 60, kLie = 33, kFirst = 35;
    for (const IndexFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!rvtest::aviEncoderAvailable(c.encoder)) continue;
        rvtest::TempDir dir;
        AviSpec shape;
        shape.encoder = c.encoder;
        shape.frames = kFrames;
        shape.gop = 10;
        shape.maxBFrames = c.maxBFrames;
        shape.closedGop = false;
        shape.textured = true;
        const auto written = dir.path() / "written.avi";
        std::string error;
        ASSERT_TRUE(rvtest::writeNumberedAvi(written, shape, &error)) << error;
        std::string bytes = readAll(written);
        const size_t idx1 = bytes.rfind("idx1");
        ASSERT_NE(idx1, std::string::npos);
        for (size_t e = idx1 + 8, k = 0; e + 16 <= bytes.size(); e += 16, ++k) {
            if (c.allKeyFlags) {
                bytes[e + 4] |= 0x10;
            } else if (k == kLie) {
                uint32_t offset;
                std::memcpy(&offset, &bytes[e + 8], 4);
                offset += 2;
                std::memcpy(&bytes[e + 8], &offset, 4);
            }
        }
        const auto file = dir.write("changed.avi", bytes);
        const std::vector<QImage> ffmpeg = rvtest::ffmpegPictures(written);
        const std::vector<int> shows = rvtest::ffmpegPicturesByTime(written, kFrames);
        ASSERT_EQ(int(shows.size()), kFrames);

        rvtest::CapturedWarnings log;
        TQMAvi avi;
        ASSERT_TRUE(avi.OpenFile(file));
        std::vector<int> order = jumpOrders(kFrames);
        order.insert(order.begin(), kFirst);
        for (int n = 0; n < kFrames; ++n) order.push_back(n);
        int previous = -1, wrong = 0;
        for (int n : order) {
            QImage picture;
            ASSERT_TRUE(avi.GetFrame(n, picture)) << "frame " << n << " after " << previous;
            const bool same = picture.convertToFormat(QImage::Format_RGB32) == ffmpeg[size_t(shows[size_t(n)])];
            wrong += !same;
            EXPECT_TRUE(same) << "frame " << n << " after " << previous << " shows " << rvtest::frameNumberOf(picture);
            previous = n;
        }
        EXPECT_EQ(wrong, 0) << "of " << order.size();
        // A lying index is said once, when it is found; flags on every frame at the open.
        QStringList said;
        if (c.allKeyFlags) said << everyFrameFlaggedSaid(file);
        if (!c.allKeyFlags)
            said << QString::fromStdString("video " + file.string() +
                                           ": its index points at a chunk that is not there; the frames are found by "
                                           "walking the file's chunks instead");
        EXPECT_EQ(log.texts, said) << log.texts.join("\n").toStdString();
    }
}

// The frame each frame shows: itself, or for a drop frame the last one before it.
std::vector<int> framesShown(int frames, const std::vector<int>& drops) {
    std::vector<int> shows;
    for (int n = 0; n < frames; ++n) {
        const bool coded = std::find(drops.begin(), drops.end(), n) == drops.end();
        shows.push_back(coded || n == 0 ? n : shows.back());
    }
    return shows;
}

class QMAviOldFiles : public testing::TestWithParam<OldFileCase> {};

TEST_P(QMAviOldFiles, EveryFrameAfterAJumpIsTheFrameOfAStraightPlayAndOfFFmpeg) {
    const OldFileCase& c = GetParam();
    if (!rvtest::aviEncoderAvailable(c.encoder)) GTEST_SKIP() << "no encoder " << c.encoder;
    rvtest::TempDir dir;
    auto file = dir.path() / "clip.avi";
    std::string error;
    int frames = 0;
    switch (c.kind) {
    case OldFileCase::Chunks:
        ASSERT_TRUE(rvtest::writeMpeg4ChunksAvi(file, c.chunks, &error)) << error;
        frames = c.chunks.frames;
        break;
    case OldFileCase::Muxed:
        ASSERT_TRUE(rvtest::writeNumberedAvi(file, c.muxed, &error)) << error;
        frames = c.muxed.frames;
        break;
    case OldFileCase::Palette:
        file = dir.write("clip.avi", rvtest::paletteAvi(c.palette));
        frames = c.palette.frames;
        break;
    }
    std::function<void(int, const QImage&)> paletteCheck;
    if (c.kind == OldFileCase::Palette)
        paletteCheck = [&](int n, const QImage& picture) {
            const std::vector<uint32_t> want = rvtest::paletteFrame(c.palette, n);
            int wrong = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    wrong += (picture.pixel(x, y) & 0xFFFFFF) != want[size_t(y * picture.width() + x)];
            EXPECT_EQ(wrong, 0) << "frame " << n;
        };
    expectFFmpegsFramesInEveryOrder(file, framesShown(frames, c.chunks.notCoded), c.kind != OldFileCase::Palette,
                                    paletteCheck, c.chunks.allKeys || c.muxed.allKeysInIndex);
}

INSTANTIATE_TEST_SUITE_P(, QMAviOldFiles,
                         testing::Values(packed("Mpeg4PackedOneBFrame", 1, false),
                                         packed("Mpeg4PackedTwoBFrames", 2, false),
                                         packed("Mpeg4PackedAllKeyFlags", 2, true),
                                         allKeyFlags("Mpeg4AllKeyFlags", "mpeg4", 0),
                                         allKeyFlags("H264BFramesAllKeyFlags", "libx264", 3),
                                         allKeyFlags("H264OpenGopAllKeyFlags", "libx264", 3, false),
                                         notCoded("Mpeg4NotCodedFrames", {3, 4, 11, 12, 30, 39}, false),
                                         notCoded("Mpeg4NotCodedFramesAllKeyFlags", {1, 10, 21, 22}, true),
                                         paletteChanges("PaletteChanges", true),
                                         paletteChanges("PaletteChangesNoIndex", false)),
                         [](const testing::TestParamInfo<OldFileCase>& i) { return std::string(i.param.name); });

// Videos of real encoders as their files were kept: each table writes one kind of
// file with FFmpeg's encoders in a few shapes, and every frame in straight play and
// after every kind of jump is FFmpeg's picture of it.
struct EncodedCase {
    const char* name;
    rvtest::AviSpec shape;
    // Written into Matroska and copied into AVI with these four characters, as
    // FFmpeg's tool copies it; null writes the AVI itself.
    const char* copiedAs = nullptr;
};
std::string encodedName(const testing::TestParamInfo<EncodedCase>& i) { return i.param.name; }
void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.name; }

void expectEncodedFileExact(const EncodedCase& c) {
    if (!rvtest::aviEncoderAvailable(c.shape.encoder)) GTEST_SKIP() << "no encoder " << c.shape.encoder;
    rvtest::TempDir dir;
    const auto file = dir.path() / "clip.avi";
    std::string error;
    if (c.copiedAs) {
        ASSERT_TRUE(rvtest::writeNumberedAvi(dir.path() / "clip.mkv", c.shape, &error)) << error;
        ASSERT_TRUE(rvtest::copyIntoAvi(dir.path() / "clip.mkv", file, c.copiedAs, &error)) << error;
    } else {
        ASSERT_TRUE(rvtest::writeNumberedAvi(file, c.shape, &error)) << error;
    }
    // The encoders hold pictures back and the muxer writes an empty chunk for each
    // frame time without a packet: each frame shows FFmpeg's picture of its time. A
    // copy ticks twice a frame.
    const int chunks = int(rvtest::videoChunkSizes(file).size());
    if (c.copiedAs) {
        ASSERT_GE(chunks, 2 * c.shape.frames - 2);
    } else {
        ASSERT_EQ(chunks, c.shape.frames);
    }
    const std::vector<int> shows = rvtest::ffmpegPicturesByTime(file, chunks);
    ASSERT_EQ(int(shows.size()), chunks);
    expectFFmpegsFramesInEveryOrder(file, shows, false, {}, c.shape.allKeysInIndex);
}

AviSpec encoded(const char* encoder, int frames, int gop, int bFrames) {
    AviSpec shape;
    shape.encoder = encoder;
    shape.frames = frames;
    shape.gop = gop;
    shape.maxBFrames = bFrames;
    shape.closedGop = false;
    shape.textured = true;
    return shape;
}

// XviD packs each anchor with its B-frame into one chunk and writes a not-coded
// placeholder after it, which says it is an I-VOP: no key frame for all that, when
// the index is lost or flags every chunk.
AviSpec xvidPacked(bool noIndex, bool allKeys) {
    AviSpec shape = encoded("libxvid", 60, 12, 2);
    shape.noIndex = noIndex;
    shape.allKeysInIndex = allKeys;
    return shape;
}
class QMAviXvidPacked : public testing::TestWithParam<EncodedCase> {};
TEST_P(QMAviXvidPacked, EveryFrameInEveryOrderIsFFmpegs) { expectEncodedFileExact(GetParam()); }
INSTANTIATE_TEST_SUITE_P(, QMAviXvidPacked,
                         testing::Values(EncodedCase{"NoIndex", xvidPacked(true, false)},
                                         EncodedCase{"AllKeyFlags", xvidPacked(false, true)}),
                         encodedName);

// H.264 with intra refresh: one IDR picture at the start, then recovery points
// whose pictures are whole only some frames later.
AviSpec intraRefresh(int gop, int bFrames, bool noIndex) {
    AviSpec shape = encoded("libx264", 3 * gop + 11, gop, bFrames);
    shape.x264Params = "intra-refresh=1";
    shape.noIndex = noIndex;
    return shape;
}
class QMAviIntraRefresh : public testing::TestWithParam<EncodedCase> {};
TEST_P(QMAviIntraRefresh, EveryFrameInEveryOrderIsFFmpegs) { expectEncodedFileExact(GetParam()); }
INSTANTIATE_TEST_SUITE_P(, QMAviIntraRefresh,
                         testing::Values(EncodedCase{"NoBFrames", intraRefresh(30, 0, false)},
                                         EncodedCase{"BFrames", intraRefresh(60, 2, false)},
                                         EncodedCase{"BFramesNoIndex", intraRefresh(60, 2, true)}),
                         encodedName);

// Interlaced MPEG-4 with B-frames in open groups, as DivX tagged it.
AviSpec interlacedOpenGop(bool noIndex) {
    AviSpec shape = encoded("mpeg4", 60, 12, 2);
    shape.interlaced = true;
    shape.codecTag = "DIVX";
    shape.noIndex = noIndex;
    return shape;
}
class QMAviInterlacedOpenGop : public testing::TestWithParam<EncodedCase> {};
TEST_P(QMAviInterlacedOpenGop, EveryFrameInEveryOrderIsFFmpegs) { expectEncodedFileExact(GetParam()); }
INSTANTIATE_TEST_SUITE_P(, QMAviInterlacedOpenGop,
                         testing::Values(EncodedCase{"Index", interlacedOpenGop(false)},
                                         EncodedCase{"NoIndex", interlacedOpenGop(true)}),
                         encodedName);

// B-frames with a timeline that holds empty chunks where frames were dropped:
// XviD's packed chunks, and B-frames one a chunk, where the empty chunks fall in
// decoding order, as a remux from a container with time stamps leaves them. And
// such a remux itself: XviD at a fixed quantiser into Matroska (whose global
// headers leave its B-frames unpacked and whose time stamps it gets wrong), then
// copied into AVI, which ticks twice a frame.
AviSpec xvidDropFrames(const char* encoder, std::vector<int> drops, bool noIndex) {
    AviSpec shape = encoded(encoder, 60, 12, 2);
    shape.dropFrames = std::move(drops);
    shape.noIndex = noIndex;
    return shape;
}
AviSpec xvidInMatroska(int width, int height, int frames) {
    AviSpec shape = encoded("libxvid", frames, 12, 2);
    shape.width = width;
    shape.height = height;
    shape.quantiser = 4;
    return shape;
}
class QMAviBFramesDropFrames : public testing::TestWithParam<EncodedCase> {};
TEST_P(QMAviBFramesDropFrames, EveryFrameInEveryOrderIsFFmpegs) { expectEncodedFileExact(GetParam()); }
INSTANTIATE_TEST_SUITE_P(, QMAviBFramesDropFrames,
                         testing::Values(EncodedCase{"Xvid", xvidDropFrames("libxvid", {5, 17, 18, 30, 41}, false)},
                                         EncodedCase{"XvidNoIndex", xvidDropFrames("libxvid", {1, 12, 24, 25, 26, 50}, true)},
                                         EncodedCase{"Unpacked", xvidDropFrames("mpeg4", {5, 17, 18, 30, 41}, false)},
                                         EncodedCase{"H264", xvidDropFrames("libx264", {5, 17, 18, 30, 41}, false)},
                                         EncodedCase{"XvidCopiedFromMatroska", xvidInMatroska(320, 240, 451), "XVID"},
                                         EncodedCase{"Mpeg4CopiedFromMatroska", encoded("mpeg4", 60, 12, 2), "FMP4"}),
                         encodedName);

// A stream header whose start (dwStart) is 5: the stream begins five frames into
// the file's time, as FFmpeg times it. Frames 0 to 4 show nothing, and frame n
// shows the picture that frame n - 5 shows in the same file without the offset,
// for every codec, in straight play and after jumps.
struct StreamStartCase {
    const char* name;
    const char* encoder;
    int maxBFrames;
    bool packed = false;   // MPEG-4 with packed B-frames, as older encoders wrote it
    bool noIndex = false;  // the chunks found by a walk over the file
};
void PrintTo(const StreamStartCase& c, std::ostream* os) { *os << c.name; }
class QMAviStreamStart : public testing::TestWithParam<StreamStartCase> {};

TEST_P(QMAviStreamStart, FramesBeforeTheStartShowNothingAndTheRestComeThatLate) {
    const StreamStartCase& c = GetParam();
    if (!rvtest::aviEncoderAvailable(c.encoder)) GTEST_SKIP() << "no encoder " << c.encoder;
    constexpr int kFrames = 40, kStart = 5;
    rvtest::TempDir dir;
    const auto plain = dir.path() / "plain.avi";
    std::string error;
    if (c.packed) {
        rvtest::Mpeg4ChunksSpec shape;
        shape.frames = kFrames;
        shape.gop = 12;
        shape.maxBFrames = c.maxBFrames;
        ASSERT_TRUE(rvtest::writeMpeg4ChunksAvi(plain, shape, &error)) << error;
    } else {
        AviSpec shape = encoded(c.encoder, kFrames, 12, c.maxBFrames);
        shape.noIndex = c.noIndex;
        ASSERT_TRUE(rvtest::writeNumberedAvi(plain, shape, &error)) << error;
    }
    const auto late = dir.write("late.avi", readAll(plain));
    ASSERT_TRUE(rvtest::setAviStreamStart(late, kStart, &error)) << error;

    std::vector<QImage> want;
    {
        TQMAvi avi;
        ASSERT_TRUE(avi.OpenFile(plain));
        for (int n = 0; n < kFrames; ++n) {
            QImage picture;
            ASSERT_TRUE(avi.GetFrame(n, picture)) << "frame " << n << " without the offset";
            want.push_back(picture.convertToFormat(QImage::Format_RGB32));
        }
    }
    std::vector<int> order;
    for (int n = 0; n < kFrames; ++n) order.push_back(n);
    const std::vector<int> jumps = jumpOrders(kFrames);
    order.insert(order.end(), jumps.begin(), jumps.end());
    TQMAvi avi;
    ASSERT_TRUE(avi.OpenFile(late));
    EXPECT_EQ(avi.GetFrameCount(), kFrames);
    int previous = -1, wrong = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const int n = order[i];
        // After a straight play the open starts again, so that the first jump
        // finds nothing decoded yet.
        if (i == size_t(kFrames)) {
            ASSERT_TRUE(avi.OpenFile(late));
        }
        QImage picture = sentinel();
        const bool got = avi.GetFrame(n, picture);
        if (n < kStart) {
            // Nothing before the stream's first frame, and the bitmap is not touched.
            EXPECT_FALSE(got) << "frame " << n << " after " << previous;
            EXPECT_TRUE(isSentinel(picture)) << "frame " << n << " after " << previous;
        } else {
            const bool same = got && picture.convertToFormat(QImage::Format_RGB32) == want[size_t(n - kStart)];
            wrong += !same;
            EXPECT_TRUE(same) << "frame " << n << " after " << previous << " shows " << rvtest::frameNumberOf(picture);
        }
        previous = n;
    }
    EXPECT_EQ(wrong, 0) << "of " << order.size();
}

INSTANTIATE_TEST_SUITE_P(, QMAviStreamStart,
                         testing::Values(StreamStartCase{"Mpeg4PackedBFrames", "mpeg4", 2, true},
                                         StreamStartCase{"XvidPackedBFrames", "libxvid", 2},
                                         StreamStartCase{"Mpeg4BFrames", "mpeg4", 2},
                                         StreamStartCase{"Mpeg4", "mpeg4", 0},
                                         StreamStartCase{"H264BFrames", "libx264", 3},
                                         StreamStartCase{"Mjpeg", "mjpeg", 0},
                                         StreamStartCase{"Mpeg2BFrames", "mpeg2video", 2},
                                         StreamStartCase{"XvidPackedBFramesNoIndex", "libxvid", 2, false, true},
                                         StreamStartCase{"H264BFramesNoIndex", "libx264", 3, false, true},
                                         StreamStartCase{"MjpegNoIndex", "mjpeg", 0, false, true}),
                         [](const testing::TestParamInfo<StreamStartCase>& i) { return std::string(i.param.name); });

// A start that would place the frames past anything the file could hold (a
// damaged header) is not taken, with the index or without: every frame shows its
// picture as without the start, and no table of billions of frames is made.
TEST(QMAvi, AStartPastWhatTheFileHoldsIsNotTaken) {
    if (!rvtest::aviEncoderAvailable("mjpeg")) GTEST_SKIP() << "no encoder mjpeg";
    for (const bool noIndex : {false, true}) {
        SCOPED_TRACE(noIndex ? "without an index" : "with an index");
        rvtest::TempDir dir;
        AviSpec shape = encoded("mjpeg", 20, 12, 0);
        shape.noIndex = noIndex;
        const auto file = dir.path() / "clip.avi";
        std::string error;
        ASSERT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << error;
        ASSERT_TRUE(rvtest::setAviStreamStart(file, 0x7FFFFFF0u, &error)) << error;
        TQMAvi avi;
        ASSERT_TRUE(avi.OpenFile(file));
        ASSERT_EQ(avi.GetFrameCount(), 20);
        for (int n : {0, 1, 19, 7}) {
            QImage picture;
            ASSERT_TRUE(avi.GetFrame(n, picture)) << "frame " << n;
            EXPECT_EQ(rvtest::frameNumberOf(picture), n);
        }
    }
}

// MPEG-2 with B-frames and empty chunks is numbered by the chunks that hold
// pictures, not by FFmpeg's time: the log says so once, and every frame still
// shows a picture. Without empty chunks nothing is said.
TEST(QMAvi, BFramesWithEmptyChunksNotTimedAsFFmpegSaySoOnce) {
    if (!rvtest::aviEncoderAvailable("mpeg2video")) GTEST_SKIP() << "no encoder mpeg2video";
    for (const bool drops : {true, false}) {
        rvtest::TempDir dir;
        AviSpec shape = encoded("mpeg2video", 40, 12, 2);
        if (drops) shape.dropFrames = {5, 17, 18, 30};
        const auto file = dir.path() / "clip.avi";
        std::string error;
        ASSERT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << error;
        ASSERT_EQ(rvtest::videoChunkSizes(file).size(), 40u);
        rvtest::CapturedWarnings log;
        TQMAvi avi;
        ASSERT_TRUE(avi.OpenFile(file));
        for (int n : {0, 1, 2, 30, 31, 10, 39, 3}) {
            QImage picture;
            EXPECT_TRUE(avi.GetFrame(n, picture)) << n << (drops ? " with" : " without") << " empty chunks";
        }
        EXPECT_EQ(log.texts.size(), drops ? 1 : 0) << log.texts.join("\n").toStdString();
        if (drops && !log.texts.isEmpty()) {
            EXPECT_TRUE(log.texts.front().contains("B-frames with empty chunks"));
        }
    }
}

TEST(QMAvi, OutOfRangeIndexRepeatsTheLastDecodedFrame) {
    rvtest::TempDir dir;
    TQMAvi avi;
    ASSERT_TRUE(avi.OpenFile(writeMpeg4(dir, 20)));
    const int count = avi.GetFrameCount();
    ASSERT_EQ(count, 20);
    for (int index : {-1, count, count + 100, INT32_MIN}) {
        QImage picture = sentinel();
        EXPECT_FALSE(avi.GetFrame(index, picture)) << "nothing decoded yet: " << index;
        EXPECT_TRUE(isSentinel(picture));
    }
    QImage picture;
    ASSERT_TRUE(avi.GetFrame(10, picture));
    for (int index : {-1, count, INT32_MAX}) {
        QImage again = sentinel();
        EXPECT_TRUE(avi.GetFrame(index, again)) << index;
        EXPECT_EQ(rvtest::frameNumberOf(again), 10) << index;
    }
}

// The picture goes straight into the bitmap's rows when they are the bitmap's own,
// long enough and of its size and layout; a bitmap that shares its pixels with a
// copy the caller keeps, or that shows memory the caller lent it read-only, is
// replaced and what it shared keeps its picture. A 24-bit bitmap stays 24-bit,
// anything else becomes 32-bit.
TEST(QMAvi, FramesGoIntoTheBitmapWithoutTouchingWhatItShares) {
    rvtest::TempDir dir;
    TQMAvi avi;
    ASSERT_TRUE(avi.OpenFile(writeMpeg4(dir, 12)));
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_BGR888, QImage::Format_ARGB32,
                                        QImage::Format_Indexed8}) {
        SCOPED_TRACE(format);
        const QImage::Format kept = format == QImage::Format_BGR888 ? format : QImage::Format_RGB32;
        QImage picture(64, 48, format);
        picture.fill(0);
        ASSERT_TRUE(avi.GetFrame(3, picture));
        EXPECT_EQ(picture.format(), kept);
        EXPECT_EQ(rvtest::frameNumberOf(picture), 3);

        // A copy shares the pixels until either side writes.
        const QImage shown = picture;
        ASSERT_TRUE(avi.GetFrame(4, picture));
        EXPECT_EQ(rvtest::frameNumberOf(shown), 3) << "the copy the caller kept was overwritten";
        EXPECT_EQ(rvtest::frameNumberOf(picture), 4);
        const uchar* rows = picture.constBits();
        ASSERT_TRUE(avi.GetFrame(5, picture));
        EXPECT_EQ(picture.constBits(), rows) << "a bitmap of its own is written where it is";
        EXPECT_EQ(picture.format(), kept);
        EXPECT_EQ(rvtest::frameNumberOf(picture), 5);

        // Memory lent read-only, with rows long enough for any conversion.
        const int depth = kept == QImage::Format_BGR888 ? 3 : 4;
        const qsizetype stride = (64 * depth + 255) / 64 * 64;
        const std::vector<uchar> lent(size_t(stride) * 48, 0x5A);
        QImage borrowed(lent.data(), 64, 48, stride, kept);
        ASSERT_TRUE(avi.GetFrame(6, borrowed));
        EXPECT_EQ(rvtest::frameNumberOf(borrowed), 6);
        EXPECT_TRUE(std::all_of(lent.begin(), lent.end(), [](uchar b) { return b == 0x5A; }))
            << "the lent memory was written";
    }
}

// A video of any size fills a view of another: the whole picture, stretched in its
// conversion, pixel for pixel as FFmpeg's scaler (the same bilinear filter) draws
// it at the view's size, in either bitmap layout, straight on and after jumps. The
// users' sizes shrink into the 480 x 240 cab view or widen to fill it; the view's
// own size is drawn as it was.
TEST(QMAvi, StretchedFramesAreFFmpegsScaledPictures) {
    struct Case {
        int width, height;
        QImage::Format format;
    };
    const Case cases[] = {{320, 240, QImage::Format_RGB32}, {640, 480, QImage::Format_RGB32},
                          {1280, 720, QImage::Format_RGB32}, {1280, 720, QImage::Format_BGR888},
                          {480, 240, QImage::Format_RGB32}, {640, 480, QImage::Format_BGR888}};
    const QSize view(480, 240);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " into format " << c.format);
        rvtest::TempDir dir;
        const auto file = dir.path() / "clip.avi";
        AviSpec shape;
        shape.encoder = "mpeg4";
        shape.width = c.width;
        shape.height = c.height;
        shape.frames = 12;
        shape.gop = 5;
        shape.textured = true;
        std::string error;
        ASSERT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << error;
        const std::vector<QImage> ffmpeg = rvtest::ffmpegPicturesStretched(file, view.width(), view.height(), {},
                                                                           c.format == QImage::Format_BGR888);
        ASSERT_EQ(ffmpeg.size(), 12u);

        TQMAvi avi;
        ASSERT_TRUE(avi.OpenFile(file));
        QImage picture(view, c.format);
        for (int n : {0, 1, 2, 9, 3, 11, 10}) {
            ASSERT_TRUE(avi.GetFrame(n, picture, view)) << "frame " << n;
            EXPECT_EQ(picture.size(), view);
            EXPECT_EQ(picture.format(), c.format);
            EXPECT_EQ(rvtest::frameNumberOf(picture), n);
            EXPECT_TRUE(picture == ffmpeg[size_t(n)]) << "frame " << n << " is not FFmpeg's scaling of it";
        }
        // An index outside the stream stretches the picture held, as it stands.
        ASSERT_TRUE(avi.GetFrame(12, picture, view));
        EXPECT_TRUE(picture == ffmpeg[10]);
        // The picture's own size, from the same decoder, after the stretched ones.
        QImage own;
        ASSERT_TRUE(avi.GetFrame(4, own));
        EXPECT_EQ(own.size(), QSize(c.width, c.height));
        EXPECT_EQ(rvtest::frameNumberOf(own), 4);
        // A view of no pixels gets nothing.
        EXPECT_FALSE(avi.GetFrame(5, picture, QSize(0, 240)));
        EXPECT_TRUE(picture == ffmpeg[10]) << "the bitmap changed";
    }
}

TEST(QMAvi, FilesThatDoNotOpen) {
    rvtest::TempDir dir;
    rvtest::RawAviSpec audioOnly;
    audioOnly.audioOnly = true;
    const struct {
        const char* what;
        std::filesystem::path file;
        bool sound;  // the file's sound stream is still found
    } cases[] = {
        {"missing", dir.path() / "none.avi", false},
        {"a folder", dir.path(), false},
        {"empty", dir.write("empty.avi", ""), false},
        {"text", dir.write("text.avi", "[Power]\r\n5\r\n"), false},
        {"RIFF but not AVI", dir.write("wave.avi", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(20, '\0')), false},
        {"audio only", dir.write("audio.avi", rawNumberedAvi(audioOnly)), true},
        {"header cut off", dir.write("cut.avi", rvtest::rawNumberedAvi({}).substr(0, 100)), false},
    };
    for (const auto& c : cases) {
        TQMAvi avi;
        EXPECT_FALSE(avi.OpenFile(c.file)) << c.what;
        EXPECT_EQ(avi.HasAudioStream(), c.sound) << c.what;
        EXPECT_EQ(avi.GetFrameCount(), -1) << c.what;
        EXPECT_EQ(avi.GetFramesPerSecond(), 0) << c.what;
        QImage picture = sentinel();
        EXPECT_FALSE(avi.GetFrame(0, picture)) << c.what;
        EXPECT_TRUE(isSentinel(picture)) << c.what;
    }
    TQMAvi never;
    QImage picture = sentinel();
    EXPECT_FALSE(never.GetFrame(0, picture));
    EXPECT_EQ(never.GetFrameCount(), -1);
}

TEST(QMAvi, OpeningAnotherFileReplacesTheFirst) {
    rvtest::TempDir dir;
    TQMAvi avi;
    ASSERT_TRUE(avi.OpenFile(writeMpeg4(dir, 20)));
    rvtest::RawAviSpec raw;
    raw.frames = 7;
    const auto second = dir.write("raw.avi", rvtest::rawNumberedAvi(raw));
    ASSERT_TRUE(avi.OpenFile(second));
    EXPECT_EQ(avi.GetFrameCount(), 7);
    QImage picture;
    ASSERT_TRUE(avi.GetFrame(6, picture));
    EXPECT_EQ(picture.size(), QSize(32, 24));
    EXPECT_EQ(rvtest::frameNumberOf(picture), 6);

    EXPECT_FALSE(avi.OpenFile(dir.path() / "gone.avi"));
    EXPECT_EQ(avi.GetFrameCount(), -1);
    QImage after = sentinel();
    EXPECT_FALSE(avi.GetFrame(-1, after)) << "the earlier frame went with its file";
    EXPECT_TRUE(isSentinel(after));
}

TEST(QMAvi, FramesPastATruncationFailAndKeepTheBitmap) {
    rvtest::TempDir dir;
    const auto file = writeMpeg4(dir, 30);
    const std::string bytes = readAll(file);
    // Cut half way through the frame chunks, so that the headers survive.
    const size_t movi = bytes.find("movi"), idx1 = bytes.rfind("idx1");
    ASSERT_NE(movi, std::string::npos);
    ASSERT_NE(idx1, std::string::npos);
    const auto cut = dir.write("cut.avi", bytes.substr(0, movi + (idx1 - movi) / 2));
    TQMAvi avi;
    ASSERT_TRUE(avi.OpenFile(cut));
    EXPECT_EQ(avi.GetFrameCount(), 30) << "the header still says 30";
    QImage picture;
    ASSERT_TRUE(avi.GetFrame(1, picture));
    EXPECT_EQ(rvtest::frameNumberOf(picture), 1);
    for (int n : {29, 25, 28}) {
        QImage kept = picture;
        EXPECT_FALSE(avi.GetFrame(n, kept)) << n;
        EXPECT_EQ(rvtest::frameNumberOf(kept), 1) << n;
    }
    ASSERT_TRUE(avi.GetFrame(2, picture)) << "frames before the cut still decode after a failure";
    EXPECT_EQ(rvtest::frameNumberOf(picture), 2);
}

// Backing up a few frames, as a train backing in at a station does, shows the
// pictures a play has just passed without decoding their group again: with every
// frame chunk wiped after the play, the frames just behind still show, and one
// further back than the kept pictures have room for, which has to be decoded
// again, does not. (The pictures the read-ahead decoded past the last one asked
// for are kept too.)
TEST(QMAvi, BackingUpShowsThePicturesJustPassedWithoutDecodingAgain) {
    rvtest::TempDir dir;
    const auto file = writeMpeg4(dir, 30);
    const size_t pictureBytes = rvtest::keptBytesOfAPicture(file);
    ASSERT_GT(pictureBytes, 0u);
    rvtest::KeptRoom room(14 * pictureBytes + pictureBytes / 2);
    TQMAvi avi;
    ASSERT_TRUE(avi.OpenFile(file));
    QImage picture;
    for (int n = 0; n < 20; ++n) ASSERT_TRUE(avi.GetFrame(n, picture)) << n;

    const int wiped = rvtest::wipeVideoChunks(file);
    ASSERT_GE(wiped, 30);

    for (int n : {18, 17, 16, 15, 14, 13, 12, 19}) {
        ASSERT_TRUE(avi.GetFrame(n, picture)) << n;
        EXPECT_EQ(rvtest::frameNumberOf(picture), n);
    }
    QImage further = picture;
    const bool shown = avi.GetFrame(5, further);
    EXPECT_FALSE(shown && rvtest::frameNumberOf(further) == 5) << "frame 5 decoded from wiped chunks";
}

// A damaged chunk in the middle: its frame does not decode and the bitmap keeps the
// picture before; the frames around it are still the right ones.
TEST(QMAvi, AFrameThatDoesNotDecodeKeepsTheBitmap) {
    rvtest::TempDir dir;
    AviSpec shape;
    shape.encoder = "mjpeg";
    shape.frames = 12;
    std::string error;
    ASSERT_TRUE(rvtest::writeNumberedAvi(dir.path() / "clip.avi", shape, &error)) << error;
    std::string bytes = readAll(dir.path() / "clip.avi");
    size_t at = bytes.find("movi");
    for (int k = 0; k <= 5 && at != std::string::npos; ++k) at = bytes.find("00dc", at + 4);
    ASSERT_NE(at, std::string::npos);
    uint32_t size;
    std::memcpy(&size, &bytes[at + 4], 4);
    std::fill_n(bytes.begin() + ptrdiff_t(at + 8), size, '\0');  // frame 5 wiped

    TQMAvi avi;
    ASSERT_TRUE(avi.OpenFile(dir.write("damaged.avi", bytes)));
    for (int round = 0; round < 2; ++round) {  // in order, then again after a jump back
        QImage picture;
        ASSERT_TRUE(avi.GetFrame(4, picture));
        EXPECT_EQ(rvtest::frameNumberOf(picture), 4);
        EXPECT_FALSE(avi.GetFrame(5, picture));
        EXPECT_EQ(rvtest::frameNumberOf(picture), 4);
        ASSERT_TRUE(avi.GetFrame(6, picture));
        EXPECT_EQ(rvtest::frameNumberOf(picture), 6);
        ASSERT_TRUE(avi.GetFrame(11, picture));
        EXPECT_EQ(rvtest::frameNumberOf(picture), 11);
    }
}

// A video stream that no decoder knows opens, but none of its frames is delivered.
TEST(QMAvi, UnknownCodecOpensWithoutFrames) {
    rvtest::TempDir dir;
    std::string bytes = rvtest::rawNumberedAvi({});
    const size_t strh = bytes.find("strh"), strf = bytes.find("strf");
    ASSERT_NE(strh, std::string::npos);
    ASSERT_NE(strf, std::string::npos);
    bytes.replace(strh + 12, 4, "ZZZZ");  // handler
    bytes.replace(strf + 8 + 16, 4, "ZZZZ");  // compression of the bitmap header
    TQMAvi avi;
    ASSERT_TRUE(avi.OpenFile(dir.write("zzzz.avi", bytes)));
    EXPECT_EQ(avi.GetFrameCount(), 12);
    QImage picture = sentinel();
    EXPECT_FALSE(avi.GetFrame(0, picture));
    EXPECT_TRUE(isSentinel(picture));
}

TEST(QMAvi, AudioStreamIsOptionalAndItsFormatIsRead) {
    for (auto where : {AviSpec::Audio::Before, AviSpec::Audio::After}) {
        rvtest::TempDir dir;
        TQMAvi avi;
        ASSERT_TRUE(avi.OpenFile(writeMpeg4(dir, 12, where)));
        EXPECT_EQ(avi.GetFrameCount(), 12);
        EXPECT_DOUBLE_EQ(avi.GetFramesPerSecond(), 30) << "the video's rate, not the sound's";
        ASSERT_TRUE(avi.HasAudioStream());
        const auto& f = avi.AudioFormat();
        const uint8_t pcmMono22050[14] = {1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0};
        EXPECT_TRUE(std::equal(std::begin(pcmMono22050), std::end(pcmMono22050), f.begin()));
        EXPECT_EQ(f[14], 16);
        QImage picture;
        ASSERT_TRUE(avi.GetFrame(7, picture));
        EXPECT_EQ(rvtest::frameNumberOf(picture), 7);
    }
}

TEST(QMAvi, DropFramesShowThePictureBeforeThem) {
    rvtest::TempDir dir;
    for (bool withIndex : {true, false}) {
        rvtest::RawAviSpec raw;
        raw.frames = 12;
        raw.dropFrames = {3, 4, 9};
        raw.withIndex = withIndex;
        TQMAvi avi;
        ASSERT_TRUE(avi.OpenFile(dir.write("drop.avi", rvtest::rawNumberedAvi(raw))));
        EXPECT_EQ(avi.GetFrameCount(), 12);
        const struct {
            int index, shows;
        } order[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 5}, {9, 8}, {4, 2}, {10, 10}, {3, 2}, {11, 11}, {6, 6}};
        for (const auto& o : order) {
            QImage picture;
            ASSERT_TRUE(avi.GetFrame(o.index, picture)) << o.index << " index " << withIndex;
            EXPECT_EQ(rvtest::frameNumberOf(picture), o.shows) << o.index << " index " << withIndex;
        }
    }
}

TEST(QMAvi, BitmapFileImageOfAPackedDib) {
    struct Case {
        const char* what;
        int32_t width, height;
        uint16_t bits;
        uint32_t clrUsed;
        int64_t pixelOffset, fileSize;
    };
    const Case cases[] = {
        {"8-bit, colours used 0", 16, 2, 8, 0, 1078, 1078 + 2 * 16},
        {"8-bit, colours used 20", 16, 2, 8, 20, 134, 134 + 2 * 16},
        {"24-bit", 5, 3, 24, 0, 54, 54 + 3 * 16},
        {"24-bit ignores colours used", 5, 3, 24, 7, 54, 54 + 3 * 16},
        {"4-bit, colours used 3", 9, 2, 4, 3, 66, 66 + 2 * 8},
        {"4-bit, colours used 0", 9, 2, 4, 0, 118, 118 + 2 * 8},
        {"320 x 240 at 24 bits", 320, 240, 24, 0, 54, 54 + 240 * 960},
        {"top-down", 5, -3, 24, 0, 54, 54 + 3 * 16},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dib(size_t(c.fileSize - 14 + 5), 0xAB);  // a little slack after the pixels
        rv::BitmapInfoHeader h;
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.biBitCount = c.bits;
        h.biClrUsed = c.clrUsed;
        std::memcpy(dib.data(), &h, sizeof h);
        const QByteArray bmp = TQMAvi::BuildBitmapFile(dib.data(), dib.size());
        ASSERT_EQ(bmp.size(), c.fileSize) << c.what;
        const auto* p = reinterpret_cast<const uint8_t*>(bmp.constData());
        EXPECT_EQ(p[0], 'B');
        EXPECT_EQ(p[1], 'M');
        uint32_t size, reserved, offset;
        std::memcpy(&size, p + 2, 4);
        std::memcpy(&reserved, p + 6, 4);
        std::memcpy(&offset, p + 10, 4);
        EXPECT_EQ(size, uint32_t(c.fileSize)) << c.what;
        EXPECT_EQ(reserved, 0u);
        EXPECT_EQ(offset, uint32_t(c.pixelOffset)) << c.what;
        EXPECT_EQ(std::memcmp(p + 14, dib.data(), size_t(c.fileSize - 14)), 0) << c.what;

        // One byte short of what the header promises: refused, nothing read past it.
        std::vector<uint8_t> shortDib(dib.begin(), dib.begin() + (c.fileSize - 15));
        EXPECT_TRUE(TQMAvi::BuildBitmapFile(shortDib.data(), shortDib.size()).isEmpty()) << c.what;
    }
    EXPECT_TRUE(TQMAvi::BuildBitmapFile(nullptr, 0).isEmpty());
}

// The bitmap's load reads what the builder wrote: a 24-bit frame and an 8-bit one
// with its colour table, each bottom-up; anything else leaves the bitmap alone.
TEST(QMAvi, BitmapLoadsTheFileImage) {
    const int w = 3, h = 2;
    std::vector<uint8_t> dib24(40 + 2 * 12, 0);
    rv::BitmapInfoHeader h24;
    h24.biWidth = w;
    h24.biHeight = h;
    h24.biBitCount = 24;
    std::memcpy(dib24.data(), &h24, 40);
    const uint8_t bottomRow[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};  // BGR: blue, green, red
    std::memcpy(dib24.data() + 40, bottomRow, 9);
    std::memset(dib24.data() + 40 + 12, 0x80, 9);  // top row grey

    std::vector<uint8_t> dib8(40 + 256 * 4 + 2 * 4, 0);
    rv::BitmapInfoHeader h8 = h24;
    h8.biBitCount = 8;
    std::memcpy(dib8.data(), &h8, 40);
    const uint8_t palette[3][4] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};  // red, green, blue
    std::memcpy(dib8.data() + 40, palette, sizeof palette);
    const uint8_t rows8[8] = {2, 1, 0, 0, 1, 1, 1, 0};  // bottom: blue green red; top: green
    std::memcpy(dib8.data() + 40 + 1024, rows8, 8);

    const struct {
        const char* what;
        const std::vector<uint8_t>& dib;
        QRgb topLeft, bottomLeft, bottomRight;
    } cases[] = {
        {"24-bit", dib24, qRgb(128, 128, 128), qRgb(0, 0, 255), qRgb(255, 0, 0)},
        {"8-bit", dib8, qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 0, 0)},
    };
    for (const auto& c : cases) {
        QImage picture = sentinel();
        ASSERT_TRUE(TQMAvi::LoadBitmapFile(TQMAvi::BuildBitmapFile(c.dib.data(), c.dib.size()), picture)) << c.what;
        ASSERT_EQ(picture.size(), QSize(w, h)) << c.what;
        EXPECT_EQ(picture.pixel(0, 0) & 0xFFFFFF, c.topLeft & 0xFFFFFF) << c.what;
        EXPECT_EQ(picture.pixel(0, 1) & 0xFFFFFF, c.bottomLeft & 0xFFFFFF) << c.what;
        EXPECT_EQ(picture.pixel(2, 1) & 0xFFFFFF, c.bottomRight & 0xFFFFFF) << c.what;
    }
    QByteArray cut = TQMAvi::BuildBitmapFile(dib24.data(), dib24.size());
    cut.chop(5);
    for (const QByteArray& bad : {QByteArray(), QByteArray("BM not a picture at all"), cut}) {
        QImage picture = sentinel();
        EXPECT_FALSE(TQMAvi::LoadBitmapFile(bad, picture));
        EXPECT_TRUE(isSentinel(picture));
    }
}

TEST(QMAvi, PublishedPropertiesAndTheirClamps) {
    TQMAvi avi;
    EXPECT_EQ(avi.Width(), 320);
    EXPECT_EQ(avi.Height(), 240);
    EXPECT_TRUE(avi.Compress());
    EXPECT_FALSE(avi.PreCompress());
    EXPECT_EQ(avi.FrameRate(), 30);
    EXPECT_EQ(avi.BitDepth(), 16);
    const struct {
        int32_t in, stored;
    } rates[] = {{0, 1}, {-5, 1}, {1, 1}, {15, 15}, {30, 30}, {31, 30}, {60, 30}};
    for (const auto& r : rates) {
        avi.SetFrameRate(r.in);
        EXPECT_EQ(avi.FrameRate(), r.stored) << r.in;
    }
    const struct {
        uint16_t in, stored;
    } depths[] = {{8, 16}, {16, 16}, {24, 24}, {32, 16}, {0, 16}};
    for (const auto& d : depths) {
        avi.SetBitDepth(d.in);
        EXPECT_EQ(avi.BitDepth(), d.stored) << d.in;
    }
}

}  // namespace

namespace {

// The decoder's worker decodes the frame after the one asked for while the caller
// converts it: straight play, jumps that cancel what is ahead, a new file and the
// end of the component while the worker is busy.
TEST(QMAviReadAheadThread, PlaysJumpsAndClosesWhileTheWorkerDecodesAhead) {
    if (!rvtest::aviEncoderAvailable("libx264")) GTEST_SKIP() << "no encoder libx264";
    rvtest::TempDir dir;
    AviSpec shape;
    shape.encoder = "libx264";
    shape.frames = 40;
    shape.gop = 10;
    shape.maxBFrames = 3;
    const auto file = dir.path() / "clip.avi";
    std::string error;
    ASSERT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << error;
    for (int round = 0; round < 3; ++round) {
        TQMAvi avi;
        ASSERT_TRUE(avi.OpenFile(file));
        QImage picture;
        for (int n : {0, 1, 2, 3, 30, 31, 32, 5, 6, 7, 8, 9, 10, 11, 39, 0, 1}) {
            ASSERT_TRUE(avi.GetFrame(n, picture)) << n;
            EXPECT_EQ(rvtest::frameNumberOf(picture), n);
        }
        if (round == 1) { ASSERT_TRUE(avi.OpenFile(file)); }  // replaces the busy decoder
        ASSERT_TRUE(avi.GetFrame(round, picture));
        EXPECT_EQ(rvtest::frameNumberOf(picture), round);
    }  // destroyed right after a request, with the next frame on its way
}

}  // namespace

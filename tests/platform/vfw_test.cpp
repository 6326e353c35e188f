#include "platform/vfw.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <vector>

#include "tests/support/avi_checks.h"
#include "tests/support/avi_writer.h"
#include "tests/support/captured_log.h"
#include "tests/support/read_ahead_everywhere.h"
#include "tests/support/temp_dir.h"

namespace {

using rv::AviFrameDecoder;
using rv::AviStream;
using rv::AviStreamType;
using rvtest::expectExactFrame;
using rvtest::expectExactFrames;


TEST(AviFrames, UncompressedFramesArriveExactAndBottomUp) {
    rvtest::TempDir dir;
    rvtest::RawAviSpec raw;
    raw.width = 30;  // 90 bytes a row, padded to 92
    raw.height = 20;
    raw.frames = 9;
    rvtest::AviSpec muxed;
    muxed.width = 30;
    muxed.height = 20;
    muxed.frames = 9;
    std::string error;
    ASSERT_TRUE(rvtest::writeNumberedAvi(dir.path() / "muxed.avi", muxed, &error)) << error;
    for (const auto& file : {dir.write("raw.avi", rvtest::rawNumberedAvi(raw)), dir.path() / "muxed.avi"}) {
        auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0);
        ASSERT_TRUE(stream) << file;
        EXPECT_EQ(stream->length(), 9);
        auto decoder = AviFrameDecoder::open(*stream);
        ASSERT_TRUE(decoder);
        for (int k : {0, 1, 8, 4, 5}) {
            const uint8_t* dib = decoder->getFrame(k);
            ASSERT_TRUE(dib) << k;
            expectExactFrame(dib, decoder->frameBytes(), k, 30, 20);
        }
        for (int k : {-1, 9, 1000}) EXPECT_EQ(decoder->getFrame(k), nullptr) << k;
    }
}

// A stream whose header starts it late, in a time base too fine for the demuxer
// to count from that start, gets index time stamps far beyond what the file can
// hold. They are not taken for that many drop frames (nor a table that size): the
// frames are then taken from the chunks themselves.
TEST(AviFrames, IndexNumbersBeyondTheFileAreNotUsed) {
    rvtest::TempDir dir;
    rvtest::RawAviSpec raw;
    raw.frames = 6;
    std::string bytes = rvtest::rawNumberedAvi(raw);
    const size_t strh = bytes.find("strh");
    ASSERT_NE(strh, std::string::npos);
    const uint32_t rate = 2'000'000'000, start = 6'000'000;  // frames of half a nanosecond
    std::memcpy(&bytes[strh + 8 + 24], &rate, 4);
    std::memcpy(&bytes[strh + 8 + 28], &start, 4);
    auto stream = AviStream::openFromFile(dir.write("late.avi", bytes), AviStreamType::Video, 0);
    ASSERT_TRUE(stream);
    auto decoder = AviFrameDecoder::open(*stream);
    ASSERT_TRUE(decoder);
    expectExactFrames(*decoder, {0, 1, 5, 2}, raw.width, raw.height);
}

// Decoders opened one after another on pictures of other sizes and formats, in
// both pixel layouts: every conversion is that of its own picture.
TEST(AviFrames, DecodersOneAfterAnotherConvertTheirOwnPictures) {
    rvtest::TempDir dir;
    rvtest::RawAviSpec small;
    small.width = 30;
    small.height = 20;
    small.frames = 4;
    rvtest::RawAviSpec large = small;
    large.width = 64;
    large.height = 48;
    rvtest::AviSpec coded;  // 64 x 48 too, but of another pixel format
    coded.encoder = "mpeg4";
    coded.frames = 4;
    std::string error;
    const auto codedFile = dir.path() / "coded.avi";
    const bool withCoded = rvtest::aviEncoderAvailable("mpeg4");
    if (withCoded) { ASSERT_TRUE(rvtest::writeNumberedAvi(codedFile, coded, &error)) << error; }
    const auto smallFile = dir.write("small.avi", rvtest::rawNumberedAvi(small));
    const auto largeFile = dir.write("large.avi", rvtest::rawNumberedAvi(large));

    const struct {
        std::filesystem::path file;
        int width, height;
        bool exact;
    } order[] = {{largeFile, 64, 48, true}, {smallFile, 30, 20, true}, {codedFile, 64, 48, false},
                 {largeFile, 64, 48, true}, {codedFile, 64, 48, false}, {smallFile, 30, 20, true},
                 {largeFile, 64, 48, true}};
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : order) {
            if (!c.exact && !withCoded) continue;
            SCOPED_TRACE(c.file.filename().string());
            auto stream = AviStream::openFromFile(c.file, AviStreamType::Video, 0);
            ASSERT_TRUE(stream);
            auto decoder = AviFrameDecoder::open(*stream, /*readAhead=*/pass == 1);
            ASSERT_TRUE(decoder);
            for (int k : {0, 3, 1}) {
                const uint8_t* dib = decoder->getFrame(k);
                ASSERT_TRUE(dib) << k;
                if (c.exact) expectExactFrame(dib, decoder->frameBytes(), k, c.width, c.height);
                QImage picture(c.width, c.height, QImage::Format_RGB32);
                ASSERT_TRUE(decoder->convertTo(picture.bits(), picture.bytesPerLine(), rv::AviPixels::Bgra32));
                EXPECT_EQ(rvtest::frameNumberOf(picture), k);
            }
        }
    }
}

// A video whose pictures change size mid-stream (a second encoder took over at
// frame 6) gives every picture at its own size, in both layouts, in order and
// after jumps back and forth across the change.
TEST(AviFrames, PicturesThatChangeSizeMidStreamComeAtTheirOwnSize) {
    rvtest::TempDir dir;
    for (const char* encoder : {"mjpeg", "mpeg4"}) {
        if (!rvtest::aviEncoderAvailable(encoder)) continue;
        SCOPED_TRACE(encoder);
        rvtest::AviSpec shape;
        shape.encoder = encoder;
        shape.width = 40;
        shape.height = 30;
        shape.frames = 12;
        shape.gop = 3;
        shape.resize.from = 6;
        shape.resize.width = 72;
        shape.resize.height = 20;
        const auto file = dir.path() / (std::string(encoder) + ".avi");
        std::string error;
        ASSERT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << error;
        for (bool readAhead : {false, true}) {
            SCOPED_TRACE(readAhead ? "read ahead" : "no read-ahead");
            auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0);
            ASSERT_TRUE(stream);
            auto decoder = AviFrameDecoder::open(*stream, readAhead);
            ASSERT_TRUE(decoder);
            for (int k : {0, 1, 7, 2, 6, 5, 11, 0, 8, 3}) {
                const int w = k < 6 ? 40 : 72, h = k < 6 ? 30 : 20;
                ASSERT_TRUE(decoder->decode(k)) << k;
                ASSERT_EQ(decoder->pictureWidth(), w) << k;
                ASSERT_EQ(decoder->pictureHeight(), h) << k;
                for (auto [format, pixels] : {std::pair{QImage::Format_RGB32, rv::AviPixels::Bgra32},
                                              std::pair{QImage::Format_BGR888, rv::AviPixels::Bgr24}}) {
                    QImage picture(w, h, format);
                    ASSERT_TRUE(decoder->convertTo(picture.bits(), picture.bytesPerLine(), pixels)) << k;
                    EXPECT_EQ(rvtest::frameNumberOf(picture), k);
                }
            }
        }
    }
}

// A text tag after the frames that claims far more bytes than the file has (about
// 1.8 GiB, in a list that claims 2 GiB) is not read, and the video plays as
// without it.
TEST(AviFrames, ATagClaimingMoreThanTheFileIsSkipped) {
    rvtest::TempDir dir;
    rvtest::RawAviSpec raw;
    raw.frames = 4;
    std::string bytes = rvtest::rawNumberedAvi(raw);
    const uint32_t claimed = 0x70000000;
    std::string info = "LIST";
    const uint32_t listSize = 0x7FFFFFF0;
    info.append(reinterpret_cast<const char*>(&listSize), 4);
    info += "INFOISFT";
    info.append(reinterpret_cast<const char*>(&claimed), 4);
    info += std::string(16, 'x');
    bytes += info;
    const uint32_t riffSize = uint32_t(bytes.size() - 8);
    std::memcpy(&bytes[4], &riffSize, 4);
    auto stream = AviStream::openFromFile(dir.write("tagged.avi", bytes), AviStreamType::Video, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->length(), 4);
    auto decoder = AviFrameDecoder::open(*stream);
    ASSERT_TRUE(decoder);
    expectExactFrames(*decoder, {0, 3, 1}, raw.width, raw.height);
}

// A conversion writes only the rows it is given, whatever the picture's width:
// nothing before the first row or after the last, in either direction; into padded
// rows nothing outside the rows' own bytes.
TEST(AviFrames, ConversionsStayInsideTheirRows) {
    rvtest::TempDir dir;
    rvtest::AviSpec coded;
    coded.encoder = "mpeg4";
    coded.width = 40;  // no multiple of 16
    coded.height = 6;
    coded.frames = 2;
    rvtest::RawAviSpec raw;
    raw.width = 5;
    raw.height = 3;
    raw.frames = 2;
    rvtest::RawAviSpec wide = raw;  // 24-bit rows copied in blocks that run furthest past a row
    wide.width = 18;
    std::vector<std::filesystem::path> files{dir.write("raw.avi", rvtest::rawNumberedAvi(raw)),
                                             dir.write("wide.avi", rvtest::rawNumberedAvi(wide))};
    std::string error;
    if (rvtest::aviEncoderAvailable("mpeg4")) {
        ASSERT_TRUE(rvtest::writeNumberedAvi(dir.path() / "coded.avi", coded, &error)) << error;
        files.push_back(dir.path() / "coded.avi");
    }
    constexpr size_t kGuard = 256;
    for (const auto& file : files) {
        auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0);
        ASSERT_TRUE(stream);
        auto decoder = AviFrameDecoder::open(*stream);
        ASSERT_TRUE(decoder && decoder->decode(1));
        const int w = decoder->pictureWidth(), h = decoder->pictureHeight();
        for (const auto pixels : {rv::AviPixels::Bgra32, rv::AviPixels::Bgr24}) {
            for (const bool bottomUp : {false, true}) {
                SCOPED_TRACE(file.filename().string() + (bottomUp ? " bottom-up" : " top-down"));
                const ptrdiff_t row = ptrdiff_t(w) * (pixels == rv::AviPixels::Bgra32 ? 4 : 3);
                std::vector<uint8_t> memory(kGuard + size_t(row * h) + kGuard, 0xA5);
                uint8_t* first = memory.data() + kGuard;
                uint8_t* top = bottomUp ? first + row * (h - 1) : first;
                ASSERT_TRUE(decoder->convertTo(top, bottomUp ? -row : row, pixels));
                size_t touched = 0;
                for (size_t i = 0; i < kGuard; ++i)
                    touched += (memory[i] != 0xA5) + (memory[kGuard + size_t(row * h) + i] != 0xA5);
                EXPECT_EQ(touched, 0u);

                // Padded rows: the same pixels, and nothing written outside the rows'
                // own bytes. Rows a byte too short are refused untouched.
                const ptrdiff_t stride = AviFrameDecoder::paddedStride(w, pixels);
                ASSERT_GE(stride, row);
                std::vector<uint8_t> padded(kGuard + size_t(stride * h) + kGuard, 0xA5);
                uint8_t* firstPadded = padded.data() + kGuard;
                for (const ptrdiff_t shortBy : {ptrdiff_t(1), ptrdiff_t(0)}) {
                    const ptrdiff_t length = stride - shortBy;
                    uint8_t* topPadded = bottomUp ? firstPadded + length * (h - 1) : firstPadded;
                    const bool converted = decoder->convertToPadded(topPadded, bottomUp ? -length : length, pixels);
                    if (shortBy) {
                        EXPECT_FALSE(converted);
                        EXPECT_TRUE(std::all_of(padded.begin(), padded.end(), [](uint8_t b) { return b == 0xA5; }));
                        continue;
                    }
                    ASSERT_TRUE(converted);
                    for (int y = 0; y < h; ++y)
                        EXPECT_EQ(std::memcmp(topPadded + (bottomUp ? -stride : stride) * y, top + (bottomUp ? -row : row) * y,
                                              size_t(row)),
                                  0)
                            << "row " << y;
                }
                touched = 0;
                for (size_t i = 0; i < kGuard; ++i)
                    touched += (padded[i] != 0xA5) + (padded[kGuard + size_t(stride * h) + i] != 0xA5);
                EXPECT_EQ(touched, 0u);
            }
        }
    }
}

// A stream header that claims far more frames than the file holds (a damaged
// count) takes no memory for the frames it does not hold, in a video with B-frames
// and drop frames too, whose frames are timed at open.
TEST(AviFrames, AClaimedFrameCountTakesNoMemoryBeyondTheFile) {
    if (!rvtest::aviEncoderAvailable("mpeg4")) GTEST_SKIP() << "no encoder mpeg4";
    rvtest::TempDir dir;
    rvtest::AviSpec shape;
    shape.encoder = "mpeg4";
    shape.frames = 20;
    shape.maxBFrames = 2;
    shape.closedGop = false;
    shape.dropFrames = {7};
    const auto made = dir.path() / "made.avi";
    std::string error;
    ASSERT_TRUE(rvtest::writeNumberedAvi(made, shape, &error)) << error;
    std::ifstream in(made, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t strh = bytes.find("strh");
    ASSERT_NE(strh, std::string::npos);
    const uint32_t claimed = 50'000'000;  // 200 MB of a frame table's worth
    std::memcpy(&bytes[strh + 8 + 32], &claimed, 4);  // the stream header's length
    auto stream = AviStream::openFromFile(dir.write("claims.avi", bytes), AviStreamType::Video, 0);
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->length(), int32_t(claimed));
    const size_t before = mallinfo2().hblkhd + mallinfo2().uordblks;
    auto decoder = AviFrameDecoder::open(*stream);
    ASSERT_TRUE(decoder);
    const size_t after = mallinfo2().hblkhd + mallinfo2().uordblks;
    EXPECT_LT(after, before + (size_t(16) << 20)) << "bytes taken at open";
    ASSERT_TRUE(decoder->decode(3));
    EXPECT_FALSE(decoder->decode(int32_t(claimed) - 1)) << "a frame the file does not hold";
}

TEST(AviFrames, StreamFormats) {
    rvtest::TempDir dir;
    rvtest::AviSpec shape;
    shape.width = 48;
    shape.height = 32;
    shape.frames = 5;
    shape.fps = 15;
    shape.audio = rvtest::AviSpec::Audio::Before;
    std::string error;
    const auto file = dir.path() / "av.avi";
    ASSERT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << error;

    auto video = AviStream::openFromFile(file, AviStreamType::Video, 0);
    ASSERT_TRUE(video);
    int32_t size = 0;
    EXPECT_EQ(video->readFormat(0, nullptr, &size), rv::kAviOk);
    EXPECT_EQ(size, 40);
    rv::BitmapInfoHeader bih;
    size = sizeof bih;
    ASSERT_EQ(video->readFormat(0, &bih, &size), rv::kAviOk);
    EXPECT_EQ(bih.biWidth, 48);
    EXPECT_EQ(bih.biHeight, 32);
    EXPECT_EQ(bih.biBitCount, 24);
    EXPECT_DOUBLE_EQ(video->framesPerSecond(), 15);

    auto audio = AviStream::openFromFile(file, AviStreamType::Audio, 0);
    ASSERT_TRUE(audio);
    EXPECT_DOUBLE_EQ(audio->framesPerSecond(), 22050);
    EXPECT_EQ(AviFrameDecoder::open(*audio), nullptr) << "audio has no frames";
    uint8_t wave[18] = {};
    size = 18;
    ASSERT_EQ(audio->readFormat(0, wave, &size), rv::kAviOk);
    const uint8_t pcmMono22050[18] = {1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0, 0, 0};
    EXPECT_EQ(std::memcmp(wave, pcmMono22050, 18), 0);
    uint8_t part[8] = {};
    size = 8;
    EXPECT_EQ(audio->readFormat(0, part, &size), rv::kAviErrBufferSmall);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(std::memcmp(part, pcmMono22050, 8), 0);
}

// The sound stream beside a video stream is read from the file the video stream
// has open, until a decoder takes that over; then the file is opened again. The
// file is removed after the video stream opened, so only the open one can serve.
TEST(AviFrames, StreamsBesideAVideoStream) {
    rvtest::TempDir dir;
    rvtest::AviSpec shape;
    shape.frames = 5;
    shape.audio = rvtest::AviSpec::Audio::Before;
    std::string error;
    const auto file = dir.path() / "av.avi";
    for (const bool decoderFirst : {false, true}) {
        SCOPED_TRACE(decoderFirst ? "decoder first" : "decoder after");
        ASSERT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << error;
        auto video = AviStream::openFromFile(file, AviStreamType::Video, 0);
        ASSERT_TRUE(video);
        std::unique_ptr<AviFrameDecoder> decoder;
        if (decoderFirst) decoder = AviFrameDecoder::open(*video);
        std::filesystem::remove(file);
        int32_t result = 0;
        auto audio = video->openBeside(AviStreamType::Audio, 0, &result);
        EXPECT_EQ(audio != nullptr, !decoderFirst);
        EXPECT_EQ(result, decoderFirst ? rv::kAviErrFileMissing : rv::kAviOk);
        EXPECT_EQ(video->openBeside(AviStreamType::Video, 1, &result), nullptr);
        EXPECT_EQ(result, decoderFirst ? rv::kAviErrFileMissing : rv::kAviErrNoStream);
        if (audio) {
            EXPECT_DOUBLE_EQ(audio->framesPerSecond(), 22050);
            uint8_t wave[18] = {};
            int32_t size = 18;
            ASSERT_EQ(audio->readFormat(0, wave, &size), rv::kAviOk);
            EXPECT_EQ(wave[0], 1) << "PCM";
        }
        // The first decoder reads the file as the stream opened it, gone or not.
        if (!decoderFirst) decoder = AviFrameDecoder::open(*video);
        ASSERT_TRUE(decoder);
        for (int k : {0, 4, 2}) EXPECT_TRUE(decoder->decode(k)) << k;
    }
}

TEST(AviFrames, StreamsThatAreNotThere) {
    rvtest::TempDir dir;
    rvtest::RawAviSpec audioOnly;
    audioOnly.audioOnly = true;
    const auto video = dir.write("v.avi", rvtest::rawNumberedAvi({}));
    const auto audio = dir.write("a.avi", rvtest::rawNumberedAvi(audioOnly));
    const auto fifo = dir.path() / "fifo.avi";  // nobody writes it: an open that waits would hang
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::filesystem::path file;
        AviStreamType type;
        int32_t number;
        int32_t result;
    } cases[] = {
        {dir.path() / "missing.avi", AviStreamType::Video, 0, rv::kAviErrFileMissing},
        {dir.path() / "v.avi" / "x.avi", AviStreamType::Video, 0, rv::kAviErrFileMissing},
        {dir.path(), AviStreamType::Video, 0, rv::kAviErrNotAFile},
        {fifo, AviStreamType::Video, 0, rv::kAviErrNotAFile},
        {dir.write("empty.avi", ""), AviStreamType::Video, 0, rv::kAviErrEmptyFile},
        {dir.write("junk.avi", std::string(300, 'x')), AviStreamType::Video, 0, rv::kAviErrNotAvi},
        {dir.write("wave.avi", "RIFF\x04\0\0\0WAVE"), AviStreamType::Video, 0, rv::kAviErrNotAvi},
        {audio, AviStreamType::Video, 0, rv::kAviErrNoStream},
        {video, AviStreamType::Audio, 0, rv::kAviErrNoStream},
        {video, AviStreamType::Video, 1, rv::kAviErrNoStream},
        {video, AviStreamType::Video, -1, rv::kAviErrNoStream},
    };
    for (const auto& c : cases) {
        int32_t result = 0;
        EXPECT_EQ(AviStream::openFromFile(c.file, c.type, c.number, &result), nullptr) << c.file;
        EXPECT_EQ(result, c.result) << c.file;
    }
    int32_t result = -1;
    EXPECT_NE(AviStream::openFromFile(video, AviStreamType::Video, 0, &result), nullptr);
    EXPECT_EQ(result, rv::kAviOk);
}

// A stream whose codec FFmpeg has no decoder for opens, and its decoder says so;
// a file without read permission says that (root reads it all the same).
TEST(AviFrames, WhyAStreamGivesNoFrames) {
    rvtest::TempDir dir;
    std::string raw = rvtest::rawNumberedAvi({});
    const std::size_t strf = raw.find("strf");
    ASSERT_NE(strf, std::string::npos);
    raw.replace(strf + 8 + 16, 4, "ZZZ9");  // biCompression
    const auto unknown = dir.write("unknown.avi", raw);
    int32_t result = -1;
    auto stream = AviStream::openFromFile(unknown, AviStreamType::Video, 0, &result);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(result, rv::kAviOk);
    EXPECT_EQ(AviFrameDecoder::open(*stream, false, &result), nullptr);
    EXPECT_EQ(result, rv::kAviErrNoCodec);
    EXPECT_STREQ(rv::aviResultText(result), "FFmpeg has no decoder for its codec");

    const auto good = dir.write("good.avi", rvtest::rawNumberedAvi({}));
    stream = AviStream::openFromFile(good, AviStreamType::Video, 0, &result);
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(AviFrameDecoder::open(*stream, false, &result), nullptr);
    EXPECT_EQ(result, rv::kAviOk);

    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
    std::filesystem::permissions(good, std::filesystem::perms::none);
    EXPECT_EQ(AviStream::openFromFile(good, AviStreamType::Video, 0, &result), nullptr);
    EXPECT_EQ(result, rv::kAviErrAccessDenied);
}

// A file cut short keeps the frames it holds, and the log says how many of
// its header's frames those are; an index that points past its chunks gives way
// to a walk over them when a decode finds it, which the log says once.
TEST(AviFrames, AFileCutShortOrWithALyingIndexSaysSoOnceAndKeepsItsFrames) {
    rvtest::TempDir dir;
    rvtest::RawAviSpec shape;
    shape.frames = 12;
    const std::string raw = rvtest::rawNumberedAvi(shape);
    const std::size_t chunk = 32 * 24 * 3 + 8;  // a frame's chunk, header and pixels
    const std::size_t movi = raw.find("movi");
    const std::size_t idx1 = raw.rfind("idx1");
    ASSERT_NE(movi, std::string::npos);
    ASSERT_NE(idx1, std::string::npos);
    std::string lying = raw;
    uint32_t offset;
    std::memcpy(&offset, &lying[idx1 + 8 + 8], 4);
    offset += 2;
    std::memcpy(&lying[idx1 + 8 + 8], &offset, 4);
    struct Case {
        const char* name;
        std::string bytes;
        int frames;
        std::string said;
    } cases[] = {
        {"cut short", raw.substr(0, movi + 4 + 5 * chunk + 100), 5,
         ": cut short: the file holds 5 of the 12 frames its header gives"},
        // FFmpeg takes the first entry for the first chunk, and every other one two bytes early.
        {"an index two bytes off", lying, 12,
         ": its index points at a chunk that is not there; the frames are found by walking the file's chunks instead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.write("clip.avi", c.bytes);
        rvtest::CapturedWarnings log;
        int32_t result = -1;
        auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0, &result);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->length(), 12);
        auto decoder = AviFrameDecoder::open(*stream, false, &result);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(result, rv::kAviOk);
        expectExactFrames(*decoder, {0, c.frames - 1, 3}, shape.width, shape.height);
        EXPECT_FALSE(decoder->decode(c.frames));
        EXPECT_EQ(log.texts, QStringList{QString::fromStdString("video " + file.string() + c.said)});
    }
}

// A name that looks like another protocol is still a plain file name.
TEST(AviFrames, NamesAreFilesNeverProtocols) {
    rvtest::TempDir dir;
    rvtest::ScopedCwd cwd(dir.path());
    const std::string raw = rvtest::rawNumberedAvi({});
    std::filesystem::create_directories(dir.path() / "concat:a.avi|b");
    dir.write("concat:a.avi|b/c.avi", raw);
    int32_t result = 0;
    EXPECT_NE(AviStream::openFromFile("concat:a.avi|b/c.avi", AviStreamType::Video, 0, &result), nullptr);
    EXPECT_EQ(AviStream::openFromFile("pipe:0", AviStreamType::Video, 0, &result), nullptr);
    EXPECT_EQ(result, rv::kAviErrFileMissing);
}

}  // namespace

namespace {

// A reordering stream with a frame that does not decode cannot be numbered exactly
// after it: the log says so once, however often the file is played; a whole file
// says nothing.
TEST(AviFrames, AFileThatCannotBeNumberedExactlySaysSoOnce) {
    rvtest::TempDir dir;
    rvtest::AviSpec shape;
    shape.encoder = "mpeg4";
    shape.frames = 40;
    shape.gop = 10;
    shape.maxBFrames = 2;
    shape.closedGop = false;
    shape.textured = true;
    const auto file = dir.path() / "clip.avi";
    std::string error;
    ASSERT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << error;
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    size_t at = bytes.find("movi");
    for (int k = 0; k <= 13 && at != std::string::npos; ++k) at = bytes.find("00dc", at + 4);
    ASSERT_NE(at, std::string::npos);
    uint32_t size;
    std::memcpy(&size, &bytes[at + 4], 4);
    std::fill_n(bytes.begin() + ptrdiff_t(at + 8), size, '\xFF');  // chunk 13, inside the second group

    for (const bool damaged : {false, true}) {
        const auto path = damaged ? dir.write("damaged.avi", bytes) : file;
        rvtest::CapturedWarnings log;
        auto stream = AviStream::openFromFile(path, AviStreamType::Video, 0);
        ASSERT_TRUE(stream);
        auto decoder = AviFrameDecoder::open(*stream);
        ASSERT_TRUE(decoder);
        for (int pass = 0; pass < 2; ++pass)
            for (int n : {0, 5, 12, 19, 25, 39, 8, 21}) decoder->decode(n);
        for (int n = 0; n < 40; ++n) decoder->decode(n);
        EXPECT_EQ(decoder->framesExact(), !damaged);
        EXPECT_EQ(log.texts.size(), damaged ? 1 : 0) << log.texts.join("\n").toStdString();
        if (damaged && !log.texts.isEmpty()) {
            EXPECT_TRUE(log.texts.front().contains("damaged.avi"));
        }
    }
}

}  // namespace

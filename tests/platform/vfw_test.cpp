#include "platform/vfw.h"

#include <gtest/gtest.h>
extern "C" {
#include <libavformat/avformat.h>
}
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <initializer_list>
#include <thread>
#include <vector>

#include "platform/video/frame_pool.h"
#include "platform/video/file_reads.h"
#include "platform/video/frame_table.h"
#include "platform/video/picture.h"
#include "tests/support/avi_writer.h"
#include "tests/support/captured_log.h"
#include "tests/support/kept_room.h"
#include "tests/support/read_ahead_everywhere.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using rv::AviFrameDecoder;
using rv::AviStream;
using rv::AviStreamType;

// Every pixel of the DIB against the picture the writer painted: rows bottom-up,
// padded to 4 bytes, BGR order.
void expectExactFrame(const uint8_t* dib, size_t bytes, int k, int w, int h) {
    rv::BitmapInfoHeader bih;
    ASSERT_GE(bytes, sizeof bih);
    std::memcpy(&bih, dib, sizeof bih);
    const int row = (w * 3 + 3) / 4 * 4;
    EXPECT_EQ(bih.biSize, 40u);
    EXPECT_EQ(bih.biWidth, w);
    EXPECT_EQ(bih.biHeight, h);
    EXPECT_EQ(bih.biPlanes, 1);
    EXPECT_EQ(bih.biBitCount, 24);
    EXPECT_EQ(bih.biCompression, 0u);
    EXPECT_EQ(bih.biSizeImage, uint32_t(row * h));
    EXPECT_EQ(bih.biClrUsed, 0u);
    ASSERT_EQ(bytes, size_t(40 + row * h));
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = dib + 40 + (h - 1 - y) * row;
        for (int x = 0; x < w; ++x) {
            uint8_t rgb[3];
            rvtest::numberedPixel(k, x, y, w, h, rgb);
            wrong += p[3 * x] != rgb[2] || p[3 * x + 1] != rgb[1] || p[3 * x + 2] != rgb[0];
        }
    }
    EXPECT_EQ(wrong, 0) << "frame " << k;
}

// Asks the decoder for each of `frames` in turn; every one must be the exact
// picture of its number.
void expectExactFrames(AviFrameDecoder& decoder, std::initializer_list<int> frames, int w, int h) {
    for (int k : frames) {
        const uint8_t* dib = decoder.getFrame(k);
        ASSERT_TRUE(dib) << k;
        expectExactFrame(dib, decoder.frameBytes(), k, w, h);
    }
}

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

// Every frame of a file as a straight play of the frame decoder gives it, as DIBs.
std::vector<std::vector<uint8_t>> straightPlay(const AviStream& stream) {
    std::vector<std::vector<uint8_t>> dibs;
    auto decoder = AviFrameDecoder::open(stream);
    if (!decoder) return dibs;
    for (int n = 0; n < stream.length(); ++n) {
        const uint8_t* dib = decoder->getFrame(n);
        dibs.emplace_back(dib, dib ? dib + decoder->frameBytes() : dib);
    }
    return dibs;
}

// Asks for frame n and compares it with the straight play's picture of it.
void expectStraightFrame(AviFrameDecoder& decoder, const std::vector<std::vector<uint8_t>>& straight, int n,
                         int after) {
    const uint8_t* dib = decoder.getFrame(n);
    ASSERT_TRUE(dib) << "frame " << n << " after " << after;
    const std::vector<uint8_t> got(dib, dib + decoder.frameBytes());
    EXPECT_TRUE(got == straight[size_t(n)]) << "frame " << n << " after " << after << " is not the straight play's";
}

// A file written by the encoders, opened, and its straight play.
struct PlayedFile {
    rvtest::TempDir dir;
    std::filesystem::path file;
    std::unique_ptr<AviStream> stream;
    std::vector<std::vector<uint8_t>> straight;
};
testing::AssertionResult writeAndPlay(const rvtest::AviSpec& shape, PlayedFile& out) {
    out.file = out.dir.path() / "clip.avi";
    std::string error;
    if (!rvtest::writeNumberedAvi(out.file, shape, &error)) return testing::AssertionFailure() << error;
    out.stream = AviStream::openFromFile(out.file, AviStreamType::Video, 0);
    if (!out.stream) return testing::AssertionFailure() << "the stream does not open";
    out.straight = straightPlay(*out.stream);
    if (int(out.straight.size()) != shape.frames) return testing::AssertionFailure() << "the straight play is short";
    return testing::AssertionSuccess();
}

rvtest::AviSpec groupsOf(const char* encoder, int gop, int frames, int bFrames, bool closedGop) {
    rvtest::AviSpec shape;
    shape.encoder = encoder;
    shape.frames = frames;
    shape.gop = gop;
    shape.maxBFrames = bFrames;
    shape.closedGop = closedGop;
    shape.textured = true;
    return shape;
}

// A jump into a group that needs nothing before it (an IDR picture, a closed
// group, an I-VOP that no B-VOP follows, an intra-only codec) decodes from that
// group's own key; one into an H.264 open group or a recovery point from the key
// before, as ever. In an MPEG-4 open group only the leading B-frames need the
// group before: a jump past them decodes from the group's own key. Either way
// the picture is the straight play's, the first jump and the jumps after it.
struct JumpCostCase {
    const char* name;
    rvtest::AviSpec shape;
    bool fromOwnKey;
    bool pastLeadingFromOwnKey = false;  // frames after the leading pictures only
};
void PrintTo(const JumpCostCase& c, std::ostream* os) { *os << c.name; }

class AviJumpCost : public testing::TestWithParam<JumpCostCase> {};

// The frames whose chunks the file's index flags as key frames.
std::vector<int> indexKeys(const std::filesystem::path& file) {
    std::vector<int> keys;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return keys;
    AVPacket* pkt = av_packet_alloc();
    for (int n = 0; pkt && av_read_frame(fmt, pkt) >= 0; av_packet_unref(pkt)) {
        if (fmt->streams[pkt->stream_index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (pkt->flags & AV_PKT_FLAG_KEY) keys.push_back(n);
        ++n;
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return keys;
}

TEST_P(AviJumpCost, AJumpDecodesFromTheKeyItsGroupNeeds) {
    const JumpCostCase& c = GetParam();
    if (!rvtest::aviEncoderAvailable(c.shape.encoder)) GTEST_SKIP() << "no encoder " << c.shape.encoder;
    PlayedFile played;
    ASSERT_TRUE(writeAndPlay(c.shape, played));
    const auto& [dir, file, stream, straight] = played;
    const bool intra = c.shape.encoder == std::string("mjpeg");
    const std::vector<int> keys = intra ? std::vector<int>{0, 20, 40, 60} : indexKeys(file);
    ASSERT_GE(keys.size(), 4u);

    // The first jump of a decoder into a group, at its key and six frames in; one
    // decoder then jumps into every group in turn, forwards and backwards.
    auto expectCost = [&](AviFrameDecoder& decoder, int n, size_t k, int previous) {
        SCOPED_TRACE(testing::Message() << "frame " << n << " after " << previous << ", key " << keys[k]);
        const int64_t before = decoder.chunksDecoded();
        expectStraightFrame(decoder, straight, n, previous);
        const int64_t cost = decoder.chunksDecoded() - before;
        const int fromKey = n - keys[k] + 1;
        if (c.fromOwnKey || (c.pastLeadingFromOwnKey && n - keys[k] >= 5)) {
            // The chunks from the key to n, and those the decoder takes in while
            // it holds pictures back.
            EXPECT_GE(cost, intra ? 1 : fromKey);
            EXPECT_LE(cost, fromKey + 6);
        } else {
            EXPECT_GE(cost, n - keys[k - 1] + 1) << "the group before was not decoded";
        }
    };
    auto groupLength = [&](size_t k) { return (k + 1 < keys.size() ? keys[k + 1] : c.shape.frames) - keys[k]; };
    for (size_t k = 1; k < keys.size(); ++k) {
        if (groupLength(k) < 8) continue;
        for (const int in : {0, 5}) {
            auto decoder = AviFrameDecoder::open(*stream);
            ASSERT_TRUE(decoder);
            expectCost(*decoder, keys[k] + in, k, -1);
        }
    }
    auto decoder = AviFrameDecoder::open(*stream);
    ASSERT_TRUE(decoder);
    int previous = -1;
    for (const size_t k : {size_t(3), size_t(1)}) {
        if (groupLength(k) < 8) continue;
        expectCost(*decoder, keys[k] + 5, k, previous);
        previous = keys[k] + 5;
    }
    EXPECT_TRUE(decoder->framesExact());
}

INSTANTIATE_TEST_SUITE_P(
    , AviJumpCost,
    testing::Values(JumpCostCase{"H264Idr", groupsOf("libx264", 20, 80, 3, true), true},
                    JumpCostCase{"H264IdrNoBFrames", groupsOf("libx264", 20, 80, 0, true), true},
                    JumpCostCase{"Mpeg4ClosedGroups", groupsOf("mpeg4", 20, 80, 2, true), true},
                    JumpCostCase{"Mpeg4NoBFrames", groupsOf("mpeg4", 20, 80, 0, true), true},
                    JumpCostCase{"XvidClosedGroups", groupsOf("libxvid", 20, 80, 0, true), true},
                    JumpCostCase{"Mjpeg", groupsOf("mjpeg", 20, 80, 0, true), true},
                    JumpCostCase{"H264OpenGroups", groupsOf("libx264", 20, 80, 3, false), false},
                    JumpCostCase{"Mpeg4OpenGroups", groupsOf("mpeg4", 20, 80, 2, false), false, true},
                    JumpCostCase{"H264RecoveryPoints",
                                 [] {
                                     rvtest::AviSpec shape = groupsOf("libx264", 20, 80, 2, true);
                                     shape.x264Params = "intra-refresh=1";
                                     return shape;
                                 }(),
                                 false}),
    [](const testing::TestParamInfo<JumpCostCase>& i) { return std::string(i.param.name); });

// A run that decodes many pictures to reach its frame (a far jump into a long
// group) runs on the decoder's own threads; its pictures, those of the straight
// play on from there and of the jumps back are the straight play's.
TEST(AviLongRuns, FromAKeyGiveTheStraightPlaysPictures) {
    struct Case {
        const char* name;
        rvtest::AviSpec shape;
    };
    for (const Case& c : {Case{"H264", groupsOf("libx264", 100, 160, 3, true)},
                          Case{"H264OpenGroups", groupsOf("libx264", 100, 160, 3, false)},
                          Case{"Mpeg4", groupsOf("mpeg4", 100, 160, 2, false)}}) {
        SCOPED_TRACE(c.name);
        if (!rvtest::aviEncoderAvailable(c.shape.encoder)) continue;
        PlayedFile played;
        ASSERT_TRUE(writeAndPlay(c.shape, played));
        const auto& [dir, file, stream, straight] = played;
        for (const bool readAhead : {false, true}) {
            auto decoder = AviFrameDecoder::open(*stream, readAhead);
            ASSERT_TRUE(decoder);
            std::vector<int> order = {90, 155, 60};
            for (int n = 91; n < 130; ++n) order.push_back(n);
            for (int n = 140; n >= 85; --n) order.push_back(n);
            int previous = -1;
            for (const int n : order) {
                expectStraightFrame(*decoder, straight, n, previous);
                previous = n;
            }
            EXPECT_TRUE(decoder->framesExact());
        }
    }
}

// The pictures just passed are kept by their bytes: with room for a few, the
// newest few are kept, and backing up shows them without decoding again.
TEST(AviKeptPictures, TheNewestPicturesKeptFitTheirRoom) {
    rvtest::TempDir dir;
    rvtest::RawAviSpec raw;
    raw.frames = 30;
    auto stream = AviStream::openFromFile(dir.write("raw.avi", rvtest::rawNumberedAvi(raw)), AviStreamType::Video, 0);
    ASSERT_TRUE(stream);
    auto decoder = AviFrameDecoder::open(*stream);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->getFrame(0));
    const size_t picture = decoder->keptBytes();
    ASSERT_GT(picture, size_t(raw.width * raw.height * 3 - 1));
    rvtest::KeptRoom room(5 * picture + picture / 2);
    for (int n = 1; n < 20; ++n) ASSERT_TRUE(decoder->getFrame(n));
    EXPECT_LE(decoder->keptBytes(), 5 * picture + picture / 2);
    for (int n = 0; n < 20; ++n) EXPECT_EQ(decoder->keeps(n), n >= 15) << n;
    // Backing up: the kept ones come without a decode, the next one with one.
    const int64_t decoded = decoder->chunksDecoded();
    expectExactFrames(*decoder, {18, 17, 16, 15}, raw.width, raw.height);
    EXPECT_EQ(decoder->chunksDecoded(), decoded);
    expectExactFrames(*decoder, {14}, raw.width, raw.height);
    EXPECT_GT(decoder->chunksDecoded(), decoded);
    rv::setKeptPictureBytes(0);
    ASSERT_TRUE(decoder->getFrame(3));
    EXPECT_EQ(decoder->keptBytes(), 0u) << "no room, nothing kept";
}

// The pictures every decoder of one video takes from its pool lie as FFmpeg's own
// frame pool lays them out for the codec (the same rows, at least as much memory
// a plane), a picture let go lends its memory to the next, and one taken before
// the pictures changed size stays whole. Paletted pictures get FFmpeg's own.
TEST(AviFramePool, PicturesLieAsFFmpegLaysThemOutAndTheirMemoryComesBack) {
    struct Case {
        const char* name;
        AVCodecID codec;
        AVPixelFormat format;
        int width, height;
    };
    for (const Case& c : {Case{"Mpeg4", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 320, 240},
                          Case{"H264At720p", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 1280, 720},
                          Case{"MjpegOddSize", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ422P, 61, 47},
                          Case{"RawBgr24", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24, 63, 5},
                          Case{"RawPal8", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_PAL8, 64, 48}}) {
        SCOPED_TRACE(c.name);
        const AVCodec* codec = avcodec_find_decoder(c.codec);
        ASSERT_TRUE(codec);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ASSERT_TRUE(ctx);
        ctx->width = c.width;
        ctx->height = c.height;
        ctx->pix_fmt = c.format;
        ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
        ctx->pix_fmt = c.format;  // as a decoder sets it from its first picture
        auto frameOf = [&](int width, int height) {
            rv::avi::FramePtr f = rv::avi::newFrame();
            f->format = c.format;
            f->width = width;
            f->height = height;
            return f;
        };
        rv::avi::FramePtr theirs = frameOf(c.width, c.height), ours = frameOf(c.width, c.height);
        ASSERT_EQ(avcodec_default_get_buffer2(ctx, theirs.get(), 0), 0);
        {
            rv::avi::FramePool pool;
            ASSERT_EQ(pool.get(ctx, ours.get(), 0), 0);
            for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
                EXPECT_EQ(ours->linesize[i], theirs->linesize[i]) << "plane " << i;
                EXPECT_EQ(ours->buf[i] != nullptr, theirs->buf[i] != nullptr) << "plane " << i;
                if (ours->buf[i] && theirs->buf[i]) EXPECT_GE(ours->buf[i]->size, theirs->buf[i]->size) << "plane " << i;
            }
            ASSERT_EQ(ours->extended_data, ours->data);
            if (c.format != AV_PIX_FMT_PAL8) {
                const uint8_t* first = ours->data[0];
                rv::avi::FramePtr held = frameOf(c.width, c.height);
                ASSERT_EQ(pool.get(ctx, held.get(), 0), 0);
                EXPECT_NE(held->data[0], first) << "two pictures out share memory";
                ours.reset();
                ours = frameOf(c.width, c.height);
                ASSERT_EQ(pool.get(ctx, ours.get(), 0), 0);
                EXPECT_EQ(ours->data[0], first) << "the memory let go did not come back";
                // Another size: new planes; the picture out keeps its own.
                rv::avi::FramePtr larger = frameOf(c.width * 2, c.height * 2);
                ASSERT_EQ(pool.get(ctx, larger.get(), 0), 0);
                EXPECT_GT(larger->buf[0]->size, held->buf[0]->size);
                std::memset(held->data[0], 0x5a, size_t(held->buf[0]->size));
            }
        }
        // The pool is gone; its pictures out are still whole.
        if (ours->buf[0]) std::memset(ours->data[0], 0xa5, size_t(ours->buf[0]->size));
        avcodec_free_context(&ctx);
    }
}

// A far jump keeps only the last second (30 frames) of the pictures it passed on
// its way from the key: keeping its whole way cost each jump some twenty
// megabytes of writes out of the cache. A train backing up step by step keeps
// all that its runs pass, since it shows them next; a jump back is no step.
TEST(AviKeptPictures, AFarJumpKeepsTheLastSecondItPassedAndBackingUpKeepsAll) {
    PlayedFile played;
    ASSERT_TRUE(writeAndPlay(groupsOf("mpeg4", 100, 200, 0, true), played));
    const auto& [dir, file, stream, straight] = played;
    rvtest::KeptRoom room(size_t(256) << 20);

    auto decoder = AviFrameDecoder::open(*stream);
    ASSERT_TRUE(decoder);
    expectStraightFrame(*decoder, straight, 90, -1);
    for (int n = 0; n < 90; ++n) EXPECT_EQ(decoder->keeps(n), n >= 60) << "after the jump to 90: " << n;
    int64_t decoded = decoder->chunksDecoded();
    for (int n = 89; n >= 60; --n) expectStraightFrame(*decoder, straight, n, n + 1);
    EXPECT_EQ(decoder->chunksDecoded(), decoded) << "the last second before 90 is kept";
    // One step further back decodes from the key again, and keeps all it passes.
    expectStraightFrame(*decoder, straight, 59, 60);
    EXPECT_GT(decoder->chunksDecoded(), decoded);
    for (int n = 0; n < 59; ++n) EXPECT_TRUE(decoder->keeps(n)) << "backing up to 59: " << n;
    decoded = decoder->chunksDecoded();
    for (int n = 58; n >= 0; --n) expectStraightFrame(*decoder, straight, n, n + 1);
    EXPECT_EQ(decoder->chunksDecoded(), decoded);

    // A jump back from the next group to 95 keeps the second before 95 only.
    decoder = AviFrameDecoder::open(*stream);
    ASSERT_TRUE(decoder);
    expectStraightFrame(*decoder, straight, 190, -1);
    expectStraightFrame(*decoder, straight, 95, 190);
    for (int n = 0; n < 95; ++n) EXPECT_EQ(decoder->keeps(n), n >= 65) << "after the jump back to 95: " << n;
}

// Backing up frame by frame over several groups, as a train backing in does, gives
// every frame the straight play's picture; while the caller shows the pictures just
// passed, the worker decodes the window before them, so that those frames show
// even when the file's chunks have gone meanwhile.
TEST(AviReadAheadThread, DecodesTheWindowBeforeTheKeptPicturesWhileTheCallerBacksUp) {
    struct Case {
        const char* name;
        rvtest::AviSpec shape;
    };
    for (const Case& c : {Case{"H264", groupsOf("libx264", 10, 70, 3, true)},
                          Case{"H264OpenGroups", groupsOf("libx264", 10, 70, 3, false)},
                          Case{"Mpeg4OpenGroups", groupsOf("mpeg4", 10, 70, 2, false)},
                          Case{"Mjpeg", groupsOf("mjpeg", 1, 70, 0, true)}}) {
        SCOPED_TRACE(c.name);
        if (!rvtest::aviEncoderAvailable(c.shape.encoder)) continue;
        PlayedFile played;
        ASSERT_TRUE(writeAndPlay(c.shape, played));
        const auto& [dir, file, stream, straight] = played;
        // Room for 40 pictures: each window before is smaller than the file.
        const size_t picture = rvtest::keptBytesOfAPicture(file);
        ASSERT_GT(picture, 0u);
        rvtest::KeptRoom room(40 * picture + picture / 2);
        {
            auto decoder = AviFrameDecoder::open(*stream, /*readAhead=*/true);
            ASSERT_TRUE(decoder);
            for (int n = 0; n < 70; ++n) expectStraightFrame(*decoder, straight, n, n - 1);
            for (int n = 68; n >= 0; --n) expectStraightFrame(*decoder, straight, n, n + 1);
        }
        // A jump to the end and a step back; once the worker has decoded the
        // frames before those the jump passed, they show from what it kept.
        auto decoder = AviFrameDecoder::open(*stream, /*readAhead=*/true);
        ASSERT_TRUE(decoder);
        expectStraightFrame(*decoder, straight, 69, -1);
        expectStraightFrame(*decoder, straight, 68, 69);
        ASSERT_TRUE(rvtest::waitUntil([&] {
            for (int n = 40; n < 68; ++n)
                if (!decoder->keeps(n)) return false;
            return true;
        })) << "the window before";
        ASSERT_GT(rvtest::wipeVideoChunks(file), 60);
        for (int n = 67; n >= 40; --n) expectStraightFrame(*decoder, straight, n, n + 1);
    }
}

}  // namespace

namespace {

// Threads of this process that run a decoder's read-ahead, found by their name.
int readAheadThreads() {
    int n = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "avi read-ahead";
    }
    return n;
}

// Polls until exactly `n` such threads are left; false when that takes longer
// than 30 s.
bool readAheadThreadsComeTo(int n) {
    for (int i = 0; i < 3000; ++i) {
        if (readAheadThreads() == n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// What an open reads before the first picture: the headers, the index and the
// first chunks, never anything that grows with the file beyond the index. The same
// content at two lengths reads the same but for the longer index (16 bytes a
// frame, read in the demuxer's blocks); without an index, but for the header of
// each chunk (12 bytes at the most, one read each).
struct OpenReadCase {
    const char* name;
    std::function<bool(const std::filesystem::path&, int frames, std::string* error)> write;
    const char* encoder;
    bool indexed = true;
};

TEST(AviFrames, AnOpenReadsTheIndexAndNothingMoreThatGrowsWithTheFile) {
    auto numbered = [](const char* encoder, int bFrames, bool noIndex = false) {
        return [=](const std::filesystem::path& path, int frames, std::string* error) {
            rvtest::AviSpec shape;
            shape.noIndex = noIndex;
            shape.encoder = encoder;
            shape.frames = frames;
            shape.gop = 10;
            shape.maxBFrames = bFrames;
            shape.closedGop = false;
            shape.textured = true;
            return rvtest::writeNumberedAvi(path, shape, error);
        };
    };
    auto packedChunks = [](const std::filesystem::path& path, int frames, std::string* error) {
        rvtest::Mpeg4ChunksSpec shape;
        shape.frames = frames;
        shape.maxBFrames = 2;
        return rvtest::writeMpeg4ChunksAvi(path, shape, error);
    };
    auto notCoded = [](const std::filesystem::path& path, int frames, std::string* error) {
        rvtest::Mpeg4ChunksSpec shape;
        shape.frames = frames;
        for (int k = 3; k < frames; k += 7) shape.notCoded.push_back(k);
        return rvtest::writeMpeg4ChunksAvi(path, shape, error);
    };
    const OpenReadCase cases[] = {
        {"MPEG-4 with B-frames", numbered("mpeg4", 2), "mpeg4"},
        {"XviD, B-frames packed", numbered("libxvid", 2), "libxvid"},
        {"MPEG-4, B-frames packed by hand", packedChunks, "mpeg4"},
        {"MPEG-4 with not-coded frames", notCoded, "mpeg4"},
        {"H.264 with B-frames", numbered("libx264", 3), "libx264"},
        {"MJPEG", numbered("mjpeg", 0), "mjpeg"},
        {"MPEG-4 without an index", numbered("mpeg4", 2, true), "mpeg4", false},
        {"XviD without an index", numbered("libxvid", 2, true), "libxvid", false},
        {"H.264 without an index", numbered("libx264", 3, true), "libx264", false},
        {"MPEG-2 without an index", numbered("mpeg2video", 2, true), "mpeg2video", false},
    };
    constexpr int kShort = 100, kLong = 700;
    for (const OpenReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!rvtest::aviEncoderAvailable(c.encoder)) continue;
        rvtest::TempDir dir;
        rv::avi::FileReads reads[2];
        for (int i = 0; i < 2; ++i) {
            const auto file = dir.path() / (i ? "long.avi" : "short.avi");
            std::string error;
            ASSERT_TRUE(c.write(file, i ? kLong : kShort, &error)) << error;
            const rv::avi::FileReads before = rv::avi::fileReads();
            auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0);
            ASSERT_TRUE(stream);
            auto decoder = AviFrameDecoder::open(*stream);
            ASSERT_TRUE(decoder);
            ASSERT_TRUE(decoder->getFrame(0));
            const rv::avi::FileReads after = rv::avi::fileReads();
            reads[i] = {after.calls - before.calls, after.bytes - before.bytes};
        }
        const int64_t more = kLong - kShort;
        const int64_t growth = c.indexed ? more * 16 : more * 12;
        EXPECT_LE(reads[1].bytes - reads[0].bytes, growth + 3 * 32768)
            << reads[0].bytes << " bytes read for " << kShort << " frames, " << reads[1].bytes << " for " << kLong;
        EXPECT_LE(reads[1].calls - reads[0].calls, (c.indexed ? growth / 32768 : more) + 4)
            << reads[0].calls << " reads for " << kShort << " frames, " << reads[1].calls << " for " << kLong;
    }
}

// A run reads the small chunks it feeds the decoder many at a time, as FFmpeg's
// own reader does, and not with a read each: a straight play of 200 chunks of a
// few hundred bytes takes a few dozen reads. What a run reads is the file as it
// is when the run starts.
TEST(AviFrames, ARunReadsItsSmallChunksManyAtATime) {
    PlayedFile played;
    ASSERT_TRUE(writeAndPlay(groupsOf("mpeg4", 100, 200, 0, true), played));
    const auto& [dir, file, stream, straight] = played;
    rvtest::KeptRoom room(0);  // every frame comes from the file
    auto decoder = AviFrameDecoder::open(*stream);
    ASSERT_TRUE(decoder);
    expectStraightFrame(*decoder, straight, 0, -1);
    const rv::avi::FileReads before = rv::avi::fileReads();
    for (int n = 1; n < 200; ++n) expectStraightFrame(*decoder, straight, n, n - 1);
    EXPECT_LE(rv::avi::fileReads().calls - before.calls, 200 / 4);
    ASSERT_GT(rvtest::wipeVideoChunks(file), 150);
    const uint8_t* dib = decoder->getFrame(150);
    EXPECT_FALSE(dib && std::vector<uint8_t>(dib, dib + decoder->frameBytes()) == straight[150])
        << "frame 150 decoded from the chunks as they were before they were wiped";
}

// Parked read-ahead threads stay for as long as this lives (however slowly the
// test runs), and end after `ms` once it is gone.
struct ParkedThreadsHeld {
    std::chrono::milliseconds before = rv::setReadAheadParkTime(std::chrono::hours(1));
    ~ParkedThreadsHeld() { rv::setReadAheadParkTime(before); }
    void release(std::chrono::milliseconds ms) { rv::setReadAheadParkTime(ms); }
};

// A closing decoder parks its read-ahead thread for the next decoder; decoders
// open at the same time have a thread each; parked threads end by themselves.
// Every frame stays exact on a thread that served another decoder before.
TEST(AviReadAheadThread, ThreadsAreParkedForTheNextDecoderAndEndWhenUnused) {
    rvtest::TempDir dir;
    rvtest::RawAviSpec raw;
    const auto file = dir.write("raw.avi", rvtest::rawNumberedAvi(raw));
    auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0);
    ASSERT_TRUE(stream);
    auto play = [&](AviFrameDecoder& decoder, int k) {
        const uint8_t* dib = decoder.getFrame(k);
        ASSERT_TRUE(dib) << k;
        expectExactFrame(dib, decoder.frameBytes(), k, raw.width, raw.height);
    };
    ASSERT_TRUE(readAheadThreadsComeTo(0)) << "threads of earlier decoders";
    ParkedThreadsHeld held;

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto decoder = AviFrameDecoder::open(*stream, /*readAhead=*/true);
        ASSERT_TRUE(decoder);
        for (int k : {0, 1, 2, 3, 9, 10, 4, 11}) play(*decoder, k);
        EXPECT_EQ(readAheadThreads(), 1);
    }
    EXPECT_EQ(readAheadThreads(), 1) << "parked";
    {
        auto first = AviFrameDecoder::open(*stream, true);
        auto second = AviFrameDecoder::open(*stream, true);
        ASSERT_TRUE(first && second);
        for (int k = 0; k < raw.frames; ++k) {
            play(*first, k);
            play(*second, raw.frames - 1 - k);
        }
        EXPECT_EQ(readAheadThreads(), 2);
    }
    EXPECT_EQ(readAheadThreads(), 2) << "both parked";
    held.release(std::chrono::milliseconds(20));
    EXPECT_TRUE(readAheadThreadsComeTo(0)) << "parked threads end";
    auto later = AviFrameDecoder::open(*stream, true);
    ASSERT_TRUE(later);
    for (int k : {5, 6, 0}) play(*later, k);
    EXPECT_EQ(readAheadThreads(), 1) << "a new thread";
}

// Videos of fewer pixels than 640 x 480 decode on the caller's thread even when
// the caller asks for read-ahead; from that size on a worker reads ahead.
TEST(AviReadAheadThread, SmallVideosDecodeOnTheCallersThread) {
    struct Least {
        int64_t before = rv::setReadAheadLeastPixels(int64_t(640) * 480);
        ~Least() { rv::setReadAheadLeastPixels(before); }
    } least;
    rvtest::TempDir dir;
    ASSERT_TRUE(readAheadThreadsComeTo(0)) << "threads of earlier decoders";
    ParkedThreadsHeld held;
    struct Case {
        int width, height, threads;
    };
    for (const Case c : {Case{639, 480, 0}, Case{640, 479, 0}, Case{640, 480, 1}, Case{1280, 720, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        rvtest::RawAviSpec raw;
        raw.width = c.width;
        raw.height = c.height;
        raw.frames = 3;
        const auto file = dir.write("raw.avi", rvtest::rawNumberedAvi(raw));
        auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0);
        ASSERT_TRUE(stream);
        auto decoder = AviFrameDecoder::open(*stream, /*readAhead=*/true);
        ASSERT_TRUE(decoder);
        for (int k : {0, 1, 2, 0}) {
            const uint8_t* dib = decoder->getFrame(k);
            ASSERT_TRUE(dib) << k;
            expectExactFrame(dib, decoder->frameBytes(), k, raw.width, raw.height);
        }
        EXPECT_EQ(readAheadThreads(), c.threads);
    }
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// A child made by fork while a thread is parked has no such thread: it plays a
// video with read-ahead on a thread of its own and closes it.
TEST(AviForkedChild, DoesNotWaitForTheParentsParkedReadAhead) {
    if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer does not let a child of a process with threads start one";
    rvtest::TempDir dir;
    rvtest::RawAviSpec raw;
    const auto file = dir.write("raw.avi", rvtest::rawNumberedAvi(raw));
    auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0);
    ASSERT_TRUE(stream);
    ParkedThreadsHeld held;
    {
        auto decoder = AviFrameDecoder::open(*stream, /*readAhead=*/true);
        ASSERT_TRUE(decoder);
        for (int k : {0, 1, 2}) ASSERT_TRUE(decoder->decode(k)) << k;
    }
    ASSERT_GE(readAheadThreads(), 1) << "parked";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        {
            auto decoder = AviFrameDecoder::open(*stream, true);
            if (!decoder) code = 2;
            for (int k : {0, 1, 2, 3, 9, 4}) {
                if (decoder && !decoder->decode(k)) code = 3;
            }
        }  // ends the read-ahead: waits for the thread's job to return
        ::_exit(code);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 3000 && done == 0; ++i) {
        done = ::waitpid(child, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child hangs";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

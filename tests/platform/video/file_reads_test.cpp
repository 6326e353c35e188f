#include "platform/video/file_reads.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/vfw.h"
#include "tests/support/avi_checks.h"
#include "tests/support/avi_writer.h"
#include "tests/support/kept_room.h"
#include "tests/support/temp_dir.h"

namespace {

using rv::AviFrameDecoder;
using rv::AviStream;
using rv::AviStreamType;
using namespace rvtest;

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

TEST(AviFileReads, AnOpenReadsTheIndexAndNothingMoreThatGrowsWithTheFile) {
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
TEST(AviFileReads, ARunReadsItsSmallChunksManyAtATime) {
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

}  // namespace

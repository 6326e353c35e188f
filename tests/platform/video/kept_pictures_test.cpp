#include <gtest/gtest.h>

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

}  // namespace

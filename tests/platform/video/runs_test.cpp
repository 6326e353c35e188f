#include <gtest/gtest.h>
extern "C" {
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/vfw.h"
#include "tests/support/avi_checks.h"
#include "tests/support/avi_writer.h"
#include "tests/support/read_ahead_everywhere.h"

namespace {

using rv::AviFrameDecoder;
using rv::AviStream;
using rv::AviStreamType;
using namespace rvtest;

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

}  // namespace

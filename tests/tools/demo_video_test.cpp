// The demo data set's cab-ride videos, read through the AVI frame reader.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "components/QMAvi.h"
#include "tests/support/demo_data_set.h"

namespace {

using namespace rvtest::demo;

// Each route file's rows after [SpeedUnit] end with the video's frame count after the first comma,
// so a last row of "12,900" makes frames 900.
TEST(DemoDataSet, VideosHoldTheFramesTheRouteCountsWithAKeyFrameEverySecond) {
    REQUIRE_SET();
    const fs::path root = generated().root();
    for (const char* name : kRouteFiles) {
        SCOPED_TRACE(name);
        const auto lines = linesOf(root / name);
        const auto rows = listAfter(lines, "[SpeedUnit]");
        ASSERT_FALSE(rows.empty());
        const std::string& last = rows.back();
        const int frames = std::stoi(last.substr(last.find(',') + 1));
        const fs::path file = root / "movie" / (valueAfter(lines, "[DataName]") + ".avi");
        rv::TQMAvi avi;
        ASSERT_TRUE(avi.OpenFile(file));
        EXPECT_EQ(avi.GetFrameCount(), frames);
        // Decodes the first, middle and last frame, each expected at 480 by 240.
        for (int f : {0, frames / 2, frames - 1}) {
            QImage img;
            ASSERT_TRUE(avi.GetFrame(f, img)) << f;
            EXPECT_EQ(img.width(), 480);
            EXPECT_EQ(img.height(), 240);
        }
        // Key frames exactly every 30 frames, one packet per frame.
        AVFormatContext* fmt = nullptr;
        ASSERT_EQ(avformat_open_input(&fmt, file.c_str(), nullptr, nullptr), 0);
        AVPacket* pkt = av_packet_alloc();
        int n = 0;
        while (av_read_frame(fmt, pkt) >= 0) {
            // Packet n must be a key frame exactly when n is a multiple of 30, so packets 0, 30
            // and 60 are key frames and 1 to 29 are not.
            EXPECT_EQ((pkt->flags & AV_PKT_FLAG_KEY) != 0, n % 30 == 0) << "packet " << n;
            ++n;
            // The packet is released before av_read_frame fills it again.
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&fmt);
        // With one packet per frame, the packet count equals the frame count read from the route
        // file.
        EXPECT_EQ(n, frames);
    }
}

}  // namespace

// The frames a drive asks for where a decode from the key may leave out the
// pictures that nothing refers to: far jumps, a train backing up over group
// boundaries with little room for kept pictures, and plays at one to four times
// the filming speed (every k-th frame). Each frame is FFmpeg's picture of it in a
// straight decode of the file, for the codecs whose files hold such pictures
// (B-frames of XviD, MPEG-4 and MPEG-2, x264's B-pyramid) and for H.264 without
// B-frames, where there are none to leave out.
#include <gtest/gtest.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QImage>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "components/QMAvi.h"
#include "tests/support/avi_writer.h"
#include "tests/support/kept_room.h"
#include "tests/support/read_ahead_everywhere.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kFrames = 150, kGroup = 30;

struct DropCase {
    const char* name;
    rvtest::AviSpec shape;
    bool nonReferences = true;  // the file holds pictures that nothing refers to
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

rvtest::AviSpec groups(const char* encoder, int bFrames, bool closedGop, const char* x264Params = "") {
    rvtest::AviSpec shape;
    shape.encoder = encoder;
    shape.width = 96;
    shape.height = 64;
    shape.frames = kFrames;
    shape.gop = kGroup;
    shape.maxBFrames = bFrames;
    shape.closedGop = closedGop;
    shape.textured = true;
    shape.x264Params = x264Params;
    return shape;
}

// The pictures FFmpeg's decoder gives out for the whole file when it skips those
// that no other picture refers to (skip_frame AVDISCARD_NONREF).
int referencePictures(const std::filesystem::path& file) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return -1;
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[0]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fmt->streams[0]->codecpar);
    dec->thread_count = 1;
    dec->skip_frame = AVDISCARD_NONREF;
    int pictures = avcodec_open2(dec, codec, nullptr) < 0 ? -1 : 0;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (bool more = pictures == 0; more;) {
        more = av_read_frame(fmt, pkt) >= 0;
        if (!more) avcodec_send_packet(dec, nullptr);
        else if (pkt->stream_index == 0) avcodec_send_packet(dec, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(dec, frame) == 0) ++pictures;
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return pictures;
}

// One way a drive asks for frames: the frames in turn, with a short wait after
// each where `paced` (the view drawing it, while the reader may decode ahead).
struct Order {
    std::string name;
    std::vector<int> frames;
    bool paced = false;
};

std::vector<Order> orders() {
    std::vector<Order> out;
    // Far jumps into every group, at its key, just after it, at its end and in
    // its middle, forwards and backwards.
    out.push_back({"far jumps", {95, 31, 140, 2, 61, 119, 30, 89, 149, 0, 59, 75, 121, 29, 106, 60}});
    // Standing at 101, then backing up a frame at a time over two keys.
    Order back{"backing up", {101}};
    for (int n = 100; n >= 25; --n) back.frames.push_back(n);
    out.push_back(back);
    // Plays at k times the filming speed after a jump into the first group.
    for (const bool paced : {false, true})
        for (int k = 1; k <= 4; ++k) {
            Order play{std::to_string(k) + " x" + (paced ? ", paced" : ""), {}, paced};
            for (int n = 13; n < kFrames; n += k) play.frames.push_back(n);
            out.push_back(play);
        }
    return out;
}

class QMAviDrops : public testing::TestWithParam<DropCase> {};

TEST_P(QMAviDrops, EveryFrameIsFFmpegsPictureOfIt) {
    const DropCase& c = GetParam();
    if (!rvtest::aviEncoderAvailable(c.shape.encoder)) GTEST_SKIP() << "no encoder " << c.shape.encoder;
    rvtest::TempDir dir;
    const auto file = dir.path() / "clip.avi";
    std::string error;
    ASSERT_TRUE(rvtest::writeNumberedAvi(file, c.shape, &error)) << error;
    const int chunks = int(rvtest::videoChunkSizes(file).size());
    ASSERT_EQ(chunks, kFrames);
    const std::vector<int> shows = rvtest::ffmpegPicturesByTime(file, chunks);
    ASSERT_EQ(int(shows.size()), chunks);
    const std::vector<QImage> ffmpeg = rvtest::ffmpegPictures(file);
    const int references = referencePictures(file);
    if (c.nonReferences) {
        EXPECT_LT(references, kFrames * 9 / 10) << "too few pictures that nothing refers to";
    } else {
        EXPECT_EQ(references, kFrames);
    }
    // Room for a few pictures only: backing up decodes window after window.
    rvtest::KeptRoom room(6 * rvtest::keptBytesOfAPicture(file));

    for (const Order& order : orders()) {
        SCOPED_TRACE(order.name);
        rv::TQMAvi avi;
        ASSERT_TRUE(avi.OpenFile(file));
        int previous = -1, wrong = 0;
        for (const int n : order.frames) {
            QImage picture;
            ASSERT_TRUE(avi.GetFrame(n, picture)) << "frame " << n << " after " << previous;
            ASSERT_LT(size_t(shows[size_t(n)]), ffmpeg.size());
            const bool same = picture.convertToFormat(QImage::Format_RGB32) == ffmpeg[size_t(shows[size_t(n)])];
            wrong += !same;
            EXPECT_TRUE(same) << "frame " << n << " after " << previous << " shows "
                              << rvtest::frameNumberOf(picture);
            previous = n;
            if (order.paced) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(wrong, 0) << "of " << order.frames.size();
    }
}

INSTANTIATE_TEST_SUITE_P(
    , QMAviDrops,
    testing::Values(DropCase{"XvidBFrames", groups("libxvid", 2, false)},
                    DropCase{"Mpeg4BFrames", groups("mpeg4", 2, false)},
                    DropCase{"X264BPyramid", groups("libx264", 3, true, "b-pyramid=normal")},
                    DropCase{"X264BPyramidOpenGroups", groups("libx264", 3, false, "b-pyramid=normal")},
                    DropCase{"H264NoBFrames", groups("libx264", 0, true), false},
                    DropCase{"Mpeg2BFrames", groups("mpeg2video", 2, false)}),
    [](const testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

}  // namespace

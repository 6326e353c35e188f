#include "platform/video/frame_pool.h"

#include <gtest/gtest.h>
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

#include "platform/video/picture.h"

namespace {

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

}  // namespace

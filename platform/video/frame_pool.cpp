#include "platform/video/frame_pool.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace rv::avi {

namespace {

// What FFmpeg's own frame pool adds after each plane: its SIMD code may read
// a little past a plane's last row.
constexpr size_t kPlanePadding = 16 + 64 - 1;

}  // namespace

FramePool::~FramePool() { reset(); }

void FramePool::reset() {
    // Pictures still out keep their memory until they are let go.
    for (AVBufferPool*& p : planes_) av_buffer_pool_uninit(&p);
    format_ = -1;
    width_ = height_ = 0;
}

int FramePool::get(AVCodecContext* ctx, AVFrame* frame, int flags) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!desc || !(ctx->codec->capabilities & AV_CODEC_CAP_DR1) || ctx->hw_frames_ctx ||
        (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return avcodec_default_get_buffer2(ctx, frame, flags);
    return fill(ctx, frame);
}

int FramePool::fill(AVCodecContext* ctx, AVFrame* frame) {
    // Frame threads ask from their own threads.
    std::lock_guard g(m_);
    if (frame->format != format_ || frame->width != width_ || frame->height != height_) {
        reset();
        // The rows as FFmpeg lays them out for the codec: dimensions rounded up
        // to its blocks, each row's length a multiple of its alignment.
        int w = frame->width, h = frame->height;
        int align[AV_NUM_DATA_POINTERS];
        avcodec_align_dimensions2(ctx, &w, &h, align);
        const auto fmt = AVPixelFormat(frame->format);
        for (;;) {
            if (av_image_fill_linesizes(linesize_, fmt, w) < 0) return AVERROR(EINVAL);
            bool unaligned = false;
            for (int i = 0; i < 4; ++i) unaligned |= align[i] > 0 && linesize_[i] % align[i] != 0;
            if (!unaligned) break;
            w += w & ~(w - 1);
        }
        ptrdiff_t lines[4];
        for (int i = 0; i < 4; ++i) lines[i] = linesize_[i];
        size_t sizes[4];
        if (av_image_fill_plane_sizes(sizes, fmt, h, lines) < 0) return AVERROR(EINVAL);
        for (int i = 0; i < 4; ++i) {
            if (sizes[i] == 0) continue;
            planes_[i] = av_buffer_pool_init(sizes[i] + kPlanePadding, av_buffer_allocz);
            if (!planes_[i]) {
                reset();
                return AVERROR(ENOMEM);
            }
        }
        format_ = frame->format;
        width_ = frame->width;
        height_ = frame->height;
    }
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = nullptr;
        frame->linesize[i] = 0;
    }
    for (int i = 0; i < 4 && planes_[i]; ++i) {
        frame->buf[i] = av_buffer_pool_get(planes_[i]);
        if (!frame->buf[i]) {
            for (AVBufferRef*& b : frame->buf) av_buffer_unref(&b);
            return AVERROR(ENOMEM);
        }
        frame->data[i] = frame->buf[i]->data;
        frame->linesize[i] = linesize_[i];
    }
    frame->extended_data = frame->data;
    return 0;
}

}  // namespace rv::avi

/*
 * Reads the first audio stream of an AVI file through FFmpeg into 16-bit PCM, with a wave format
 * that describes it. readAviSound opens the file, picks that stream, has the demuxer drop every
 * other stream, and hands the open context to a Track. The Track reads packets in file order,
 * decodes them, and converts each frame through a resampler set up from the first decoded frame.
 * It stops at the sample limit or at the file's end, then flushes the decoder and the resampler.
 * On any fault the result is emptied and the fault is logged, so the track stays silent.
 */
#include "platform/vfw_audio.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/vfw_open.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace rv {

namespace {

// The output rate used when the input rate is outside the sound layer's
// ds::kMinFrequency..ds::kMaxFrequency range.
constexpr int kFallbackRate = 44100;
// Input beyond these is no sound track but a damaged header.
constexpr int kMaxInputRate = 768000;
constexpr int kMaxInputChannels = 64;
// The largest buffer the sound layer makes.
constexpr int64_t kMaxBytes = 0x0FFFFFFF;

// Deleters for unique_ptr. FFmpeg's free functions take a pointer to the pointer, so each one is
// given the address of its own copy.
struct Free {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// The buffer is zero-filled so the text is terminated even when av_strerror writes nothing into
// it.
std::string errorText(int code) {
    char b[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, b, sizeof b);
    return b;
}

// One pass over the stream's packets: decode, convert, append. Every method
// returns an empty text on success and the fault otherwise.
class Track {
public:
    Track(AVFormatContext* fmt, int index, double maxSeconds, AviSound& out)
        : fmt_(fmt), index_(index), maxSeconds_(maxSeconds), out_(out) {}

    // Rate and channel count are checked before a decoder opens. A damaged header is then reported
    // with its numbers, not as a decoder failure.
    std::string read() {
        const AVStream* st = fmt_->streams[index_];
        const AVCodecParameters* par = st->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) {
            char b[64];
            // The tag is masked to 16 bits, the width of a wave format tag.
            std::snprintf(b, sizeof b, "no decoder for its format tag 0x%04X", unsigned(par->codec_tag & 0xFFFF));
            return b;
        }
        if (par->sample_rate <= 0 || par->sample_rate > kMaxInputRate)
            return "a sample rate of " + std::to_string(par->sample_rate) + " Hz";
        if (par->ch_layout.nb_channels <= 0 || par->ch_layout.nb_channels > kMaxInputChannels)
            return std::to_string(par->ch_layout.nb_channels) + " channels";
        dec_.reset(avcodec_alloc_context3(codec));
        pkt_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!dec_ || !pkt_ || !frame_) return "out of memory";
        if (int r = avcodec_parameters_to_context(dec_.get(), par); r < 0) return errorText(r);
        dec_->pkt_timebase = st->time_base;
        dec_->thread_count = 1;
        if (int r = avcodec_open2(dec_.get(), codec, nullptr); r < 0) return "the decoder refuses it: " + errorText(r);

        // Packets of other streams are only released. Empty packets are not sent, because the
        // decoder would take one as the end of its input.
        while (!full_) {
            // The end of the file, or bytes after which nothing can be read: the track ends there.
            if (av_read_frame(fmt_, pkt_.get()) < 0) break;
            const bool ours = pkt_->stream_index == index_;
            // A chunk cut off by the end of the file is left out.
            const bool cut = (pkt_->flags & AV_PKT_FLAG_CORRUPT) != 0;
            int r = 0;
            if (ours && !cut && pkt_->size > 0) r = avcodec_send_packet(dec_.get(), pkt_.get());
            // The packet is released before the error check, so it is freed on every path and
            // empty for the next av_read_frame.
            av_packet_unref(pkt_.get());
            if (r < 0) return errorText(r);
            if (std::string fault = drain(); !fault.empty()) return fault;
        }
        // A null packet flushes the decoder, and AVERROR_EOF there means it was already flushed.
        // swr_ is null when no frame ever decoded; the track then ends empty but successful.
        if (!full_) {
            if (int r = avcodec_send_packet(dec_.get(), nullptr); r < 0 && r != AVERROR_EOF) return errorText(r);
            if (std::string fault = drain(); !fault.empty()) return fault;
            if (swr_) return convert(nullptr, 0);  // what the resampler still holds
        }
        return {};
    }

private:
    // Receives frames until the decoder wants input (EAGAIN) or has finished (EOF). Once full_ is
    // set, frames are still received and released but no longer converted.
    std::string drain() {
        for (;;) {
            const int r = avcodec_receive_frame(dec_.get(), frame_.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
            if (r < 0) return errorText(r);
            std::string fault;
            if (frame_->decode_error_flags) fault = "damaged samples";
            else if (!swr_) fault = start(*frame_);
            else if (!sameInput(*frame_)) fault = "its format changes inside the stream";
            if (fault.empty() && !full_)
                fault = convert(const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
            av_frame_unref(frame_.get());
            if (!fault.empty()) return fault;
        }
    }

    // Sets up the conversion from the first decoded frame's format.
    std::string start(const AVFrame& f) {
        if (f.sample_rate <= 0 || f.sample_rate > kMaxInputRate)
            return "a sample rate of " + std::to_string(f.sample_rate) + " Hz";
        const int channels = f.ch_layout.nb_channels;
        if (channels <= 0 || channels > kMaxInputChannels) return std::to_string(channels) + " channels";
        inRate_ = f.sample_rate;
        inFormat_ = f.format;
        if (int r = av_channel_layout_copy(&inLayout_, &f.ch_layout); r < 0) return errorText(r);
        // A layout without named channels mixes down as the usual one for its count.
        if (inLayout_.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_uninit(&inLayout_);
            av_channel_layout_default(&inLayout_, channels);
        }
        // Mono stays mono; any other count is mixed down to stereo, e.g. 6 channels become 2.
        const int outChannels = channels == 1 ? 1 : 2;
        const int outRate = inRate_ >= int(ds::kMinFrequency) && inRate_ <= int(ds::kMaxFrequency) ? inRate_
                                                                                                    : kFallbackRate;
        // The output layout is released right after the call, since the resampler keeps its own
        // copy.
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, outChannels);
        SwrContext* s = nullptr;
        int r = swr_alloc_set_opts2(&s, &outLayout, AV_SAMPLE_FMT_S16, outRate, &inLayout_,
                                    AVSampleFormat(inFormat_), inRate_, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        // The context is taken into swr_ before the checks, so it is freed on every path.
        swr_.reset(s);
        if (r < 0 || !swr_) return "no conversion to 16-bit samples: " + errorText(r);
        if (r = swr_init(swr_.get()); r < 0) return "no conversion to 16-bit samples: " + errorText(r);

        ds::WaveFormat& w = out_.format;
        w.formatTag = ds::kFormatPcm;
        w.channels = uint16_t(outChannels);
        w.samplesPerSec = uint32_t(outRate);
        w.bitsPerSample = 16;
        w.blockAlign = uint16_t(2 * outChannels);
        w.avgBytesPerSec = w.samplesPerSec * w.blockAlign;
        w.extraSize = 0;
        // The limit is counted in output frames. For example, 10 s at 22050 Hz gives 220500, and
        // an infinite limit gives kMaxBytes / blockAlign. A negative limit gives 0, so full_ is
        // set at once and the track ends empty.
        const double wanted = std::isfinite(maxSeconds_) ? std::max(0.0, maxSeconds_) * outRate : double(kMaxBytes);
        maxFrames_ = int64_t(std::min(wanted, double(kMaxBytes / w.blockAlign)));
        full_ = maxFrames_ == 0;
        return {};
    }

    bool sameInput(const AVFrame& f) const {
        if (f.sample_rate != inRate_ || f.format != inFormat_) return false;
        // A layout with no named channels is compared by count only, because start stored the
        // default layout for that count instead.
        if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) return f.ch_layout.nb_channels == inLayout_.nb_channels;
        return av_channel_layout_compare(&f.ch_layout, &inLayout_) == 0;
    }

    // Appends the converted samples of `count` input samples (none: the
    // resampler's rest), up to the limit.
    std::string convert(const uint8_t** in, int count) {
        // The buffer grows by the resampler's upper bound, cut to the room left, and is then
        // trimmed to what swr_convert wrote. For example, have 1000, limit 1500, bound 800:
        // capacity is 500. When capacity is 0 and room is left, the resampler simply holds
        // nothing.
        const int64_t align = out_.format.blockAlign;
        const int64_t have = int64_t(out_.samples.size()) / align;
        const int64_t room = maxFrames_ - have;
        const int64_t capacity = std::min<int64_t>(swr_get_out_samples(swr_.get(), count), room);
        if (capacity <= 0) {
            full_ = room <= 0;
            return {};
        }
        out_.samples.resize(size_t((have + capacity) * align));
        uint8_t* dst = out_.samples.data() + have * align;
        const int n = swr_convert(swr_.get(), &dst, int(capacity), in, count);
        if (n < 0) return "conversion: " + errorText(n);
        out_.samples.resize(size_t((have + n) * align));
        full_ = have + n >= maxFrames_;
        return {};
    }

    AVFormatContext* fmt_;
    int index_;
    double maxSeconds_;
    AviSound& out_;
    std::unique_ptr<AVCodecContext, Free> dec_;
    std::unique_ptr<AVPacket, Free> pkt_;
    std::unique_ptr<AVFrame, Free> frame_;
    std::unique_ptr<SwrContext, Free> swr_;
    int inRate_ = 0;
    // -1 means no format is known yet. Set by start.
    int inFormat_ = -1;
    // Releases the copied layout, including any channel map it allocated, when the Track ends.
    struct Layout : AVChannelLayout {
        Layout() : AVChannelLayout{} {}
        ~Layout() { av_channel_layout_uninit(this); }
    } inLayout_;
    int64_t maxFrames_ = 0;
    bool full_ = false;
};

}  // namespace

// out is cleared first, so no return path leaves samples from an earlier call.
AviSoundRead readAviSound(const std::filesystem::path& file, double maxSeconds, AviSound& out) {
    out = AviSound{};
    avi::FormatPtr fmt = avi::openAvi(file);
    if (!fmt) return AviSoundRead::NoFile;
    int index = -1;
    // Only the first audio stream is kept. Every other stream, later audio ones included, is
    // marked AVDISCARD_ALL so the demuxer drops their packets.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (index < 0 && fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) index = int(i);
        else fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    if (index < 0) return AviSoundRead::NoAudio;
    const std::string fault = Track(fmt.get(), index, maxSeconds, out).read();
    if (fault.empty()) return AviSoundRead::Ok;
    qWarning("%s: its sound track does not decode (%s); it stays silent", file.string().c_str(), fault.c_str());
    // Samples decoded before the fault are dropped too, so a damaged track yields nothing rather
    // than part of the track.
    out = AviSound{};
    return AviSoundRead::Damaged;
}

}  // namespace rv

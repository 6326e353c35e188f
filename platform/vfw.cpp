#include "platform/vfw.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace rv {

namespace {

// Frames larger than this are refused rather than allocated.
constexpr int kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t(4096) * 4096;

void quietLibraries() {
    // A damaged video is reported through results; FFmpeg's own complaints would
    // only flood the terminal.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

// Opens a plain file as AVI: no other protocol, no other container.
FormatPtr openAvi(const std::filesystem::path& file) {
    quietLibraries();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    const AVInputFormat* avi = av_find_input_format("avi");
    if (!avi) return nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const std::string url = "file:" + file.string();
    const int r = avformat_open_input(&raw, url.c_str(), avi, &options);
    av_dict_free(&options);
    if (r < 0) return nullptr;
    return FormatPtr(raw);
}

AVMediaType mediaOf(AviStreamType type) { return type == AviStreamType::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO; }

int findStream(const AVFormatContext* fmt, AviStreamType type, int32_t number) {
    if (number < 0) return -1;
    int32_t seen = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (fmt->streams[i]->codecpar->codec_type != mediaOf(type)) continue;
        if (seen++ == number) return int(i);
    }
    return -1;
}

int32_t clampToInt32(int64_t v) { return v <= 0 ? 0 : v > INT32_MAX ? INT32_MAX : int32_t(v); }

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// ---- AviStream ----

struct AviStream::Impl {
    std::filesystem::path file;
    AviStreamType type = AviStreamType::Video;
    int streamIndex = -1;
    int32_t length = 0;
    std::vector<uint8_t> format;
};

AviStream::AviStream() : impl_(std::make_unique<Impl>()) {}
AviStream::~AviStream() = default;

std::unique_ptr<AviStream> AviStream::openFromFile(const std::filesystem::path& file, AviStreamType type,
                                                   int32_t number, int32_t* result) {
    auto report = [&](int32_t code) {
        if (result) *result = code;
        return nullptr;
    };
    FormatPtr fmt = openAvi(file);
    if (!fmt) return report(kAviErrFileOpen);
    const int index = findStream(fmt.get(), type, number);
    if (index < 0) return report(kAviErrNoStream);
    const AVStream* st = fmt->streams[index];
    const AVCodecParameters* par = st->codecpar;

    std::unique_ptr<AviStream> stream(new AviStream);
    Impl& s = *stream->impl_;
    s.file = file;
    s.type = type;
    s.streamIndex = index;
    if (st->nb_frames > 0) s.length = clampToInt32(st->nb_frames);
    else if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) s.length = clampToInt32(st->duration);
    else s.length = clampToInt32(avformat_index_get_entries_count(st));

    if (type == AviStreamType::Video) {
        put32(s.format, 40);
        put32(s.format, uint32_t(par->width));
        put32(s.format, uint32_t(par->height));
        put16(s.format, 1);
        put16(s.format, uint16_t(par->bits_per_coded_sample));
        put32(s.format, par->codec_tag);
        put32(s.format, 0);
        for (int i = 0; i < 4; ++i) put32(s.format, 0);
    } else {
        put16(s.format, uint16_t(par->codec_tag));
        put16(s.format, uint16_t(par->ch_layout.nb_channels));
        put32(s.format, uint32_t(par->sample_rate));
        put32(s.format, uint32_t(par->bit_rate / 8));
        put16(s.format, uint16_t(par->block_align));
        put16(s.format, uint16_t(par->bits_per_coded_sample));
        put16(s.format, uint16_t(std::clamp(par->extradata_size, 0, 0xFFFF)));
    }
    if (result) *result = kAviOk;
    return stream;
}

AviStreamType AviStream::type() const { return impl_->type; }
int32_t AviStream::length() const { return impl_->length; }

int32_t AviStream::readFormat(int32_t, void* format, int32_t* size) const {
    if (!size) return kAviErrBufferSmall;
    const int32_t full = int32_t(impl_->format.size());
    if (!format) {
        *size = full;
        return kAviOk;
    }
    const int32_t n = std::clamp(*size, 0, full);
    std::memcpy(format, impl_->format.data(), size_t(n));
    *size = n;
    return n < full ? kAviErrBufferSmall : kAviOk;
}

// ---- AviFrameDecoder ----

struct AviFrameDecoder::Impl {
    FormatPtr fmt;
    AVStream* st = nullptr;
    int streamIndex = -1;
    int32_t length = 0;
    int64_t startPts = 0;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    SwsContext* sws = nullptr;

    // The picture taken from the decoder last (frame curIdx) and one decoded beyond
    // the frame asked for, kept for the next call.
    AVFrame* cur = nullptr;
    AVFrame* ahead = nullptr;
    bool hasCur = false, hasAhead = false;
    int64_t curIdx = -1, aheadIdx = -1;
    // Where decoding stands: every frame up to pos has been passed.
    bool positioned = false;
    int64_t pos = -1;
    bool inputDone = false, drained = false;
    // Frames whose chunk was handed to the decoder since the last seek, and those
    // of them still waiting for their picture. AVI gives chunks in decode order with
    // no presentation times, so pictures, which come out in display order, take the
    // waiting frame numbers in ascending order. A chunk the decoder refuses gets no
    // picture: its frame does not decode.
    std::set<int64_t> sent;
    std::multiset<int64_t> waiting;

    std::vector<uint8_t> dib;
    int64_t dibIdx = -1;

    ~Impl() {
        sws_freeContext(sws);
        av_frame_free(&cur);
        av_frame_free(&ahead);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
    }

    // The key frame at or before n from the file's index; 0 without one.
    int64_t keyFrameAtOrBefore(int64_t n) const {
        const int i = av_index_search_timestamp(st, n + startPts, AVSEEK_FLAG_BACKWARD);
        if (i < 0) return 0;
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        return e ? std::max<int64_t>(0, e->timestamp - startPts) : 0;
    }

    void resetDecoding() {
        avcodec_flush_buffers(dec);
        hasCur = hasAhead = false;
        inputDone = drained = false;
        sent.clear();
        waiting.clear();
    }

    bool seekTo(int64_t n) {
        const int64_t key = keyFrameAtOrBefore(n);
        positioned = false;
        if (av_seek_frame(fmt.get(), streamIndex, key + startPts, AVSEEK_FLAG_BACKWARD) < 0) {
            // No usable index: start again from the beginning.
            if (av_seek_frame(fmt.get(), streamIndex, startPts, AVSEEK_FLAG_BACKWARD) < 0 &&
                avformat_seek_file(fmt.get(), -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE) < 0)
                return false;
            resetDecoding();
            pos = -1;
        } else {
            resetDecoding();
            pos = key - 1;
        }
        positioned = true;
        return true;
    }

    // Makes `ahead` the next picture in display order; false at the end or on a
    // decoder that stopped working.
    bool peek() {
        if (hasAhead) return true;
        for (;;) {
            if (drained) return false;
            const int r = avcodec_receive_frame(dec, ahead);
            if (r == 0) {
                if (waiting.empty()) {  // a picture no chunk accounts for
                    av_frame_unref(ahead);
                    continue;
                }
                hasAhead = true;
                aheadIdx = *waiting.begin();
                waiting.erase(waiting.begin());
                return true;
            }
            if (r == AVERROR_EOF) {
                drained = true;
                return false;
            }
            if (r != AVERROR(EAGAIN)) {
                drained = true;
                return false;
            }
            if (inputDone) {
                drained = true;
                return false;
            }
            feed();
        }
    }

    // Hands the stream's next chunk to the decoder, or the end of input.
    void feed() {
        for (;;) {
            const int r = av_read_frame(fmt.get(), pkt);
            if (r < 0) {
                inputDone = true;
                avcodec_send_packet(dec, nullptr);
                return;
            }
            if (pkt->stream_index != streamIndex || pkt->size == 0) {
                av_packet_unref(pkt);
                continue;
            }
            const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
            if (t == AV_NOPTS_VALUE) {
                av_packet_unref(pkt);
                continue;
            }
            const int64_t frame = t - startPts;
            sent.insert(frame);
            if (avcodec_send_packet(dec, pkt) >= 0) waiting.insert(frame);
            av_packet_unref(pkt);
            return;
        }
    }

    void takeAhead() {
        std::swap(cur, ahead);
        av_frame_unref(ahead);
        hasCur = true;
        hasAhead = false;
        curIdx = aheadIdx;
        pos = std::max(pos, curIdx);
        // Chunks before the picture now held are no longer of interest.
        sent.erase(sent.begin(), sent.lower_bound(curIdx));
    }

    bool chunkSentIn(int64_t from, int64_t to) const {  // (from, to]
        auto it = sent.upper_bound(from);
        return it != sent.end() && *it <= to;
    }

    // The picture for frame n, decoding forward from where decoding stands.
    const AVFrame* pictureFor(int64_t n) {
        while (peek() && aheadIdx <= n) {
            takeAhead();
            if (curIdx == n) break;
        }
        if (!hasCur) return nullptr;
        if (curIdx == n) return cur;
        // Frames after the held picture without a chunk of their own, followed by a
        // chunk, are drop frames: they show that picture again. A chunk that gave no
        // picture did not decode; past the last chunk nothing decodes.
        if (curIdx < n && !chunkSentIn(curIdx, n) && !sent.empty() && *sent.rbegin() > n) return cur;
        return nullptr;
    }

    bool toDib(const AVFrame* f, int64_t n) {
        const int w = f->width, h = f->height;
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
        const int64_t row = (int64_t(w) * 24 + 31) / 32 * 4;
        const int64_t image = row * h;
        if (int64_t(w) * h > kMaxPixels) return false;
        sws = sws_getCachedContext(sws, w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGR24, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
        if (!sws) return false;
        // Row padding stays zero: the conversion writes only the pixels.
        if (dib.size() != size_t(40 + image)) dib.assign(size_t(40 + image), 0);
        BitmapInfoHeader bih;
        bih.biWidth = w;
        bih.biHeight = h;
        bih.biBitCount = 24;
        bih.biSizeImage = uint32_t(image);
        std::memcpy(dib.data(), &bih, sizeof bih);
        // Bottom-up: the first picture row goes to the last DIB row.
        uint8_t* dst[4] = {dib.data() + 40 + (h - 1) * row, nullptr, nullptr, nullptr};
        int dstStride[4] = {-int(row), 0, 0, 0};
        if (sws_scale(sws, f->data, f->linesize, 0, h, dst, dstStride) != h) {
            dib.clear();
            return false;
        }
        dibIdx = n;
        return true;
    }
};

AviFrameDecoder::AviFrameDecoder() : impl_(std::make_unique<Impl>()) {}
AviFrameDecoder::~AviFrameDecoder() = default;

std::unique_ptr<AviFrameDecoder> AviFrameDecoder::open(const AviStream& stream) {
    if (stream.type() != AviStreamType::Video) return nullptr;
    std::unique_ptr<AviFrameDecoder> d(new AviFrameDecoder);
    Impl& s = *d->impl_;
    s.fmt = openAvi(stream.impl_->file);
    if (!s.fmt) return nullptr;
    s.streamIndex = stream.impl_->streamIndex;
    if (s.streamIndex < 0 || unsigned(s.streamIndex) >= s.fmt->nb_streams) return nullptr;
    s.st = s.fmt->streams[s.streamIndex];
    if (s.st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return nullptr;
    for (unsigned i = 0; i < s.fmt->nb_streams; ++i)
        if (int(i) != s.streamIndex) s.fmt->streams[i]->discard = AVDISCARD_ALL;
    s.length = stream.length();
    s.startPts = s.st->start_time != AV_NOPTS_VALUE ? s.st->start_time : 0;

    const AVCodec* codec = avcodec_find_decoder(s.st->codecpar->codec_id);
    if (!codec) return nullptr;
    s.dec = avcodec_alloc_context3(codec);
    s.pkt = av_packet_alloc();
    s.cur = av_frame_alloc();
    s.ahead = av_frame_alloc();
    if (!s.dec || !s.pkt || !s.cur || !s.ahead) return nullptr;
    if (avcodec_parameters_to_context(s.dec, s.st->codecpar) < 0) return nullptr;
    s.dec->pkt_timebase = s.st->time_base;
    s.dec->thread_count = 1;
    s.dec->max_pixels = kMaxPixels;
    if (avcodec_open2(s.dec, codec, nullptr) < 0) return nullptr;
    s.positioned = true;
    s.pos = -1;
    return d;
}

const uint8_t* AviFrameDecoder::getFrame(int32_t n) {
    Impl& s = *impl_;
    if (n < 0 || n >= s.length) return nullptr;
    if (s.dibIdx == n && !s.dib.empty()) return s.dib.data();
    s.dibIdx = -1;

    const AVFrame* picture = nullptr;
    if (s.hasCur && s.curIdx == n) {
        picture = s.cur;
    } else {
        const bool forward =
            s.positioned && n > s.pos && (n == s.pos + 1 || s.keyFrameAtOrBefore(n) <= s.pos) && !s.drained;
        if (!forward && !s.seekTo(n)) return nullptr;
        picture = s.pictureFor(n);
    }
    if (!picture || !s.toDib(picture, n)) return nullptr;
    return s.dib.data();
}

size_t AviFrameDecoder::frameBytes() const { return impl_->dibIdx >= 0 ? impl_->dib.size() : 0; }

}  // namespace rv

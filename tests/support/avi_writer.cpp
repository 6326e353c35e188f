/*
 * Writes test video files whose pictures carry their own frame number, and decodes files the way
 * FFmpeg does so tests have something to compare against. A numbered picture splits into a 4 by 3
 * grid of blocks, with block b bright when bit b of the frame number is set; frameNumberOf reads
 * the number back from any decoded image. writeNumberedAvi encodes painted or source pictures
 * through FFmpeg into AVI or Matroska, then can patch the AVI bytes. handMadeAvi assembles RIFF
 * bytes directly from a chunk list, and the raw, RLE, palette and MPEG-4 chunk writers feed it.
 * decodeStraight and its wrappers give the straight decode, and forEachVideoChunk walks a file's
 * frame chunks so their sizes can be read or their payloads zeroed.
 */
#include "tests/support/avi_writer.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace rvtest {

namespace {

// A file's bytes, read whole in one read.
std::string fileBytes(const std::filesystem::path& path) {
    // Opening at the end makes tellg the file's length; a stream that does not open gives an empty
    // string, and the read that follows then does nothing.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(in ? size_t(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

// Twelve blocks give one bit each of the frame number, so frames 0..4095 paint distinct pictures;
// frameNumberOf reads back with this same grid.
constexpr int kCols = 4, kRows = 3;

// Block index is row * 4 + col, so bits 0..3 are the top row; for example 100 x 90 at x 50, y 70
// gives col 2, row 2, block 10. The min keeps the last column and row in range whatever the
// division gives.
int blockOf(int x, int y, int width, int height) {
    const int col = std::min(kCols - 1, x * kCols / width);
    const int row = std::min(kRows - 1, y * kRows / height);
    return row * kCols + col;
}

// Bit `block` of k decides bright or dark; for example k 5 in block 0 has bit 0 set, so the pixel
// is bright.
uint8_t level(int k, int x, int y, int width, int height, bool textured) {
    const bool on = (k >> blockOf(x, y, width, height)) & 1;
    if (!textured) return on ? 255 : 0;
    const int detail = ((x + 3 * y + 2 * k) % 16 - 8) * 4;  // -32..28, moves with k
    // Bright gives 183..243 and dark 8..68, both clear of frameNumberOf's 85 and 170 thresholds;
    // at x 0, y 0, k 5 the detail is (10 - 8) * 4 = 8, so a bright pixel is 223.
    return uint8_t((on ? 215 : 40) + detail);
}

// A coloured picture's pixel: bars of pure and mixed primaries over the top half,
// gradients of every hue, pale and deep, below.
void colouredPixel(int k, int x, int y, int width, int height, uint8_t rgb[3]) {
    // The top half holds eight bars that shift one place per frame; for example width 80, x 25, k
    // 3 picks bars[(2 + 3) % 8], bars[5].
    if (y < height / 2) {
        static const uint8_t bars[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                                           {0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {0, 0, 0}};
        const uint8_t* bar = bars[(x * 8 / width + k) % 8];
        std::copy(bar, bar + 3, rgb);
        return;
    }
    // Red ramps across the width, green runs from 128 towards 255 down the lower half, and blue is
    // a diagonal that wraps at 256 and moves 8 per frame; the max(1, ...) keeps a one-pixel width
    // or height from dividing by zero.
    rgb[0] = uint8_t(x * 255 / std::max(1, width - 1));
    rgb[1] = uint8_t(128 + (y - height / 2) * 127 / std::max(1, height - height / 2));
    rgb[2] = uint8_t((x + 2 * y + 8 * k) & 255);
}

// Little-endian, lowest byte first, the order RIFF fields use.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
void put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
// Copies exactly four characters with no terminator, so `tag` must hold at least four.
void putTag(std::string& s, const char* tag) { s.append(tag, 4); }

// A chunk or list: its header now, its size patched by end().
struct Chunk {
    // Held by reference: the Chunk must not outlive the string it writes into.
    std::string& s;
    // Offset of the 4-byte size field, which is written as 0 and filled in by end().
    size_t sizeAt;
    Chunk(std::string& out, const char* tag, const char* listType = nullptr) : s(out) {
        putTag(s, tag);
        sizeAt = s.size();
        put32(s, 0);
        if (listType) putTag(s, listType);
    }
    // The size counts every byte after the size field, so a LIST's size includes its 4-byte list
    // type. Nested chunks must end innermost first so an outer size covers the inner pad bytes;
    // for example a 3-byte payload gets size 3 and then one zero byte.
    void end() {
        const uint32_t size = uint32_t(s.size() - sizeAt - 4);
        std::memcpy(&s[sizeAt], &size, 4);
        // RIFF chunks start on even offsets; the pad byte goes after the size is written, so it is
        // not counted.
        if (s.size() & 1) s.push_back('\0');
    }
};

// Deleters for unique_ptr, one overload per FFmpeg type, each calling that type's own free
// function.
struct Free {
    void operator()(AVFormatContext* c) const {
        // An output context opened with avio_open holds its file in pb, which must be closed
        // before the context is freed.
        if (c && c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(SwsContext* s) const { sws_freeContext(s); }
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};

// Stores the message only when the caller gave somewhere to put it, and returns false so callers
// can write `return fail(...)`.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Writes v (-1..1) as sample i of channel ch in the frame's own sample format.
bool putSample(AVFrame* f, int i, int ch, double v) {
    const int channels = f->ch_layout.nb_channels;
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    // Planar frames keep each channel in its own plane, indexed by i; packed frames interleave
    // them, so stereo sample 3 of channel 1 sits at 3 * 2 + 1 = 7.
    const int at = planar ? i : i * channels + ch;
    uint8_t* base = f->extended_data[planar ? ch : 0];
    // Mapping to the packed variant lets one case serve a format and its planar twin, since both
    // store the same element type.
    switch (av_get_packed_sample_fmt(fmt)) {
    // Unsigned 8-bit centres on 128: v -1 gives 1 and v 1 gives 255.
    case AV_SAMPLE_FMT_U8: base[at] = uint8_t(std::lround(128 + 127 * v)); return true;
    case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(base)[at] = int16_t(std::lround(32767 * v)); return true;
    case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(base)[at] = int32_t(std::lround(2147483647.0 * v)); return true;
    case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(base)[at] = float(v); return true;
    // Any other format (double, 64-bit) reports false, which makes sendAudio fail.
    default: return false;
    }
}

// The pictures of a video file in order, as YUV 4:2:0.
class SourcePictures {
public:
    // Must succeed before next() is called: it opens the input, reads stream info, picks the best
    // video stream and opens a decoder for it.
    bool open(const std::filesystem::path& path) {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
        // Ownership passes before the later checks, so their failure paths still close the input.
        fmt_.reset(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0) return false;
        index_ = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index_ < 0) return false;
        const AVCodecParameters* par = raw->streams[index_]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) return false;
        dec_.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(dec_.get(), par);
        dec_->thread_count = 1;
        width = par->width;
        height = par->height;
        // Also false when the packet or frame allocated in the member initialisers is null.
        return avcodec_open2(dec_.get(), codec, nullptr) >= 0 && pkt_ && frame_;
    }
    // The next picture into `yuv`; false after the last.
    bool next(AVFrame* yuv) {
        // Pulls packets until the decoder gives a picture. At end of file a null packet flushes
        // the decoder and flushed_ is set, so held-back pictures still come out, and after the
        // last one the next receive fails and this returns false. Packets of other streams are
        // dropped.
        while (avcodec_receive_frame(dec_.get(), frame_.get()) != 0) {
            if (flushed_) return false;
            if (av_read_frame(fmt_.get(), pkt_.get()) < 0) {
                avcodec_send_packet(dec_.get(), nullptr);
                flushed_ = true;
                continue;
            }
            if (pkt_->stream_index == index_) avcodec_send_packet(dec_.get(), pkt_.get());
            av_packet_unref(pkt_.get());
        }
        // Built once from the first picture's pixel format and used for every later picture; point
        // sampling suffices because the size does not change, only the format.
        if (!sws_)
            sws_.reset(sws_getContext(width, height, AVPixelFormat(frame_->format), width, height, AV_PIX_FMT_YUV420P,
                                      SWS_POINT, nullptr, nullptr, nullptr));
        // `yuv` must already hold YUV 4:2:0 buffers of width x height.
        const bool ok = sws_ && sws_scale(sws_.get(), frame_->data, frame_->linesize, 0, height, yuv->data, yuv->linesize) == height;
        // Frees the decoded picture so frame_ can take the next one.
        av_frame_unref(frame_.get());
        return ok;
    }
    // Set by open() from the stream's codec parameters.
    int width = 0, height = 0;

private:
    // Inputs are closed with avformat_close_input, not through Free's output path.
    struct Close {
        void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
    };
    std::unique_ptr<AVFormatContext, Close> fmt_;
    std::unique_ptr<AVCodecContext, Free> dec_;
    std::unique_ptr<AVPacket, Free> pkt_{av_packet_alloc()};
    std::unique_ptr<AVFrame, Free> frame_{av_frame_alloc()};
    std::unique_ptr<SwsContext, Free> sws_;
    int index_ = -1;
    // Set once the flushing null packet is sent; from then on no more packets are read.
    bool flushed_ = false;
};

}  // namespace

// Grey and untextured, so every pixel is exactly 0 or 255, the picture the exact checks compare
// against.
void numberedPixel(int k, int x, int y, int width, int height, uint8_t rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = level(k, x, y, width, height, false);
}

// A 440 Hz sine at half amplitude on channel 0 and silence on every other channel; sample 0 is 0.
double toneSample(int64_t i, int channel, int rate) {
    if (channel != 0) return 0.0;
    return 0.5 * std::sin(2 * M_PI * 440.0 * double(i) / rate);
}

bool aviEncoderAvailable(const std::string& name) { return avcodec_find_encoder_by_name(name.c_str()) != nullptr; }

// Finds the encoder, picks the container, adds the audio stream before or after the video one,
// opens a video encoder, writes the header, then for each frame paints or reads a picture,
// converts, encodes and interleaves audio. It may switch to a second encoder at shape.resize.from,
// and it flushes both encoders before the trailer. For AVI files it can then rewrite the bytes to
// drop the index or to mark every index entry as a key frame.
bool writeNumberedAvi(const std::filesystem::path& path, const AviSpec& shape, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(shape.encoder.c_str());
    if (!codec) return fail(error, "no encoder " + shape.encoder);

    // A ".mkv" extension gives Matroska and any other gives AVI; the byte patches at the end run
    // only for AVI.
    const bool matroska = path.extension() == ".mkv";
    AVFormatContext* rawOc = nullptr;
    if (avformat_alloc_output_context2(&rawOc, nullptr, matroska ? "matroska" : "avi", path.c_str()) < 0)
        return fail(error, "no muxer");
    std::unique_ptr<AVFormatContext, Free> oc(rawOc);

    std::unique_ptr<AVCodecContext, Free> aenc;
    AVStream* ast = nullptr;
    // Opens an audio encoder with its first listed sample format (S16 if it lists none), the
    // default layout for the channel count and a time base of one sample.
    auto addAudio = [&]() -> bool {
        const AVCodec* acodec = avcodec_find_encoder_by_name(shape.audioEncoder.c_str());
        if (!acodec) return false;
        aenc.reset(avcodec_alloc_context3(acodec));
        aenc->sample_fmt = acodec->sample_fmts ? acodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        aenc->sample_rate = shape.audioRate;
        av_channel_layout_default(&aenc->ch_layout, shape.audioChannels);
        aenc->time_base = {1, shape.audioRate};
        aenc->flags |= AV_CODEC_FLAG_BITEXACT;
        if (avcodec_open2(aenc.get(), acodec, nullptr) < 0) return false;
        // The stream is added when this runs, so calling it before or after the video stream
        // decides whether audio is stream 0 or 1.
        ast = avformat_new_stream(oc.get(), nullptr);
        ast->time_base = aenc->time_base;
        return avcodec_parameters_from_context(ast->codecpar, aenc.get()) >= 0;
    };
    if (shape.audio == AviSpec::Audio::Before && !addAudio()) return fail(error, "audio stream");

    // An encoder for pictures of w x h.
    auto openEncoder = [&](int w, int h) -> std::unique_ptr<AVCodecContext, Free> {
        std::unique_ptr<AVCodecContext, Free> c(avcodec_alloc_context3(codec));
        c->width = w;
        c->height = h;
        c->time_base = {1, shape.fps};
        c->framerate = {shape.fps, 1};
        c->gop_size = shape.gop;
        c->max_b_frames = shape.maxBFrames;
        if (shape.maxBFrames > 0 && shape.closedGop) c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
        // The encoder's first listed pixel format, or BGR24 when it lists none; raw video always
        // takes BGR24.
        c->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_BGR24;
        if (codec->id == AV_CODEC_ID_RAWVIDEO) c->pix_fmt = AV_PIX_FMT_BGR24;
        // A paletted format first (ZMBV): the next one, which the painted pictures convert to.
        if (c->pix_fmt == AV_PIX_FMT_PAL8 && codec->pix_fmts[1] != AV_PIX_FMT_NONE) c->pix_fmt = codec->pix_fmts[1];
        // MJPEG is given full range; a colorRange in the shape still overrides it below.
        if (codec->id == AV_CODEC_ID_MJPEG) c->color_range = AVCOL_RANGE_JPEG;
        // Non-empty shape strings override the defaults chosen above.
        if (!shape.pixelFormat.empty()) c->pix_fmt = av_get_pix_fmt(shape.pixelFormat.c_str());
        if (!shape.colorspace.empty()) c->colorspace = AVColorSpace(av_color_space_from_name(shape.colorspace.c_str()));
        if (!shape.colorPrimaries.empty())
            c->color_primaries = AVColorPrimaries(av_color_primaries_from_name(shape.colorPrimaries.c_str()));
        if (!shape.colorTransfer.empty())
            c->color_trc = AVColorTransferCharacteristic(av_color_transfer_from_name(shape.colorTransfer.c_str()));
        if (!shape.colorRange.empty()) c->color_range = AVColorRange(av_color_range_from_name(shape.colorRange.c_str()));
        // The shape's quantiser when positive, else 3 for MJPEG and MPEG-4, else 0, which leaves
        // the encoder's own rate control.
        const int quantiser =
            shape.quantiser > 0 ? shape.quantiser : codec->id == AV_CODEC_ID_MJPEG || codec->id == AV_CODEC_ID_MPEG4 ? 3 : 0;
        if (quantiser > 0) {
            c->flags |= AV_CODEC_FLAG_QSCALE;
            // global_quality is in lambda units, hence the FF_QP2LAMBDA scale.
            c->global_quality = FF_QP2LAMBDA * quantiser;
        }
        AVDictionary* opts = nullptr;
        if (shape.encoder == "libx264") {
            av_dict_set(&opts, "preset", shape.x264Preset.c_str(), 0);
            av_dict_set(&opts, "crf", "18", 0);
            av_dict_set(&opts, "sc_threshold", "0", 0);  // key frames only every gop frames
            av_dict_set(&opts, "threads", "1", 0);
            // Open GOPs are asked for only with B-frames and closedGop false; extra x264 params
            // join with ':', so B-frames, an open GOP and "ref=1" give "open-gop=1:ref=1".
            std::string params = shape.maxBFrames > 0 && !shape.closedGop ? "open-gop=1" : "";
            if (!shape.x264Params.empty()) params += (params.empty() ? "" : ":") + shape.x264Params;
            if (!params.empty()) av_dict_set(&opts, "x264-params", params.c_str(), 0);
        }
        if (shape.encoder == "libxvid") av_dict_set(&opts, "threads", "1", 0);
        // Parsed last, so "key=value:key=value" pairs here override any option set above.
        if (!shape.encoderOptions.empty()) av_dict_parse_string(&opts, shape.encoderOptions.c_str(), "=", ":", 0);
        if (shape.interlaced) c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        // A threshold this high keeps scene changes from adding key frames to mpeg4 with B-frames.
        if (shape.encoder == "mpeg4" && shape.maxBFrames > 0) av_dict_set(&opts, "sc_threshold", "1000000000", 0);
        // Containers that want global headers need the encoder to put them in extradata.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int opened = avcodec_open2(c.get(), codec, &opts);
        av_dict_free(&opts);
        // A failed open returns null, which the callers report.
        if (opened < 0) c.reset();
        return c;
    };
    SourcePictures source;
    const bool fromVideo = !shape.from.empty();
    if (fromVideo && !source.open(shape.from)) return fail(error, "cannot read " + shape.from.string());
    // The size is the stretch target when a source video and both stretch sizes are given, else
    // the source's own size, else the shape's.
    const bool stretched = fromVideo && shape.fromWidth > 0 && shape.fromHeight > 0;
    std::unique_ptr<AVCodecContext, Free> enc =
        openEncoder(stretched ? shape.fromWidth : fromVideo ? source.width : shape.width,
                    stretched ? shape.fromHeight : fromVideo ? source.height : shape.height);
    if (!enc) return fail(error, "cannot open encoder " + shape.encoder);
    AVStream* vst = avformat_new_stream(oc.get(), nullptr);
    vst->time_base = enc->time_base;
    if (avcodec_parameters_from_context(vst->codecpar, enc.get()) < 0) return fail(error, "parameters");
    // A four-character tag replaces the one the muxer would choose; any other length is ignored.
    if (shape.codecTag.size() == 4) {
        const std::string& t = shape.codecTag;
        vst->codecpar->codec_tag = MKTAG(t[0], t[1], t[2], t[3]);
    }

    if (shape.audio == AviSpec::Audio::After && !addAudio()) return fail(error, "audio stream");

    // The file is opened only after every stream is added, since the header describes them all.
    if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return fail(error, "cannot create " + path.string());
    if (avformat_write_header(oc.get(), nullptr) < 0) return fail(error, "header");

    // The painted picture, the encoder's picture and the conversion between them,
    // for pictures of w x h.
    std::unique_ptr<AVFrame, Free> rgb, pic;
    std::unique_ptr<SwsContext, Free> sws;
    int width = 0, height = 0;
    // Runs again at a resize, replacing both frames and the conversion with ones for the new size.
    auto makePictures = [&](int w, int h) -> bool {
        width = w;
        height = h;
        rgb.reset(av_frame_alloc());
        pic.reset(av_frame_alloc());
        if (!rgb || !pic) return false;
        // Source pictures arrive as YUV 4:2:0 from SourcePictures::next; painted ones are RGB24.
        const AVPixelFormat painted = fromVideo ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_RGB24;
        // A source video's pictures come at their own size.
        const int paintedW = fromVideo ? source.width : w, paintedH = fromVideo ? source.height : h;
        rgb->format = painted;
        rgb->width = paintedW;
        rgb->height = paintedH;
        pic->format = enc->pix_fmt;
        pic->width = w;
        pic->height = h;
        if (av_frame_get_buffer(rgb.get(), 0) < 0 || av_frame_get_buffer(pic.get(), 0) < 0) return false;
        pic->color_range = enc->color_range;
        pic->colorspace = enc->colorspace;
        pic->color_primaries = enc->color_primaries;
        pic->color_trc = enc->color_trc;
        // Point sampling when only the format changes, bicubic when the size changes too.
        sws.reset(sws_getContext(paintedW, paintedH, painted, w, h, enc->pix_fmt,
                                 paintedW == w && paintedH == h ? SWS_POINT : SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!sws) return false;
        // The pictures are coded in the matrix and range the stream states.
        int *inverse, *table, srcFull, dstFull, brightness, contrast, saturation;
        if (sws_getColorspaceDetails(sws.get(), &inverse, &srcFull, &table, &dstFull, &brightness, &contrast,
                                     &saturation) == 0) {
            // The coefficients and output range follow the encoder's stated colourspace and range,
            // where they are given; the details are set only if reading them back succeeded.
            if (enc->colorspace != AVCOL_SPC_UNSPECIFIED) table = const_cast<int*>(sws_getCoefficients(enc->colorspace));
            if (enc->color_range != AVCOL_RANGE_UNSPECIFIED) dstFull = enc->color_range == AVCOL_RANGE_JPEG;
            sws_setColorspaceDetails(sws.get(), inverse, srcFull, table, dstFull, brightness, contrast, saturation);
        }
        return true;
    };
    if (!makePictures(enc->width, enc->height)) return fail(error, "frames");
    std::unique_ptr<AVPacket, Free> pkt(av_packet_alloc());

    // Writes every packet the encoder has ready. EAGAIN (it needs more input) and EOF (it is
    // flushed) both count as success; time stamps are rescaled from the encoder's time base to the
    // stream's.
    auto drain = [&](AVCodecContext* c, AVStream* st) -> bool {
        for (;;) {
            const int r = avcodec_receive_packet(c, pkt.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            av_packet_rescale_ts(pkt.get(), c->time_base, st->time_base);
            pkt->stream_index = st->index;
            if (av_interleaved_write_frame(oc.get(), pkt.get()) < 0) return false;
        }
    };

    // Audio up to sample `until` (the total pads the last frame to the encoder's frame size).
    std::unique_ptr<AVFrame, Free> samples(av_frame_alloc());
    // Audio length matches the video's: 30 frames at 44100 Hz and 30 fps give 44100 samples.
    const int64_t totalSamples = int64_t(shape.frames) * shape.audioRate / shape.fps;
    int64_t sent = 0;
    auto sendAudio = [&](int64_t until, bool last) -> bool {
        // Zero when the encoder takes frames of any size; otherwise every frame sent must hold
        // exactly frame_size samples.
        const int fixed = (aenc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? 0 : aenc->frame_size;
        while (sent < until) {
            // Blocks of the fixed size, or of up to 4096 samples when any size is taken.
            int n = int(std::min<int64_t>(until - sent, fixed > 0 ? fixed : 4096));
            // A short tail is held back until the last call, which pads it to a whole frame; for
            // example with frame size 1152 and until 1470, one frame of 1152 goes and the 318 left
            // wait.
            if (fixed > 0 && n < fixed) {
                if (!last) return true;
                n = fixed;
            }
            av_frame_unref(samples.get());
            samples->format = aenc->sample_fmt;
            samples->sample_rate = aenc->sample_rate;
            samples->nb_samples = n;
            if (av_channel_layout_copy(&samples->ch_layout, &aenc->ch_layout) < 0) return false;
            if (av_frame_get_buffer(samples.get(), 0) < 0) return false;
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < shape.audioChannels; ++ch)
                    if (!putSample(samples.get(), i, ch, sent + i < totalSamples ? toneSample(sent + i, ch, shape.audioRate) : 0))
                        return false;
            // Time stamps count samples, matching the 1 / rate time base.
            samples->pts = sent;
            sent += n;
            if (avcodec_send_frame(aenc.get(), samples.get()) < 0 || !drain(aenc.get(), ast)) return false;
        }
        return true;
    };

    // With a source video the loop runs until the source ends or fromFrames is reached (the break
    // below); otherwise it runs for shape.frames.
    for (int k = 0; fromVideo || k < shape.frames; ++k) {
        if (k == shape.resize.from) {
            // The first encoder gives what it holds back, then the second takes over.
            if (avcodec_send_frame(enc.get(), nullptr) < 0 || !drain(enc.get(), vst)) return fail(error, "flush");
            enc = openEncoder(shape.resize.width, shape.resize.height);
            if (!enc) return fail(error, "cannot open the second encoder");
            if (!makePictures(shape.resize.width, shape.resize.height)) return fail(error, "frames");
        }
        // A dropped frame is neither painted nor encoded, and the next frame keeps its own pts,
        // leaving a gap. With a source video the skip comes before next(), so it uses up no source
        // picture.
        if (std::find(shape.dropFrames.begin(), shape.dropFrames.end(), k) != shape.dropFrames.end()) continue;
        // The encoder may still hold a reference to the last frame; making it writable gives a
        // fresh buffer instead of changing one in use.
        if (av_frame_make_writable(rgb.get()) < 0 || av_frame_make_writable(pic.get()) < 0) return fail(error, "w");
        if (fromVideo && ((shape.fromFrames > 0 && k >= shape.fromFrames) || !source.next(rgb.get()))) break;
        // Painting happens only without a source video; coloured pictures write RGB straight into
        // the row, others write the grey level to all three bytes.
        for (int y = 0; !fromVideo && y < height; ++y) {
            uint8_t* row = rgb->data[0] + y * rgb->linesize[0];
            for (int x = 0; x < width; ++x) {
                if (shape.coloured) colouredPixel(k, x, y, width, height, row + 3 * x);
                else row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = level(k, x, y, width, height, shape.textured);
            }
        }
        sws_scale(sws.get(), rgb->data, rgb->linesize, 0, rgb->height, pic->data, pic->linesize);
        // Time stamps are frame numbers in the 1 / fps time base.
        pic->pts = k;
        // FFmpeg's tool hands "-q:v" to each picture too: XviD's encoder takes it from there.
        if (shape.quantiser > 0) pic->quality = enc->global_quality;
        if (avcodec_send_frame(enc.get(), pic.get()) < 0 || !drain(enc.get(), vst)) return fail(error, "encode");
        // Audio follows each frame up to the end of that frame's time: at 44100 Hz and 25 fps,
        // frame 0 brings it to sample 1764.
        if (aenc && !sendAudio(int64_t(k + 1) * shape.audioRate / shape.fps, false)) return fail(error, "audio");
    }
    if (avcodec_send_frame(enc.get(), nullptr) < 0 || !drain(enc.get(), vst)) return fail(error, "flush");
    if (aenc && (!sendAudio(totalSamples, true) || avcodec_send_frame(aenc.get(), nullptr) < 0 || !drain(aenc.get(), ast)))
        return fail(error, "flush");
    if (av_write_trailer(oc.get()) < 0) return fail(error, "trailer");
    // Resetting writes nothing more but closes the file, so the byte patches below see it whole.
    oc.reset();
    if (matroska) return true;
    // Cuts the file at the last "idx1", sets the RIFF size to the new length and clears the
    // has-index flag in the main header.
    if (shape.noIndex) {
        std::string bytes = fileBytes(path);
        const size_t idx1 = bytes.rfind("idx1"), avih = bytes.find("avih");
        if (idx1 == std::string::npos || avih == std::string::npos) return fail(error, "no index");
        bytes.resize(idx1);
        // The RIFF size leaves out the 8 bytes of its own tag and size field.
        const uint32_t riffSize = uint32_t(bytes.size() - 8);
        std::memcpy(&bytes[4], &riffSize, 4);
        // avih + 8 skips the chunk's tag and size; + 12 skips microseconds per frame, max bytes
        // per second and padding granularity to reach the flags, whose 0x10 bit handMadeAvi also
        // sets for an index.
        bytes[avih + 8 + 12] = char(bytes[avih + 8 + 12] & ~0x10);  // the has-index flag
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) return fail(error, "cannot rewrite the file");
    }
    // Sets the key-frame bit 0x10 in every 16-byte idx1 entry (tag, flags, offset, size); byte 4
    // of an entry is the low byte of its flags. With noIndex also set the index is already gone,
    // and this fails.
    if (shape.allKeysInIndex) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), {});
        const size_t idx1 = bytes.rfind("idx1");
        if (idx1 == std::string::npos) return fail(error, "no index");
        for (size_t e = idx1 + 8; e + 16 <= bytes.size(); e += 16) bytes[e + 4] = char(bytes[e + 4] | 0x10);
        file.seekp(0);
        file.write(bytes.data(), std::streamsize(bytes.size()));
        if (!file) return fail(error, "cannot rewrite the index");
    }
    return true;
}

// Copies the video stream's packets into AVI without re-encoding, starting at the first key
// packet, with a time base of half a frame and time stamps that rise strictly.
bool copyIntoAvi(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& codecTag,
                 std::string* error) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, from.c_str(), nullptr, nullptr) < 0) return fail(error, "cannot read " + from.string());
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> in(raw, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (avformat_find_stream_info(in.get(), nullptr) < 0) return fail(error, "no stream info");
    const int index = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return fail(error, "no video");
    const AVStream* ist = in->streams[index];
    // The tool's time base for a copy into AVI: half a frame, where the frame rate
    // and the source's time base allow it (the only case this writer copies).
    const AVRational rate = ist->r_frame_rate;
    // Refused when the frame rate is not positive, when r_frame_rate is below the average rate,
    // when half a frame is not longer than the source's time unit, or when that unit is 1/500 s or
    // more. For example 25 fps with a 1/1000 time base passes: 0.02 > 0.001 and 0.001 < 0.002.
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) < av_q2d(ist->avg_frame_rate) ||
        0.5 / av_q2d(rate) <= av_q2d(ist->time_base) || av_q2d(ist->time_base) >= 1.0 / 500)
        return fail(error, "a frame rate the copy does not take");

    AVFormatContext* rawOut = nullptr;
    if (avformat_alloc_output_context2(&rawOut, nullptr, "avi", to.c_str()) < 0) return fail(error, "no muxer");
    std::unique_ptr<AVFormatContext, Free> out(rawOut);
    AVStream* ost = avformat_new_stream(out.get(), nullptr);
    if (!ost || avcodec_parameters_copy(ost->codecpar, ist->codecpar) < 0) return fail(error, "parameters");
    // A four-character tag becomes the stream's codec tag; otherwise it is set to 0.
    ost->codecpar->codec_tag = codecTag.size() == 4 ? MKTAG(codecTag[0], codecTag[1], codecTag[2], codecTag[3]) : 0;
    // Half a frame: 25/1 fps gives a time base of 1/50.
    ost->time_base = {rate.den, 2 * rate.num};
    ost->avg_frame_rate = ist->avg_frame_rate;
    ost->r_frame_rate = rate;
    if (avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) < 0) return fail(error, "cannot create " + to.string());
    if (avformat_write_header(out.get(), nullptr) < 0) return fail(error, "header");

    std::unique_ptr<AVPacket, Free> pkt(av_packet_alloc());
    bool started = false;
    int64_t last = AV_NOPTS_VALUE;  // the last time stamp written, in the AVI's time base
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        // Unreferences the packet at the end of every pass, the skipped ones included.
        std::unique_ptr<AVPacket, void (*)(AVPacket*)> unref(pkt.get(), [](AVPacket* p) { av_packet_unref(p); });
        if (pkt->stream_index != index) continue;
        // The copy starts at the first key frame.
        started = started || (pkt->flags & AV_PKT_FLAG_KEY);
        if (!started) continue;
        // Packets without a decoding time stop the copy with an error.
        if (pkt->dts == AV_NOPTS_VALUE) return fail(error, "a packet without a decoding time");
        av_packet_rescale_ts(pkt.get(), ist->time_base, ost->time_base);
        // A decoding time after the presentation time becomes the middle one of the
        // two and the time after the last one; a decoding time that does not rise is
        // the one after the last, presentation times too.
        if (pkt->pts != AV_NOPTS_VALUE && pkt->dts > pkt->pts) {
            const int64_t next = last == AV_NOPTS_VALUE ? pkt->pts : last + 1;
            // Sum minus minimum minus maximum is the median of the three; for example pts 4, dts 6
            // and last 4 give next 5, so both become 5.
            pkt->pts = pkt->dts = pkt->pts + pkt->dts + next - std::min({pkt->pts, pkt->dts, next}) -
                                  std::max({pkt->pts, pkt->dts, next});
        }
        // A decoding time at or below the last becomes last + 1, and a presentation time not
        // behind it is raised to at least last + 1.
        if (last != AV_NOPTS_VALUE && pkt->dts < last + 1) {
            if (pkt->pts != AV_NOPTS_VALUE && pkt->pts >= pkt->dts) pkt->pts = std::max(pkt->pts, last + 1);
            pkt->dts = last + 1;
        }
        last = pkt->dts;
        pkt->stream_index = ost->index;
        // The input's byte position means nothing in the new file.
        pkt->pos = -1;
        if (av_interleaved_write_frame(out.get(), pkt.get()) < 0) return fail(error, "write");
    }
    if (av_write_trailer(out.get()) < 0) return fail(error, "trailer");
    return true;
}

// Overwrites the start field of the first "strh" chunk found in the file's bytes, in place.
bool setAviStreamStart(const std::filesystem::path& path, uint32_t start, std::string* error) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    const size_t strh = bytes.find("strh");
    constexpr size_t kStartAt = 8 + 28;  // after the chunk header: type, handler, flags, priority, language, initial frames, scale, rate
    // Fails when there is no stream header or the file ends before its start field does.
    if (strh == std::string::npos || strh + kStartAt + 4 > bytes.size()) return fail(error, "no stream header");
    std::memcpy(&bytes[strh + kStartAt], &start, 4);
    file.seekp(0);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return file ? true : fail(error, "cannot rewrite the stream header");
}

// Builds a whole AVI in memory: RIFF "AVI " holding hdrl (avih and one strl), movi with the chunks
// in the given order, and an optional idx1.
std::string handMadeAvi(const HandAviSpec& shape) {
    const int w = shape.width, h = shape.height;
    // Rows pad to 4 bytes: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes a row, times
    // the height.
    const uint32_t frameBytes = uint32_t((w * shape.bitCount + 31) / 32 * 4) * uint32_t(h);
    uint32_t frames = 0, largest = 0;
    // Palette-change chunks ("pc" in tag characters 2 and 3) count neither as frames nor towards
    // the largest chunk.
    for (const AviChunk& c : shape.chunks) {
        if (c.tag.compare(2, 2, "pc") == 0) continue;
        ++frames;
        largest = std::max(largest, uint32_t(c.data.size()));
    }
    // "DIB " is written as compression 0 in the format header while still naming the handler in
    // the stream header.
    const bool raw = std::strcmp(shape.compression, "DIB ") == 0;

    std::string s;
    // Chunks open in nesting order and each end() comes innermost first, so outer sizes cover what
    // inner ones wrote.
    Chunk riff(s, "RIFF", "AVI ");
    Chunk hdrl(s, "LIST", "hdrl");
    {
        Chunk avih(s, "avih");
        put32(s, uint32_t(1000000 / shape.fps));  // microseconds per frame
        put32(s, largest * uint32_t(shape.fps));  // max bytes per second
        put32(s, 0);                              // padding granularity
        put32(s, shape.withIndex ? 0x10 : 0);      // has index
        put32(s, frames);
        put32(s, 0);                              // initial frames
        put32(s, 1);                              // streams
        put32(s, largest);                        // suggested buffer size
        put32(s, uint32_t(w));
        put32(s, uint32_t(h));
        // Four reserved fields.
        for (int i = 0; i < 4; ++i) put32(s, 0);
        avih.end();
    }
    {
        Chunk strl(s, "LIST", "strl");
        Chunk strh(s, "strh");
        // An audio-only file gets an audio stream header with a zero handler and a PCM format
        // below; every other file gets a video header with the compression as handler.
        putTag(s, shape.audioOnly ? "auds" : "vids");
        if (shape.audioOnly) put32(s, 0);
        else putTag(s, shape.compression);
        put32(s, 0);                 // flags
        put16(s, 0);                 // priority
        put16(s, 0);                 // language
        put32(s, 0);                 // initial frames
        // For audio, scale 2 and rate 44100 give 22050 blocks a second, the PCM rate written
        // below.
        put32(s, shape.audioOnly ? 2 : 1);                        // scale
        put32(s, shape.audioOnly ? 44100 : uint32_t(shape.fps));  // rate
        put32(s, 0);                 // start
        put32(s, frames);
        put32(s, largest);           // suggested buffer size
        put32(s, 0xFFFFFFFFu);       // quality
        put32(s, shape.audioOnly ? 2 : 0);        // sample size
        // The frame rectangle: left 0, top 0, right w, bottom h, 16 bits each.
        put16(s, 0);
        put16(s, 0);
        put16(s, uint16_t(w));
        put16(s, uint16_t(h));
        strh.end();
        Chunk strf(s, "strf");
        if (shape.audioOnly) {
            put16(s, 1);       // PCM
            put16(s, 1);       // mono
            // Sample rate 22050, 44100 bytes a second, blocks of 2 bytes, 16 bits a sample.
            put32(s, 22050);
            put32(s, 44100);
            put16(s, 2);
            put16(s, 16);
        } else {
            // A 40-byte bitmap info header.
            put32(s, 40);
            put32(s, uint32_t(w));
            put32(s, uint32_t(h));  // positive: bottom-up rows
            put16(s, 1);
            put16(s, uint16_t(shape.bitCount));
            if (raw) put32(s, 0);   // BI_RGB
            else putTag(s, shape.compression);
            put32(s, frameBytes);
            put32(s, 0);
            put32(s, 0);
            // The colours-used count is the palette's length, zero when there is none.
            put32(s, uint32_t(shape.palette.size()));
            put32(s, 0);
            for (uint32_t rgb : shape.palette) put32(s, rgb);  // blue, green, red, 0
        }
        strf.end();
        strl.end();
    }
    hdrl.end();

    // Each index entry points at its chunk, with that chunk's offset from the movi list type.
    struct Entry {
        const AviChunk* chunk;
        uint32_t offset;
    };
    std::vector<Entry> index;
    Chunk movi(s, "LIST", "movi");
    const size_t moviData = movi.sizeAt + 4;  // offsets in idx1 count from the "movi" tag
    for (const AviChunk& c : shape.chunks) {
        // Taken before the chunk's header is written, so it points at the chunk's tag; the first
        // chunk's offset is 4, just past "movi".
        index.push_back({&c, uint32_t(s.size() - moviData)});
        Chunk out(s, c.tag.c_str());
        s += c.data;
        out.end();
    }
    movi.end();
    if (shape.withIndex) {
        Chunk idx1(s, "idx1");
        for (const Entry& e : index) {
            // Palette-change entries get 0x100, key frames 0x10 and every other chunk 0.
            const bool palette = e.chunk->tag.compare(2, 2, "pc") == 0;
            putTag(s, e.chunk->tag.c_str());
            put32(s, palette ? 0x100 : e.chunk->key ? 0x10 : 0);  // no time / key frame
            put32(s, e.offset);
            put32(s, uint32_t(e.chunk->data.size()));
        }
        idx1.end();
    }
    // Ended last, so the RIFF size covers movi and idx1 too.
    riff.end();
    return s;
}

// One uncompressed 24-bit bottom-up "00db" chunk per frame, every one flagged key; a dropped frame
// keeps an empty chunk. Audio-only files get a "00wb" chunk of 1470 zero bytes instead.
std::string rawNumberedAvi(const RawAviSpec& shape) {
    const int w = shape.width, h = shape.height;
    // 24-bit rows padded to 4 bytes.
    const size_t rowSize = size_t((w * 24 + 31) / 32 * 4);
    HandAviSpec hand;
    hand.width = w;
    hand.height = h;
    hand.withIndex = shape.withIndex;
    hand.audioOnly = shape.audioOnly;
    for (int k = 0; k < shape.frames; ++k) {
        AviChunk c{shape.audioOnly ? "00wb" : "00db", {}, true};
        if (std::find(shape.dropFrames.begin(), shape.dropFrames.end(), k) == shape.dropFrames.end()) {
            c.data.assign(shape.audioOnly ? 1470 : rowSize * size_t(h), '\0');
            for (int row = 0; !shape.audioOnly && row < h; ++row) {
                const int y = h - 1 - row;  // bottom-up
                auto* p = reinterpret_cast<uint8_t*>(&c.data[size_t(row) * rowSize]);
                for (int x = 0; x < w; ++x) {
                    uint8_t rgb[3];
                    numberedPixel(k, x, y, w, h, rgb);
                    // Pixels are stored blue, green, red.
                    p[3 * x] = rgb[2];
                    p[3 * x + 1] = rgb[1];
                    p[3 * x + 2] = rgb[0];
                }
            }
        }
        hand.chunks.push_back(std::move(c));
    }
    return handMadeAvi(hand);
}

// 8-bit run-length frames with a grey palette; frames that are not key repeat no row unchanged
// since the frame before, moving past such rows with delta escapes.
std::string rleNumberedAvi(const RleAviSpec& shape) {
    const int w = shape.width, h = shape.height;
    HandAviSpec hand;
    hand.width = w;
    hand.height = h;
    hand.compression = "mrle";
    hand.bitCount = 8;
    // Entry v is grey v, so each pixel byte is its own grey level.
    for (uint32_t v = 0; v < 256; ++v) hand.palette.push_back(v << 16 | v << 8 | v);
    // A texture of its own: 0..32 added, so bright is 215..247 and dark 40..72.
    auto rowOf = [&](int k, int y) {  // y counts from the top
        std::string row(size_t(w), '\0');
        for (int x = 0; x < w; ++x) {
            const bool on = (k >> blockOf(x, y, w, h)) & 1;
            row[size_t(x)] = char((on ? 215 : 40) + (x / 3 + y) % 5 * 8);
        }
        return row;
    };
    // Encoded mode only: a count then a value, runs of at most 255; "AAAB" gives 3, A, 1, B.
    auto runs = [](std::string& out, const std::string& row) {
        for (size_t x = 0; x < row.size();) {
            size_t n = 1;
            while (x + n < row.size() && n < 255 && row[x + n] == row[x]) ++n;
            out.push_back(char(n));
            out.push_back(row[x]);
            x += n;
        }
    };
    for (int k = 0; k < shape.frames; ++k) {
        AviChunk c;
        c.tag = "00dc";
        // Key frames come every keyEvery frames; only non-key frames skip rows.
        const bool key = k % shape.keyEvery == 0;
        c.key = key;
        int skipped = 0;  // rows passed over since the last one written
        for (int line = 0; line < h; ++line) {  // bottom row first
            const int y = h - 1 - line;
            const std::string row = rowOf(k, y);
            // Compares the row with the same row of frame k - 1; a key frame writes every row.
            if (!key && row == rowOf(k - 1, y)) {
                ++skipped;
                continue;
            }
            // Each delta escape 0, 2, 0, n moves n rows on, at most 255 at a time: 300 rows become
            // 255 then 45. Rows skipped at the picture's end get no escape, as end-of-picture
            // closes them.
            for (; skipped > 0; skipped -= std::min(skipped, 255)) {
                c.data += std::string("\0\2\0", 3);
                c.data.push_back(char(std::min(skipped, 255)));
            }
            runs(c.data, row);
            c.data += std::string("\0\0", 2);  // end of the row
        }
        c.data += std::string("\0\1", 2);  // end of the picture
        hand.chunks.push_back(std::move(c));
    }
    return handMadeAvi(hand);
}

namespace {

// Bits written most significant first.
struct BitWriter {
    std::string out;
    int used = 0;  // bits used of the last byte
    // Writes the low `bits` of v from the highest down, starting a zero byte whenever the last one
    // is full; put(1, 2) on an empty writer gives the byte 0x40 with two bits used.
    void put(uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used == 0) out.push_back('\0');
            if ((v >> i) & 1) out.back() = char(uint8_t(out.back()) | (0x80 >> used));
            used = (used + 1) % 8;
        }
    }
    // MPEG-4 stuffing: a zero bit, then ones up to the byte's end.
    void stuff() {
        // A byte already full still gets a whole byte: the zero bit and seven ones.
        put(0, 1);
        while (used != 0) put(1, 1);
    }
};

// A not-coded P-VOP for frame k, the one before it in coding order being frame
// `previous`, at `fps` frames a second (the time base the encoder wrote).
std::string notCodedVop(int k, int previous, int fps) {
    // The fewest bits that hold fps - 1: 25 fps needs 5, since 32 >= 25.
    int bits = 1;
    while ((1 << bits) < fps) ++bits;
    BitWriter b;
    // The 32-bit VOP start code.
    b.put(0x1B6, 32);
    b.put(1, 2);  // P
    // One 1 for each whole second passed since the previous frame, ended by the 0: previous 24 and
    // k 25 at 25 fps gives one 1.
    for (int s = previous / fps; s < k / fps; ++s) b.put(1, 1);  // whole seconds on
    b.put(0, 1);
    b.put(1, 1);  // marker
    // The time increment within the second.
    b.put(uint32_t(k % fps), bits);
    b.put(1, 1);  // marker
    b.put(0, 1);  // not coded
    b.stuff();
    return b.out;
}

// Packets of the mpeg4 encoder for frames 0..frames-1 in coding order, each with the
// frame it shows. Frames in `skip` are not handed to the encoder.
struct CodedPacket {
    std::string data;
    // The frame the packet shows, taken from its pts, which is the frame number.
    int64_t frame;
    bool key;
};
// Encodes with mpeg4 at quantiser 3, bit-exact, from a source video when one is named or from
// painted textured pictures otherwise, appending each packet as it comes out.
bool encodeMpeg4(const Mpeg4ChunksSpec& shape, const std::vector<int>& skip, std::vector<CodedPacket>& out,
                 std::string* error) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return fail(error, "no encoder mpeg4");
    SourcePictures source;
    if (!shape.from.empty() && !source.open(shape.from)) return fail(error, "cannot read " + shape.from.string());
    const int width = shape.from.empty() ? shape.width : source.width;
    const int height = shape.from.empty() ? shape.height : source.height;
    std::unique_ptr<AVCodecContext, Free> enc(avcodec_alloc_context3(codec));
    enc->width = width;
    enc->height = height;
    enc->time_base = {1, shape.fps};
    enc->framerate = {shape.fps, 1};
    enc->gop_size = shape.gop;
    enc->max_b_frames = shape.maxBFrames;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    // Fixed quantiser and bit-exact output, so the same input gives the same bytes.
    enc->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    enc->global_quality = FF_QP2LAMBDA * 3;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "sc_threshold", "1000000000", 0);  // key frames only every gop frames
    const int opened = avcodec_open2(enc.get(), codec, &opts);
    av_dict_free(&opts);
    if (opened < 0) return fail(error, "cannot open encoder mpeg4");
    std::unique_ptr<AVFrame, Free> rgb(av_frame_alloc()), pic(av_frame_alloc());
    rgb->format = AV_PIX_FMT_RGB24;
    pic->format = AV_PIX_FMT_YUV420P;
    rgb->width = pic->width = width;
    rgb->height = pic->height = height;
    if (av_frame_get_buffer(rgb.get(), 0) < 0 || av_frame_get_buffer(pic.get(), 0) < 0) return fail(error, "frames");
    std::unique_ptr<SwsContext, Free> sws(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height,
                                                         AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
    std::unique_ptr<AVPacket, Free> pkt(av_packet_alloc());
    auto drain = [&] {
        while (avcodec_receive_packet(enc.get(), pkt.get()) == 0) {
            out.push_back({std::string(reinterpret_cast<const char*>(pkt->data), size_t(pkt->size)), pkt->pts,
                           (pkt->flags & AV_PKT_FLAG_KEY) != 0});
            av_packet_unref(pkt.get());
        }
    };
    // Runs only with a source video, until it ends; next() writes YUV 4:2:0 straight into pic, so
    // there is no conversion.
    for (int k = 0; !shape.from.empty(); ++k) {
        if (av_frame_make_writable(pic.get()) < 0) return fail(error, "w");
        if (!source.next(pic.get())) break;
        pic->pts = k;
        if (avcodec_send_frame(enc.get(), pic.get()) < 0) return fail(error, "encode");
        drain();
    }
    // Runs only without a source video; frames in `skip` are not sent, and the rest keep their own
    // numbers as pts.
    for (int k = 0; k < shape.frames && shape.from.empty(); ++k) {
        if (std::find(skip.begin(), skip.end(), k) != skip.end()) continue;
        if (av_frame_make_writable(pic.get()) < 0) return fail(error, "w");
        for (int y = 0; y < shape.height; ++y) {
            uint8_t* row = rgb->data[0] + y * rgb->linesize[0];
            for (int x = 0; x < shape.width; ++x)
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = level(k, x, y, shape.width, shape.height, true);
        }
        sws_scale(sws.get(), rgb->data, rgb->linesize, 0, shape.height, pic->data, pic->linesize);
        pic->pts = k;
        if (avcodec_send_frame(enc.get(), pic.get()) < 0) return fail(error, "encode");
        drain();
    }
    // Flushes the encoder so held-back frames come out too.
    avcodec_send_frame(enc.get(), nullptr);
    drain();
    return true;
}

}  // namespace

// Puts the mpeg4 packets into a handmade AVI, one chunk per frame. Without B-frames, notCoded
// frames are left out of the encode and replaced by handmade not-coded VOPs. With B-frames, every
// frame is encoded and the chunks are packed around each anchor.
bool writeMpeg4ChunksAvi(const std::filesystem::path& path, const Mpeg4ChunksSpec& shape, std::string* error) {
    std::vector<CodedPacket> packets;
    // With B-frames notCoded is not used to skip frames; without them those frames are never sent
    // to the encoder.
    if (!encodeMpeg4(shape, shape.maxBFrames > 0 ? std::vector<int>{} : shape.notCoded, packets, error)) return false;
    HandAviSpec hand;
    hand.width = shape.width;
    hand.height = shape.height;
    int frames = shape.frames;
    // With a source video the size is the source's and the frame count is the packet count.
    if (!shape.from.empty()) {
        SourcePictures source;
        if (!source.open(shape.from)) return fail(error, "cannot read " + shape.from.string());
        hand.width = source.width;
        hand.height = source.height;
        frames = int(packets.size());
    }
    hand.fps = shape.fps;
    // The stream handler differs for packed B-frames.
    hand.compression = shape.maxBFrames > 0 ? "DX50" : "FMP4";
    hand.bitCount = 24;
    // allKeys flags every chunk key in the index whatever the packet was.
    auto add = [&](std::string data, bool key) { hand.chunks.push_back({"00dc", std::move(data), key || shape.allKeys}); };
    if (shape.maxBFrames == 0) {
        // `next` walks the packets and `previous` is the last frame placed, so each not-coded VOP
        // counts seconds from it.
        size_t next = 0;
        int previous = -1;
        for (int k = 0; k < shape.frames; ++k) {
            if (std::find(shape.notCoded.begin(), shape.notCoded.end(), k) != shape.notCoded.end()) {
                add(notCodedVop(k, previous, shape.fps), false);
            } else {
                // Packets must come in frame order, one for each frame not in notCoded.
                if (next >= packets.size() || packets[next].frame != k) return fail(error, "packets out of order");
                add(packets[next].data, packets[next].key);
                ++next;
            }
            previous = k;
        }
    } else {
        // Each anchor with the B-frame after it, the other B-frames of that anchor
        // alone, then a not-coded frame in the anchor's place.
        for (size_t i = 0; i < packets.size();) {
            const CodedPacket& anchor = packets[i++];
            std::vector<const CodedPacket*> bs;
            while (i < packets.size() && packets[i].frame < anchor.frame) bs.push_back(&packets[i++]);
            if (bs.empty()) {
                add(anchor.data, anchor.key);
                continue;
            }
            add(anchor.data + bs[0]->data, anchor.key);
            for (size_t j = 1; j < bs.size(); ++j) add(bs[j]->data, false);
            add(notCodedVop(int(anchor.frame), int(anchor.frame), shape.fps), false);
        }
        // The user data string of the encoders that packed their B-frames this way,
        // after the layer headers, before the group and the first picture.
        std::string& first = hand.chunks.front().data;
        // The earlier of the group start code and the VOP start code, so the inserted data lands
        // after the layer headers.
        const size_t at = std::min(first.find(std::string("\0\0\x01\xB3", 4)), first.find(std::string("\0\0\x01\xB6", 4)));
        if (at == std::string::npos) return fail(error, "no picture in the first packet");
        first.insert(at, std::string("\0\0\x01\xB2" "DivX503b1393p", 17));
    }
    // Fails unless there is exactly one chunk per frame.
    if (int(hand.chunks.size()) != frames) return fail(error, "chunks do not match the frames");
    std::ofstream file(path, std::ios::binary);
    file << handMadeAvi(hand);
    return bool(file);
}

namespace {

// Entry i of the palette as change v (0 the first palette) sets it.
uint32_t paletteEntry(int v, int i) {
    // Each change v mixes its own multiples into r, g and b; entry 0 of palette 0 is 0x000080.
    const uint32_t r = uint32_t(i * 5 + v * 97) & 255, g = uint32_t(i * 11 + v * 41) & 255,
                   b = uint32_t(i * 3 + 128 + v * 59) & 255;
    return r << 16 | g << 8 | b;
}

// Wraps at 256 through the uint8_t: x 40, y 0, k 0 gives 280, which is 24.
uint8_t paletteIndexOf(int k, int x, int y) { return uint8_t(x * 7 + y * 3 + k); }

}  // namespace

// 8-bit frames bottom-up with the palette from paletteEntry(0, i), plus palette-change chunks
// placed just before the frames they apply to.
std::string paletteAvi(const PaletteAviSpec& shape) {
    const int w = shape.width, h = shape.height;
    const size_t rowSize = size_t((w * 8 + 31) / 32 * 4);
    HandAviSpec hand;
    hand.width = w;
    hand.height = h;
    hand.bitCount = 8;
    hand.withIndex = shape.withIndex;
    for (int i = 0; i < 256; ++i) hand.palette.push_back(paletteEntry(0, i));
    for (int k = 0; k < shape.frames; ++k) {
        for (size_t v = 0; v < shape.changes.size(); ++v) {
            const PaletteAviSpec::Change& c = shape.changes[v];
            // Only changes set before frame k go here; several for one frame go in list order.
            if (c.before != k) continue;
            // First index, count (its low byte, so 256 becomes 0), two zero flag bytes, then each
            // entry as red, green, blue, 0, unlike the format header's blue, green, red, 0.
            std::string change{char(c.first), char(c.count & 255), '\0', '\0'};
            for (int i = c.first; i < c.first + c.count; ++i) {
                const uint32_t rgb = paletteEntry(int(v) + 1, i);
                change += {char(rgb >> 16), char(rgb >> 8), char(rgb), '\0'};
            }
            hand.chunks.push_back({"00pc", change, false});
        }
        AviChunk frame{"00db", std::string(rowSize * size_t(h), '\0'), true};
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) frame.data[size_t(row) * rowSize + size_t(x)] = char(paletteIndexOf(k, x, h - 1 - row));
        hand.chunks.push_back(std::move(frame));
    }
    return handMadeAvi(hand);
}

// The pixels frame k should show, top row first, as 0xRRGGBB. Every change with before <= k is
// applied in list order, so later ones win, and indices past 255 are ignored.
std::vector<uint32_t> paletteFrame(const PaletteAviSpec& shape, int k) {
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = paletteEntry(0, i);
    for (size_t v = 0; v < shape.changes.size(); ++v) {
        const PaletteAviSpec::Change& c = shape.changes[v];
        if (c.before > k) continue;
        for (int i = c.first; i < c.first + c.count && i < 256; ++i) palette[i] = paletteEntry(int(v) + 1, i);
    }
    std::vector<uint32_t> out;
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x) out.push_back(palette[paletteIndexOf(k, x, y)]);
    return out;
}

namespace {

// FFmpeg's scale filter, bilinear, from pictures of one size and format to another
// size in 32- or 24-bit pixels, on one thread.
class ScaleFilter {
public:
    // Rebuilds the graph only when its description differs from the last one built. KEEP_REF
    // leaves the caller's frame untouched; one picture goes in and one comes out.
    QImage convert(AVFrame* frame, int toW, int toH, bool bits24) {
        const std::string args = "video_size=" + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
                                 ":pix_fmt=" + std::to_string(frame->format) + ":time_base=1/30:pixel_aspect=1/1";
        const std::string chain = "scale=" + std::to_string(toW) + ":" + std::to_string(toH) +
                                  ":flags=bilinear,format=pix_fmts=" + (bits24 ? "bgr24" : "bgra");
        if (args + chain != made_ && !make(args, chain)) return {};
        if (av_buffersrc_add_frame_flags(src_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return {};
        std::unique_ptr<AVFrame, Free> out(av_frame_alloc());
        if (av_buffersink_get_frame(sink_, out.get()) < 0) return {};
        QImage picture(out->width, out->height, bits24 ? QImage::Format_BGR888 : QImage::Format_RGB32);
        // Copied row by row because the filter's line size and the image's may differ.
        for (int y = 0; y < out->height; ++y)
            std::memcpy(picture.scanLine(y), out->data[0] + ptrdiff_t(y) * out->linesize[0],
                        size_t(out->width) * (bits24 ? 3 : 4));
        return picture;
    }

private:
    // made_ is cleared first, so a failed build forces another try on the next call.
    bool make(const std::string& args, const std::string& chain) {
        made_.clear();
        graph_.reset(avfilter_graph_alloc());
        if (!graph_) return false;
        graph_->nb_threads = 1;
        // `outputs` names the buffer source "in" and `inputs` the sink "out", the labels the
        // parsed chain joins between.
        AVFilterInOut *outputs = avfilter_inout_alloc(), *inputs = avfilter_inout_alloc();
        bool ok = outputs && inputs &&
                  avfilter_graph_create_filter(&src_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                               graph_.get()) >= 0 &&
                  avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                               graph_.get()) >= 0;
        if (ok) {
            outputs->name = av_strdup("in");
            outputs->filter_ctx = src_;
            inputs->name = av_strdup("out");
            inputs->filter_ctx = sink_;
            ok = avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
                 avfilter_graph_config(graph_.get(), nullptr) >= 0;
        }
        // Freed on every path; parsing may have consumed or replaced them.
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (ok) made_ = args + chain;
        return ok;
    }

    std::unique_ptr<AVFilterGraph, Free> graph_;
    AVFilterContext* src_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    // The args and chain of the graph built last.
    std::string made_;
};

// FFmpeg's straight decode, each picture converted at width x height (0: its own),
// by the scale filter with `filtered`.
std::vector<QImage> decodeStraight(const std::filesystem::path& path, const std::function<bool(int)>& keep,
                                   std::vector<int64_t>* times, int width, int height, bool bits24,
                                   bool filtered = false) {
    std::vector<QImage> out;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return out;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> fmt(raw, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return out;
    const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return out;
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
    if (!codec) return out;
    std::unique_ptr<AVCodecContext, Free> dec(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(dec.get(), fmt->streams[index]->codecpar);
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) return out;
    std::unique_ptr<AVPacket, Free> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, Free> frame(av_frame_alloc());
    ScaleFilter filter;
    // Records a time for every decoded picture, kept or not; one that keep rejects gets a null
    // image, so the list stays one entry per picture in decode order.
    auto take = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
            if (times) times->push_back(frame->best_effort_timestamp == AV_NOPTS_VALUE ? -1 : frame->best_effort_timestamp);
            if (keep && !keep(int(out.size()))) {
                out.emplace_back();
                av_frame_unref(frame.get());
                continue;
            }
            const int w = frame->width, h = frame->height;
            // A width or height of 0 keeps the picture's own size.
            const int toW = width > 0 ? width : w, toH = height > 0 ? height : h;
            if (filtered) {
                out.push_back(filter.convert(frame.get(), toW, toH, bits24));
                av_frame_unref(frame.get());
                continue;
            }
            QImage picture(toW, toH, bits24 ? QImage::Format_BGR888 : QImage::Format_RGB32);
            // A bilinear conversion made and freed for each picture, so the size and format may
            // change between pictures.
            SwsContext* sws = sws_getContext(w, h, AVPixelFormat(frame->format), toW, toH,
                                             bits24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                             nullptr, nullptr);
            uint8_t* dst[4] = {picture.bits(), nullptr, nullptr, nullptr};
            int stride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
            if (sws) sws_scale(sws, frame->data, frame->linesize, 0, h, dst, stride);
            sws_freeContext(sws);
            out.push_back(picture);
            av_frame_unref(frame.get());
        }
    };
    // Errors from sending packets are ignored; pictures are taken after each packet of the video
    // stream.
    while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == index) {
            avcodec_send_packet(dec.get(), pkt.get());
            take();
        }
        av_packet_unref(pkt.get());
    }
    // A null packet flushes the decoder so held-back pictures come out.
    avcodec_send_packet(dec.get(), nullptr);
    take();
    return out;
}

}  // namespace

std::vector<QImage> ffmpegPictures(const std::filesystem::path& path, const std::function<bool(int)>& keep,
                                   std::vector<int64_t>* times) {
    return decodeStraight(path, keep, times, 0, 0, false);
}

std::vector<QImage> ffmpegPicturesStretched(const std::filesystem::path& path, int width, int height,
                                            const std::function<bool(int)>& keep, bool bits24) {
    return decodeStraight(path, keep, nullptr, width, height, bits24);
}

std::vector<QImage> ffmpegScaleFilterPictures(const std::filesystem::path& path, int width, int height, bool bits24) {
    return decodeStraight(path, {}, nullptr, width, height, bits24, true);
}

// For each frame n, the index of the decoded picture on show at time n, counting from the first
// picture's time. Converting no picture keeps this cheap.
std::vector<int> ffmpegPicturesByTime(const std::filesystem::path& path, int frames) {
    std::vector<int64_t> times;
    ffmpegPictures(path, [](int) { return false; }, &times);
    if (times.empty()) return {};
    // A picture without a time gets the previous one's plus 1; a first one without a time stays
    // -1.
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] < 0) times[i] = times[i - 1] + 1;
    std::vector<int> shows;
    size_t i = 0;
    for (int n = 0; n < frames; ++n) {
        while (i + 1 < times.size() && times[i + 1] - times[0] <= n) ++i;
        shows.push_back(int(i));
    }
    return shows;
}

namespace {

// Calls `chunk` with the place and size of each of the first video stream's frame
// chunks of the file's bytes, in file order.
void forEachVideoChunk(const std::string& d, const std::function<void(size_t, uint32_t)>& chunk) {
    // Reads a 32-bit size in host byte order.
    auto le32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &d[at], 4);
        return v;
    };
    // Stops when fewer than 8 bytes remain; a size running past the end just ends the walk.
    for (size_t p = 0; p + 8 <= d.size();) {
        const std::string tag = d.substr(p, 4);
        const uint32_t size = le32(p + 4);
        // Steps into RIFF and into movi and rec lists by passing only their 12-byte headers; every
        // other chunk or list is passed over whole, pad byte included.
        if (tag == "RIFF" || (tag == "LIST" && p + 12 <= d.size() && (d.compare(p + 8, 4, "movi") == 0 ||
                                                                       d.compare(p + 8, 4, "rec ") == 0))) {
            p += 12;
            continue;
        }
        // Only stream 00's compressed and uncompressed frame chunks are reported.
        if (tag == "00dc" || tag == "00db") chunk(p, size);
        p += 8 + size_t(size) + (size & 1);
    }
}

}  // namespace

std::vector<uint32_t> videoChunkSizes(const std::filesystem::path& path) {
    std::vector<uint32_t> sizes;
    forEachVideoChunk(fileBytes(path), [&](size_t, uint32_t size) { sizes.push_back(size); });
    return sizes;
}

// Zeroes each frame chunk's payload in place, keeping every size; empty chunks and those running
// past the end are left. Returns the number wiped, or -1 if the stream failed. The bytes are read
// whole before the file is opened for writing.
int wipeVideoChunks(const std::filesystem::path& path) {
    const std::string d = fileBytes(path);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    int wiped = 0;
    forEachVideoChunk(d, [&](size_t at, uint32_t size) {
        if (size == 0 || at + 8 + size > d.size()) return;
        out.seekp(std::streamoff(at + 8));
        out.write(std::string(size, '\0').data(), std::streamsize(size));
        ++wiped;
    });
    return out ? wiped : -1;
}

// The reverse of numberedPixel: each block's mean grey, taken over its middle half, gives bit b
// when above 170 and clear when at most 85. Anything between, or an empty block, means no numbered
// picture, so -1.
int frameNumberOf(const QImage& image) {
    if (image.isNull()) return -1;
    const int w = image.width(), h = image.height();
    int k = 0;
    for (int b = 0; b < kCols * kRows; ++b) {
        const int x0 = (b % kCols) * w / kCols, x1 = (b % kCols + 1) * w / kCols;
        const int y0 = (b / kCols) * h / kRows, y1 = (b / kCols + 1) * h / kRows;
        // Quarter margins keep edges and scaling blur out of the mean: in a 64 x 48 image block 5
        // spans x 16..31 and y 16..31, and only x 20..27, y 20..27 are read.
        const int mx = (x1 - x0) / 4, my = (y1 - y0) / 4;
        long sum = 0, n = 0;
        for (int y = y0 + my; y < y1 - my; ++y)
            for (int x = x0 + mx; x < x1 - mx; ++x, ++n) sum += qGray(image.pixel(x, y));
        if (n == 0) return -1;
        const long mean = sum / n;
        if (mean > 170) k |= 1 << b;
        else if (mean > 85) return -1;
    }
    return k;
}

}  // namespace rvtest

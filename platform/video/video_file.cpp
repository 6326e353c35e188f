#include "platform/video/video_file.h"

#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace rv::avi {

namespace {

// The stream's headers from its first picture's chunk, for a stream whose format
// carries none: an MPEG-4 stream's layer headers and user data, an H.264 stream's
// parameter sets. A decode that starts after a jump then knows the stream as a
// straight play from the first picture does: that its B-frames are packed, say,
// which only the user data string at the start announces.
void headersFromFirstChunk(AVCodecContext* dec, const VideoFile& s) {
    const FrameTable& table = s.table;
    if (dec->extradata_size > 0) return;
    const AVBitStreamFilter* filter = av_bsf_get_by_name("extract_extradata");
    if (!filter || !filter->codec_ids) return;
    bool known = false;
    for (const AVCodecID* id = filter->codec_ids; *id != AV_CODEC_ID_NONE; ++id) known = known || *id == dec->codec_id;
    auto first = std::find_if(table.chunks.begin(), table.chunks.end(), [](const Chunk& c) { return c.size > 0; });
    if (!known || first == table.chunks.end() || first->size > uint32_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return;
    AVBSFContext* bsf = nullptr;
    if (av_bsf_alloc(filter, &bsf) < 0) return;
    bsf->par_in->codec_id = dec->codec_id;
    AVPacket* pkt = av_packet_alloc();
    if (pkt && av_bsf_init(bsf) >= 0 && av_new_packet(pkt, int(first->size)) >= 0 &&
        s.readChunk(size_t(first - table.chunks.begin()), pkt->data, first->size) && av_bsf_send_packet(bsf, pkt) >= 0 &&
        av_bsf_receive_packet(bsf, pkt) >= 0) {
        size_t size = 0;
        const uint8_t* headers = av_packet_get_side_data(pkt, AV_PKT_DATA_NEW_EXTRADATA, &size);
        if (headers && size > 0 && size < size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
            dec->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
            if (dec->extradata) {
                std::memcpy(dec->extradata, headers, size);
                dec->extradata_size = int(size);
            }
        }
    }
    av_packet_free(&pkt);
    av_bsf_free(&bsf);
}

// The decoder of a codec. FFmpeg looks for it through its whole list of codecs
// each time, which costs about as much as reading a small file's headers; the
// answer never changes while the program runs.
const AVCodec* decoderOf(AVCodecID id) {
    static std::mutex m;
    static auto* known = new std::vector<std::pair<AVCodecID, const AVCodec*>>;  // never destroyed
    std::lock_guard g(m);
    for (const auto& [k, codec] : *known)
        if (k == id) return codec;
    const AVCodec* codec = avcodec_find_decoder(id);
    known->emplace_back(id, codec);
    return codec;
}

}  // namespace

VideoFile::~VideoFile() {
    avcodec_parameters_free(&params);
    avcodec_parameters_free(&parsing);
    if (fd >= 0) ::close(fd);
}

void VideoFile::inexact(const char* why, const char* effect) const {
    if (exact.exchange(false) == false) return;
    qWarning("video %s: %s; %s", file.string().c_str(), why, effect);
}

const std::vector<uint8_t>* VideoFile::paletteAt(int32_t frame) const {
    auto it = std::upper_bound(table.palettes.begin(), table.palettes.end(), frame,
                               [](int32_t f, const PaletteChunk& pc) { return f < pc.before; });
    const size_t changes = size_t(it - table.palettes.begin());
    if (changes == 0 || changes > changedPalettes.size()) return &palette;
    return &changedPalettes[changes - 1];
}

int32_t VideoFile::resolve(int32_t n) const {
    if (n < 0 || n >= length || size_t(n) >= table.chunks.size() || table.keys.empty()) return -1;
    if (timing.timed) n = timelineOf(n);
    while (n >= 0 && drop(size_t(n))) --n;
    return n < table.keys.front() ? -1 : n;
}

int64_t VideoFile::pictureAfter(int64_t chunk, int pictures) const {
    int64_t c = chunk;
    for (;;) {
        while (size_t(c) < table.chunks.size() && drop(size_t(c))) ++c;
        if (pictures-- == 0 || size_t(c) >= table.chunks.size()) return c;
        ++c;
    }
}

std::unique_ptr<VideoFile> openVideoFile(const std::filesystem::path& file, FormatPtr fmt, Descriptor chunks,
                                         int streamIndex, int32_t length, bool walk, int32_t* result,
                                         std::unique_ptr<FrameTable> walked) {
    int32_t ignored = kAviOk;
    int32_t& why = result ? *result : ignored;
    why = kAviOk;
    if (!fmt) {
        fmt = openAvi(file, &why);
        chunks = chunksOf(fmt.get());
    }
    if (!fmt) return nullptr;
    why = kAviErrNoStream;
    if (streamIndex < 0 || unsigned(streamIndex) >= fmt->nb_streams) return nullptr;
    AVStream* st = fmt->streams[streamIndex];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return nullptr;
    why = kAviErrNoCodec;
    const AVCodec* codec = decoderOf(st->codecpar->codec_id);
    if (!codec) return nullptr;
    why = kAviErrFileOpen;

    auto vf = std::make_unique<VideoFile>();
    VideoFile& s = *vf;
    s.file = file;
    s.length = length;
    s.fd = chunks.release();
    if (s.fd < 0) return nullptr;
    const int64_t fileSize = ::lseek(s.fd, 0, SEEK_END);
    const int64_t startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
    s.intraOnly = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);

    // The stream's parameters as a decoder takes them, with the headers of its
    // first chunk where its format carries none.
    struct ContextFree {
        void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    };
    std::unique_ptr<AVCodecContext, ContextFree> dec(avcodec_alloc_context3(codec));
    if (!dec) return nullptr;
    if (avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) return nullptr;

    s.number = streamIndex;
    s.checkHeads = !walk && !walked && tableFromIndex(st, fileSize, startPts, length, s.table);
    if (walked) {
        s.table = std::move(*walked);
    } else if (!s.checkHeads) {
        scanChunks(s.fd, fileSize, streamIndex, s.table);
        // The walk finds where the chunks lie, not where the stream starts in the
        // file's time: its header says so, as the index's times do.
        startLater(s.table, streamStart(s.fd, fileSize, streamIndex), fileSize);
    }
    const AVCodecID id = st->codecpar->codec_id;
    s.id = id;
    // Every decode reads the first chunk: an index that lies about it gives way to
    // the walk at once, on the demuxer open already.
    auto first = std::find_if(s.table.chunks.begin(), s.table.chunks.end(), [](const Chunk& c) { return c.size > 0; });
    uint8_t none = 0;
    if (s.checkHeads && first != s.table.chunks.end()) s.readChunk(size_t(first - s.table.chunks.begin()), &none, 0);
    if (s.lied)
        return openVideoFile(file, std::move(fmt), Descriptor(std::exchange(s.fd, -1)), streamIndex, length, true,
                             result);
    if (walk)
        qWarning("video %s: its index points at a chunk that is not there; the frames are found by walking the "
                 "file's chunks instead",
                 file.string().c_str());
    headersFromFirstChunk(dec.get(), s);
    if (id == AV_CODEC_ID_MPEG4) s.layer = mpeg4Layer(dec->extradata, size_t(std::max(0, dec->extradata_size)));
    s.notCodedTest = id == AV_CODEC_ID_MPEG4 && s.layer.timeBits > 0;
    // Packed B-frames do not decode on frame threads.
    s.threadsHelp = (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) && !s.layer.packed;
    s.listKeys(st->codecpar);

    if (st->codecpar->format == AV_PIX_FMT_PAL8 || st->codecpar->bits_per_coded_sample <= 8) {
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (int(i) != streamIndex) fmt->streams[i]->discard = AVDISCARD_ALL;
        AVPacket* first = av_packet_alloc();
        for (int tries = 0; first && tries < 64 && av_read_frame(fmt.get(), first) >= 0; ++tries) {
            const bool ours = first->stream_index == streamIndex;
            size_t size = 0;
            if (ours) {
                if (const uint8_t* pal = av_packet_get_side_data(first, AV_PKT_DATA_PALETTE, &size))
                    if (size == AVPALETTE_SIZE) s.palette.assign(pal, pal + size);
            }
            av_packet_unref(first);
            if (ours) break;
        }
        av_packet_free(&first);
    }
    if (!s.palette.empty()) {
        if (!s.table.fromScan) scanChunks(s.fd, fileSize, streamIndex, s.table, false);
        s.changedPalettes = changedPalettes(s.fd, s.table, s.palette);
    }
    s.notCodedState = std::vector<std::atomic<uint8_t>>(s.notCodedTest ? s.table.chunks.size() : 0);
    s.codec = codec;
    s.timeBase = st->time_base;
    s.params = avcodec_parameters_alloc();
    if (!s.params || avcodec_parameters_from_context(s.params, dec.get()) < 0) return nullptr;
    return vf;
}

}  // namespace rv::avi

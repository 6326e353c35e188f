#include "platform/video/frame_source.h"

#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/video/bitstream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace rv::avi {

namespace {

bool ownKeyDetection(AVCodecID id) { return id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_H264; }

// The stream's headers from its first picture's chunk, for a stream whose format
// carries none: an MPEG-4 stream's layer headers and user data, an H.264 stream's
// parameter sets. A decode that starts after a jump then knows the stream as a
// straight play from the first picture does: that its B-frames are packed, say,
// which only the user data string at the start announces.
void headersFromFirstChunk(AVCodecContext* dec, const FrameSource& s) {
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

// `fmt` and `chunks`: the file's demuxer and a descriptor opened with it when the
// stream has them still, else null and closed.
std::unique_ptr<FrameSource> openSource(const std::filesystem::path& file, FormatPtr fmt, Descriptor chunks,
                                        int streamIndex, int32_t length, bool walk, int32_t* result) {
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

    auto src = std::make_unique<FrameSource>();
    FrameSource& s = *src;
    s.file = file;
    s.length = length;
    s.fd = chunks.release();
    if (s.fd < 0) return nullptr;
    const int64_t fileSize = ::lseek(s.fd, 0, SEEK_END);
    const int64_t startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
    s.intraOnly = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);

    s.dec = avcodec_alloc_context3(codec);
    s.pkt = av_packet_alloc();
    if (!s.dec || !s.pkt || !s.scratch) return nullptr;
    if (avcodec_parameters_to_context(s.dec, st->codecpar) < 0) return nullptr;
    s.dec->pkt_timebase = st->time_base;
    s.dec->thread_count = 1;
    s.dec->max_pixels = kMaxPixels;
    s.dec->get_buffer2 = frameBuffer;
    s.dec->opaque = s.picturePool.get();

    s.number = streamIndex;
    s.checkHeads = !walk && tableFromIndex(st, fileSize, startPts, length, s.table);
    if (!s.checkHeads) {
        scanChunks(s.fd, fileSize, streamIndex, s.table);
        // The walk finds where the chunks lie, not where the stream starts in the
        // file's time: its header says so, as the index's times do.
        startLater(s.table, streamStart(s.fd, fileSize, streamIndex), fileSize);
    }
    // Key frames from the pictures themselves: some muxers and repair tools flag
    // every frame of the index as one. Every picture of an intra codec; an MPEG-4
    // I-VOP, an H.264 IDR picture or recovery point among the frames the index
    // flags (all frames without an index), each checked when first needed; for
    // other codecs the index's flags, or what the codec's parser says of the
    // chunks without an index.
    const AVCodecID id = st->codecpar->codec_id;
    s.id = id;
    // Every decode reads the first chunk: an index that lies about it gives way to
    // the walk at once, on the demuxer open already.
    auto first = std::find_if(s.table.chunks.begin(), s.table.chunks.end(), [](const Chunk& c) { return c.size > 0; });
    uint8_t none = 0;
    if (s.checkHeads && first != s.table.chunks.end()) s.readChunk(size_t(first - s.table.chunks.begin()), &none, 0);
    if (s.lied) return openSource(file, std::move(fmt), Descriptor(std::exchange(s.fd, -1)), streamIndex, length, true, result);
    if (walk)
        qWarning("video %s: its index points at a chunk that is not there; the frames are found by walking the "
                 "file's chunks instead",
                 file.string().c_str());
    headersFromFirstChunk(s.dec, s);
    if (id == AV_CODEC_ID_MPEG4) s.layer = mpeg4Layer(s.dec->extradata, size_t(std::max(0, s.dec->extradata_size)));
    s.notCodedTest = id == AV_CODEC_ID_MPEG4 && s.layer.timeBits > 0;
    // Packed B-frames do not decode on frame threads.
    s.threadsHelp = (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) && !s.layer.packed;
    bool keysToCheck = false;
    if (s.intraOnly || ownKeyDetection(id)) {
        const AVCodecParameters* par = st->codecpar;
        s.nalLength = id == AV_CODEC_ID_H264 && par->extradata_size >= 7 && par->extradata[0] == 1
                          ? (par->extradata[4] & 3) + 1
                          : 0;
        keysToCheck = !s.intraOnly;
        std::vector<int32_t> keys;
        for (size_t i = 0; i < s.table.chunks.size(); ++i) {
            if (s.table.chunks[i].size == 0) continue;
            if (!s.intraOnly && !s.table.fromScan && !std::binary_search(s.table.keys.begin(), s.table.keys.end(), int32_t(i)))
                continue;
            keys.push_back(int32_t(i));
        }
        s.table.keys = std::move(keys);
    } else if (s.table.fromScan) {
        // What the codec's parser says of each chunk, asked when first needed.
        AVCodecParserContext* parser = av_parser_init(id);
        s.parsing = parser ? avcodec_parameters_alloc() : nullptr;
        av_parser_close(parser);
        if (s.parsing && avcodec_parameters_copy(s.parsing, st->codecpar) >= 0) {
            keysToCheck = true;
            for (size_t i = 0; i < s.table.chunks.size(); ++i)
                if (s.table.chunks[i].size > 0) s.table.keys.push_back(int32_t(i));
        }
    }
    // A decode can always start at the first picture.
    for (size_t i = 0; i < s.table.chunks.size(); ++i) {
        if (s.table.chunks[i].size == 0) continue;
        if (s.table.keys.empty() || s.table.keys.front() != int32_t(i)) s.table.keys.insert(s.table.keys.begin(), int32_t(i));
        break;
    }
    s.keyState = std::vector<std::atomic<uint8_t>>(s.table.keys.size());
    for (std::atomic<uint8_t>& k : s.keyState) k.store(keysToCheck ? FrameSource::kUnknown : FrameSource::kYes);
    if (!s.keyState.empty()) s.keyState.front().store(FrameSource::kYes);
    s.leading.assign(s.table.keys.size(), -1);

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
    s.coldFrom.assign(s.table.keys.size(), 0);
    s.standsAlone.assign(s.table.chunks.size(), -1);
    s.shownAt.assign(s.table.chunks.size(), -1);
    s.codec = codec;
    s.timeBase = st->time_base;
    s.params = avcodec_parameters_alloc();
    if (!s.params || avcodec_parameters_from_context(s.params, s.dec) < 0) return nullptr;
    why = kAviErrCodecOpen;
    if (avcodec_open2(s.dec, codec, nullptr) < 0) return nullptr;
    why = kAviOk;
    // The timing of a stream with B-frames and drop frames, where the table says
    // there are drop frames between its pictures or only the small chunks' tests
    // could say (MPEG-4): without such drop frames FFmpeg's timing is the chunks'
    // own, so none is read for it now.
    if (ownKeyDetection(id)) {
        const uint8_t gaps = s.gapsFromTable();
        if (gaps != FrameSource::kUnknown) s.gaps.store(gaps);
        if (gaps != FrameSource::kNo) timeFramesAsFFmpeg(s);
    }
    // An index found lying on the way: the table from a walk over the chunks.
    if (s.lied && !walk) return openSource(file, nullptr, Descriptor(), streamIndex, length, true, result);
    if (s.table.chunks.size() < size_t(std::max(length, 0)))
        qWarning("video %s: cut short: the file holds %zu of the %d frames its header gives", file.string().c_str(),
                 s.table.chunks.size(), length);
    return src;
}

}  // namespace rv::avi

// The keys of the frame table: listed at the open from the index or the walk,
// each checked by its picture's own bytes when a run would start there or its
// chunk is decoded, and searched. The answers are kept; they read the file
// only, so either side of a decoder may ask.
#include <QtGlobal>
#include <algorithm>
#include <vector>

#include "platform/video/video_file.h"

namespace rv::avi {

namespace {

// How far into a chunk its first picture is looked for; how much of a chunk is
// read at the most where the whole picture must be looked at.
constexpr size_t kKeyLook = 4096, kKeyLookFurther = size_t(1) << 18, kWholeLook = size_t(4) << 20;

bool mpeg12(AVCodecID id) { return id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO; }

// The codecs whose key check reads the whole picture.
bool wholeLook(AVCodecID id) {
    return id == AV_CODEC_ID_CINEPAK || id == AV_CODEC_ID_MSVIDEO1 || id == AV_CODEC_ID_MSRLE;
}

}  // namespace

bool ownKeyDetection(AVCodecID id) { return id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_H264; }

bool keysInPictures(AVCodecID id, const PictureShape& shape) {
    switch (id) {
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MSMPEG4V2:
    case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
    case AV_CODEC_ID_ZMBV:
    case AV_CODEC_ID_CINEPAK:
    case AV_CODEC_ID_MSVIDEO1:
        return true;
    case AV_CODEC_ID_MSRLE:
        return shape.bits == 4 || shape.bits == 8;
    default:
        return false;
    }
}

Access VideoFile::accessIn(const uint8_t* p, size_t n, size_t size) const {
    switch (id) {
    case AV_CODEC_ID_MPEG4: return mpeg4Access(p, n, layer.timeBits);
    case AV_CODEC_ID_H264: return h264Access(p, n, nalLength);
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO: return mpeg12Access(p, n);
    case AV_CODEC_ID_WMV2: return msmpeg4Access(p, n, true);
    case AV_CODEC_ID_ZMBV: return zmbvAccess(p, n);
    case AV_CODEC_ID_CINEPAK: return cinepakAccess(p, n, size);
    case AV_CODEC_ID_MSVIDEO1: return msvideo1Access(p, n, size, shape);
    case AV_CODEC_ID_MSRLE: return msrleAccess(p, n, size, shape);
    case AV_CODEC_ID_MSMPEG4V2:
    case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_WMV1: return msmpeg4Access(p, n, false);
    default: return Access::Unknown;
    }
}

Access VideoFile::accessOf(size_t i, const uint8_t* p, size_t n) const {
    const size_t size = table.chunks[i].size;
    if (wholeLook(id)) return accessIn(p, n, size);
    Access a = accessIn(p, std::min(n, kKeyLook), size);
    if (a == Access::Unknown && size > kKeyLook) a = accessIn(p, std::min(n, kKeyLookFurther), size);
    return a;
}

void VideoFile::listKeys(const AVCodecParameters* par) {
    // Key frames from the pictures themselves: some muxers and repair tools flag
    // every frame of the index as one. Every picture of an intra codec; among the
    // frames the index flags (all frames without an index) those whose picture
    // says it is one, each checked when first needed, for the codecs whose
    // pictures say it (keysInPictures); for other codecs the index's flags, which
    // a run checks against the picture it decodes (Learnt::keyPicture), or what
    // the codec's parser says of the chunks without an index.
    shape = {par->width, par->height, par->bits_per_coded_sample};
    // Every chunk with a picture flagged (drop frames may be or not).
    size_t pictures = 0, flagged = 0;
    for (const Chunk& c : table.chunks) pictures += c.size > 0;
    for (int32_t k : table.keys) flagged += k >= 0 && size_t(k) < table.chunks.size() && table.chunks[size_t(k)].size > 0;
    const bool allFlagged = !table.fromScan && pictures > 1 && flagged == pictures;
    // Without an index MPEG-1 and MPEG-2 keys are what FFmpeg's parser says.
    const bool ownCheck = keysInPictures(id, shape) && !(table.fromScan && mpeg12(id));
    bool keysToCheck = false;
    if (intraOnly || ownCheck) {
        nalLength = id == AV_CODEC_ID_H264 && par->extradata_size >= 7 && par->extradata[0] == 1
                        ? (par->extradata[4] & 3) + 1
                        : 0;
        keysToCheck = !intraOnly;
        std::vector<int32_t> keys;
        for (size_t i = 0; i < table.chunks.size(); ++i) {
            if (table.chunks[i].size == 0) continue;
            if (!intraOnly && !table.fromScan && !std::binary_search(table.keys.begin(), table.keys.end(), int32_t(i)))
                continue;
            keys.push_back(int32_t(i));
        }
        table.keys = std::move(keys);
    } else if (table.fromScan) {
        // What the codec's parser says of each chunk, asked when first needed.
        AVCodecParserContext* parser = av_parser_init(id);
        parsing = parser ? avcodec_parameters_alloc() : nullptr;
        av_parser_close(parser);
        if (parsing && avcodec_parameters_copy(parsing, par) >= 0) {
            keysToCheck = true;
            for (size_t i = 0; i < table.chunks.size(); ++i)
                if (table.chunks[i].size > 0) table.keys.push_back(int32_t(i));
        }
    }
    // A decode can always start at the first picture.
    for (size_t i = 0; i < table.chunks.size(); ++i) {
        if (table.chunks[i].size == 0) continue;
        if (table.keys.empty() || table.keys.front() != int32_t(i)) table.keys.insert(table.keys.begin(), int32_t(i));
        break;
    }
    if (allFlagged && !intraOnly)
        qWarning("video %s: its index flags every frame as a key frame; %s", file.string().c_str(),
                 keysToCheck ? "a jump decodes from the frames whose pictures say they are keys"
                             : "a frame counts as one until the picture decoded from it says it is not");
    keysFromDecode = !intraOnly && !keysToCheck;
    keyState = std::vector<std::atomic<uint8_t>>(table.keys.size());
    for (std::atomic<uint8_t>& k : keyState) k.store(keysToCheck ? kUnknown : kYes);
    if (!keyState.empty()) keyState.front().store(kYes);
}

bool VideoFile::parsedKey(size_t i, const uint8_t* p) const {
    const size_t size = table.chunks[i].size;
    std::call_once(firstChunkRead, [&] {
        const size_t first = size_t(table.keys.front());
        std::vector<uint8_t> bytes(size_t(table.chunks[first].size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        if (readChunk(first, bytes.data(), table.chunks[first].size)) firstChunk = std::move(bytes);
    });
    std::vector<uint8_t> own;
    if (!p) {
        own.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        if (!readChunk(i, own.data(), size)) return false;
        p = own.data();
    } else {
        own.assign(p, p + size);  // the parser reads past the end
        own.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        p = own.data();
    }
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* context = parser ? avcodec_alloc_context3(codec) : nullptr;
    bool key = false;
    if (context && avcodec_parameters_to_context(context, parsing) >= 0) {
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        uint8_t* out = nullptr;
        int outSize = 0;
        if (!firstChunk.empty())
            av_parser_parse2(parser, context, &out, &outSize, firstChunk.data(),
                             int(firstChunk.size() - AV_INPUT_BUFFER_PADDING_SIZE), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        av_parser_parse2(parser, context, &out, &outSize, p, int(size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        key = parser->key_frame == 1 || (parser->key_frame != 0 && parser->pict_type == AV_PICTURE_TYPE_I);
    }
    av_parser_close(parser);
    avcodec_free_context(&context);
    return key;
}

void VideoFile::learnKey(size_t i, const uint8_t* p, size_t n) const {
    auto it = std::lower_bound(table.keys.begin(), table.keys.end(), int32_t(i));
    if (it == table.keys.end() || *it != int32_t(i)) return;
    std::atomic<uint8_t>& state = keyState[size_t(it - table.keys.begin())];
    if (state.load(std::memory_order_relaxed) != kUnknown) return;
    const size_t size = table.chunks[i].size;
    if (parsing) {
        state.store(n >= size && parsedKey(i, p) ? kYes : kNo, std::memory_order_relaxed);
        return;
    }
    state.store(accessOf(i, p, n) == Access::Key ? kYes : kNo, std::memory_order_relaxed);
}

bool VideoFile::keyAt(int ki) const {
    std::atomic<uint8_t>& state = keyState[size_t(ki)];
    if (state.load(std::memory_order_relaxed) == kUnknown && parsing) {
        state.store(parsedKey(size_t(table.keys[size_t(ki)]), nullptr) ? kYes : kNo, std::memory_order_relaxed);
    } else if (state.load(std::memory_order_relaxed) == kUnknown) {
        const size_t i = size_t(table.keys[size_t(ki)]);
        const size_t size = table.chunks[i].size;
        std::vector<uint8_t> bytes(std::min(size, wholeLook(id) ? kWholeLook : kKeyLook));
        bool read = readChunk(i, bytes.data(), bytes.size());
        Access a = read ? accessIn(bytes.data(), bytes.size(), size) : Access::Unknown;
        if (read && a == Access::Unknown && !wholeLook(id) && size > kKeyLook) {
            const size_t had = bytes.size();
            bytes.resize(std::min(size, kKeyLookFurther));
            read = readChunk(i, bytes.data() + had, bytes.size() - had, had);
            if (read) a = accessIn(bytes.data(), bytes.size(), size);
        }
        state.store(read && a == Access::Key ? kYes : kNo, std::memory_order_relaxed);
    }
    return state.load(std::memory_order_relaxed) == kYes;
}

int VideoFile::keyIndexAtOrBefore(int64_t n) const {
    auto it = std::upper_bound(table.keys.begin(), table.keys.end(), n);
    int ki = int(it - table.keys.begin()) - 1;
    while (ki > 0 && !keyAt(ki)) --ki;
    return ki;
}

bool VideoFile::isKey(int64_t n) const {
    auto it = std::lower_bound(table.keys.begin(), table.keys.end(), n);
    return it != table.keys.end() && *it == n && keyAt(int(it - table.keys.begin()));
}

int VideoFile::keyBefore(int ki) const {
    --ki;
    while (ki > 0 && !keyAt(ki)) --ki;
    return ki;
}

int64_t VideoFile::nextKeyChunk(int ki) const {
    for (size_t k = size_t(ki) + 1; k < table.keys.size(); ++k)
        if (keyAt(int(k))) return table.keys[k];
    return -1;
}

int64_t VideoFile::groupEnd(int ki) const {
    const int64_t next = nextKeyChunk(ki);
    return next >= 0 ? next : int64_t(table.chunks.size());
}

}  // namespace rv::avi

#include "platform/video/decoding.h"

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rv::avi {

int frameBuffer(AVCodecContext* ctx, AVFrame* frame, int flags) {
    constexpr int kCodedMargin = 64;
    if (frame->width > kMaxSide + kCodedMargin || frame->height > kMaxSide + kCodedMargin) return AVERROR(EINVAL);
    if (auto* pool = static_cast<FramePool*>(ctx->opaque)) return pool->get(ctx, frame, flags);
    return avcodec_default_get_buffer2(ctx, frame, flags);
}

Learnt::Learnt(const VideoFile& f)
    : leading(f.table.keys.size(), -1),
      coldFrom(f.table.keys.size(), 0),
      shownAt(f.table.chunks.size(), -1),
      standsAlone(f.table.chunks.size(), -1),
      keyPicture(f.keysFromDecode ? f.table.keys.size() : 0, -1) {
    if (!keyPicture.empty()) keyPicture.front() = 1;
}

Decoding::Decoding(const VideoFile& f, FramePool& pictures, KeptPictures& kept, std::atomic<int64_t>& chunksFed)
    : file(f), pictures(pictures), kept(kept), chunksFed(chunksFed), learnt(f) {}

Decoding::~Decoding() {
    avcodec_free_context(&dec);
    av_packet_free(&pkt);
    av_buffer_pool_uninit(&pool);
}

bool Decoding::openDecoder() {
    dec = newDecoder(false);
    pkt = av_packet_alloc();
    return dec && pkt && scratch && avcodec_open2(dec, file.codec, nullptr) >= 0;
}

AVCodecContext* Decoding::newDecoder(bool threads) const {
    AVCodecContext* d = avcodec_alloc_context3(file.codec);
    if (!d) return nullptr;
    if (avcodec_parameters_to_context(d, file.params) < 0) {
        avcodec_free_context(&d);
        return nullptr;
    }
    d->pkt_timebase = file.timeBase;
    d->thread_count = threads ? 0 : 1;
    d->thread_type = FF_THREAD_FRAME;
    // As many pictures held back as a decoder of the stream came to hold before:
    // a decoder that learns it only when it meets a picture out of order drops
    // that picture, which a straight play past the same place showed.
    d->has_b_frames = std::max(d->has_b_frames, learnt.delaySeen);
    d->max_pixels = kMaxPixels;
    d->get_buffer2 = frameBuffer;
    d->opaque = &pictures;
    return d;
}

namespace {

// FFmpeg's frame threads hand pictures over through atomics in code that
// ThreadSanitizer does not see, and it takes that for races: under it every run
// decodes on one thread.
#if defined(__SANITIZE_THREAD__)
constexpr bool kFrameThreads = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kFrameThreads = false;
#else
constexpr bool kFrameThreads = true;
#endif
#else
constexpr bool kFrameThreads = true;
#endif

}  // namespace

void Decoding::freshDecoder(bool threads, bool flushDoes) {
    threads = threads && file.threadsHelp && !file.intraOnly && kFrameThreads && file.params &&
              int64_t(file.params->width) * file.params->height >= readAheadLeastPixels().load();
    if (file.intraOnly || ((decoderFresh || flushDoes) && threads == frameThreads)) {
        if (!decoderFresh) avcodec_flush_buffers(dec);
        return;
    }
    AVCodecContext* d = newDecoder(threads);
    if (d && avcodec_open2(d, file.codec, nullptr) >= 0) {
        avcodec_free_context(&dec);
        dec = d;
        frameThreads = threads;
    } else {
        avcodec_free_context(&d);
        avcodec_flush_buffers(dec);
    }
    decoderFresh = true;
}

void Decoding::start(int startKey, int anchorKey, int64_t toFrame) {
    // A run that decodes many pictures before the one it is for runs on the
    // decoder's frame threads; a run for the next few pictures, and so a
    // straight play, on one thread.
    // A play three times as fast as the film or faster takes the frame threads
    // too, as FFmpeg's own playback does.
    constexpr int64_t kManyPictures = 32;
    // An H.264 decoder emptied of its pictures starts at an IDR picture as a new
    // one does: the IDR picture clears all that a decoder keeps of the pictures
    // before it. The new one's frame threads would take their time to start.
    const bool idr = file.id == AV_CODEC_ID_H264 && startKey == anchorKey &&
                     (startKey == 0 ? firstIdr() : groupStandsAlone(startKey));
    freshDecoder(toFrame - file.table.keys[size_t(startKey)] >= kManyPictures || (pace && pace->load() >= 3), idr);
    pending.clear();
    ready.clear();
    recent.clear();
    fedPos = -1;  // a run reads the file as it is now
    running = true;
    inputDone = ended = paletteSent = falseStart = false;
    feedNext = file.table.keys[size_t(startKey)];
    anchor = file.table.keys[size_t(anchorKey)];
    startAtAnchor = startKey == anchorKey;
    runKey = startKey;
    // A run from the first picture is the straight play; one from an earlier
    // key has decoded a whole group when it reaches its anchor; one from its
    // anchor only after the group that follows.
    const int64_t after = startKey == 0 || !startAtAnchor ? -1 : file.nextKeyChunk(anchorKey);
    trustFrom = startKey == 0 || !startAtAnchor ? anchor : after >= 0 ? after : INT64_MAX;
    anchored = false;
    nextDisplay = 0;
    served = -1;
    dropFrom = dropUntil = exactFrom = 0;
    countDrops = false;
    owed = 0;
    placedKey = -1;
}

int64_t Decoding::firstKept(int32_t n) const {
    if (!kept.steppingBack()) return n;
    const size_t picture = kept.pictureBytes();
    return n - (picture > 0 ? int64_t(keptPictureRoom().load() / picture) : 0);
}

bool Decoding::firstIdr() {
    if (learnt.firstIdr < 0) {
        const size_t c = size_t(file.table.keys.front());
        std::vector<uint8_t> head(std::min<size_t>(file.table.chunks[c].size, 4096));
        learnt.firstIdr = file.readChunk(c, head.data(), head.size()) &&
                          h264Idr(head.data(), head.size(), file.nalLength) == 1;
    }
    return learnt.firstIdr == 1;
}

bool Decoding::unreferenced(size_t i, const uint8_t* p, size_t n) const {
    if (file.id == AV_CODEC_ID_H264) return h264Unreferenced(p, n, file.nalLength);
    // A B-VOP alone in its chunk; a packed chunk's second picture is left to
    // the decoder.
    const Mpeg4Chunk c = mpeg4Chunk(p, n, file.layer.timeBits);
    return c.count == 1 && c.vops[0].type == 2 && c.vops[0].coded && !file.drop(i);
}

bool Decoding::dropsIn(int ki) {
    const bool tells = file.id == AV_CODEC_ID_H264 ||
                       (file.id == AV_CODEC_ID_MPEG4 && file.layer.timeBits > 0 && !file.layer.packed);
    if (!tells || file.intraOnly || learnt.noReorder) return false;
    // H.264 from an IDR picture only: after a recovery point the decoder's
    // count of the pictures until its recovery frame is left as it is.
    return file.id != AV_CODEC_ID_H264 || (ki > 0 ? groupStandsAlone(ki) : firstIdr());
}

int Decoding::ownNumbering(int ki) const {
    // A group whose every picture a run has numbered keeps those numbers (the
    // first group's are counted by a run from the first picture); one numbered
    // by counting must have none of them.
    if (ki > 0 && coldKnown(ki)) return kLearntNumbers;
    const int64_t end = file.groupEnd(ki);
    if (ki > 0)
        for (int64_t c = file.table.keys[size_t(ki)]; c < end; ++c)
            if (knownAt(c)) return kNoDrops;
    return kCounted;
}

void Decoding::dropBetween(int ki, int64_t from, int64_t exact, bool counted) {
    // The leading pictures and the anchor after them stay: the pictures
    // dropped all show after the key's own. Nothing of the next group.
    const int64_t key = file.table.keys[size_t(ki)];
    from = std::max(from, file.pictureAfter(key, leadingOf(ki) + 1) + 1);
    int64_t until = std::min<int64_t>(exact, file.groupEnd(ki));
    // A picture shows at most as many pictures after its chunk as the decoder
    // holds back; a margin over that for a decoder that learns it late. An
    // MPEG-4 B-VOP shows before its chunk: after the anchors decoded before it.
    const int held =
        file.id == AV_CODEC_ID_MPEG4 ? -1 : std::max({dec->has_b_frames, learnt.delaySeen, 1}) + 2;
    for (int pictures = 0; until > from && pictures <= held;)
        if (!file.drop(size_t(--until))) ++pictures;
    if (until <= from) return;
    dropFrom = from;
    dropUntil = until;
    exactFrom = exact;
    countDrops = counted;
}

void Decoding::planDrops(int ki, int64_t exact) {
    if (exact <= file.table.keys[size_t(ki)] || !dropsIn(ki)) return;
    const int numbering = ownNumbering(ki);
    if (numbering != kNoDrops) dropBetween(ki, 0, exact, numbering == kCounted);
}

void Decoding::planDropsOnTheWay(int64_t exact) {
    const int ki = keyAtOrBefore(feedNext);
    const int64_t key = file.table.keys[size_t(ki)];
    // Within a group whose key's picture the run has numbered: the leading
    // pictures of a key met on the way tell how its group is numbered.
    if (!anchored || key > placedKey || !dropsIn(ki)) return;
    if (ki > 0 && learnt.leading[size_t(ki)] < 0) return;
    int numbering = kCounted;  // past the first group, a run numbers by counting
    if (feedNext < trustFrom) numbering = startAtAnchor && ki == runKey ? ownNumbering(ki) : kNoDrops;
    if (numbering != kNoDrops) dropBetween(ki, feedNext, exact, numbering == kCounted);
}

void Decoding::ownPalette(AVFrame& f) {
    if (f.format != AV_PIX_FMT_PAL8 || !f.buf[1] || f.buf[1]->size < AVPALETTE_SIZE) return;
    AVBufferRef* own = av_buffer_alloc(AVPALETTE_SIZE);
    if (!own) return;
    std::memcpy(own->data, f.data[1], AVPALETTE_SIZE);
    av_buffer_unref(&f.buf[1]);
    f.buf[1] = own;
    f.data[1] = own->data;
}

void Decoding::feed() {
    while (size_t(feedNext) < file.table.chunks.size() && file.table.chunks[size_t(feedNext)].size == 0) ++feedNext;
    if (size_t(feedNext) >= file.table.chunks.size()) {
        inputDone = true;
        avcodec_send_packet(dec, nullptr);
        return;
    }
    const Chunk c = file.table.chunks[size_t(feedNext)];
    const int32_t frame = feedNext++;
    const size_t need = size_t(c.size) + AV_INPUT_BUFFER_PADDING_SIZE;
    if (need > poolSize) {
        av_buffer_pool_uninit(&pool);
        poolSize = need;
        pool = av_buffer_pool_init(poolSize, nullptr);
    }
    AVBufferRef* buf = pool ? av_buffer_pool_get(pool) : nullptr;
    if (!buf) return;
    if (!readFed(size_t(frame), buf->data, c.size)) {  // the file changed under us, or the index lies
        av_buffer_unref(&buf);
        if (file.lied) ended = true;
        return;
    }
    file.learnKey(size_t(frame), buf->data, c.size);
    file.learnNotCodedAfter(size_t(frame), buf->data, c.size);
    std::memset(buf->data + c.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    pkt->buf = buf;
    pkt->data = buf->data;
    pkt->size = int(c.size);
    pkt->pts = pkt->dts = frame;
    pkt->flags = file.isKey(frame) ? AV_PKT_FLAG_KEY : 0;
    const bool skip = frame >= dropFrom && frame < dropUntil && unreferenced(size_t(frame), buf->data, c.size);
    dec->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    if (skip && countDrops) ++owed;
    // The palette that holds at this frame, with the run's first frame and again
    // after each change.
    const std::vector<uint8_t>* pal = file.paletteAt(frame);
    if (pal && !pal->empty() && (!paletteSent || pal != sentPalette)) {
        if (uint8_t* side = av_packet_new_side_data(pkt, AV_PKT_DATA_PALETTE, pal->size()))
            std::memcpy(side, pal->data(), pal->size());
        paletteSent = true;
        sentPalette = pal;
    }
    decoderFresh = false;
    ++chunksFed;
    avcodec_send_packet(dec, pkt);  // a chunk the decoder refuses gives no picture
    av_packet_unref(pkt);
}

bool Decoding::readFed(size_t i, uint8_t* buf, uint32_t n) {
    // A run reads its chunks in file order, most of them a few KB: one read of
    // 32 KiB serves several, as FFmpeg's own reader takes them.
    constexpr size_t kBlock = 32768;
    const Chunk& c = file.table.chunks[i];
    if (n > kBlock / 2 || c.pos < 8 || file.lied.load(std::memory_order_relaxed)) return file.readChunk(i, buf, n);
    const int64_t from = c.pos - 8, to = c.pos + int64_t(n);
    if (fedPos < 0 || from < fedPos || to > fedPos + int64_t(fedBytes)) {
        if (fedBlock.size() < kBlock) fedBlock.resize(kBlock);
        fedBytes = readUpTo(file.fd, from, fedBlock.data(), kBlock);
        fedPos = from;
        if (to > fedPos + int64_t(fedBytes)) return file.readChunk(i, buf, n);  // the file ends before the chunk
    }
    const uint8_t* p = fedBlock.data() + (from - fedPos);
    if (file.checkHeads && !headMatches(p, file.number, c.size)) {
        file.lied.store(true);
        return false;
    }
    std::memcpy(buf, p + 8, n);
    return true;
}

int Decoding::keyAtOrBefore(int64_t n) const {
    int ki = file.keyIndexAtOrBefore(n);
    while (ki > 0 && notKey(ki)) ki = file.keyBefore(ki);
    return ki;
}

int Decoding::keyBefore(int ki) const {
    ki = file.keyBefore(ki);
    while (ki > 0 && notKey(ki)) ki = file.keyBefore(ki);
    return ki;
}

bool Decoding::onlyUnknownKeysTo(int ki, int64_t n) const {
    // As far as a run that starts afresh decodes at the least to learn the keys.
    constexpr int64_t kShortWay = 32;
    if (learnt.keyPicture.empty() || n - feedNext >= kShortWay) return false;
    for (; ki > 0 && file.table.keys[size_t(ki)] >= feedNext; --ki)
        if (learnt.keyPicture[size_t(ki)] == 1) return false;
    return true;
}

bool Decoding::learnKeyPicture(const AVFrame& f, int64_t chunk) {
    if (learnt.keyPicture.empty()) return true;
    const std::vector<int32_t>& keys = file.table.keys;
    // The first picture of a run that started at a key not known yet: the key's
    // own, or none when the decoder gave nothing for it.
    const int ki = runKey;
    const bool first = ki > 0 && learnt.keyPicture[size_t(ki)] < 0;
    auto it = std::lower_bound(keys.begin(), keys.end(), int32_t(chunk));
    if (it != keys.end() && *it == chunk && learnt.keyPicture[size_t(it - keys.begin())] < 0)
        learnt.keyPicture[size_t(it - keys.begin())] = int8_t(f.key_frame ? 1 : 0);
    if (!first) return true;
    if (learnt.keyPicture[size_t(ki)] < 0) learnt.keyPicture[size_t(ki)] = 0;
    if (learnt.keyPicture[size_t(ki)] == 1) return true;
    // Started at a key that is none: the run ends, and the frame's decode goes
    // back to the key before.
    falseStart = ended = true;
    return false;
}

bool Decoding::coldKnown(int ki) const {
    if (file.intraOnly || learnt.noReorder || ki == 0) return true;
    if (learnt.leading[size_t(ki)] < 0) return false;
    const size_t end = size_t(file.groupEnd(ki));
    for (size_t c = size_t(file.table.keys[size_t(ki)]); c < end; ++c)
        if (!file.drop(c) && learnt.shownAt[c] < 0) return false;
    return true;
}

void Decoding::push(FramePtr f, int64_t display, int64_t chunk) {
    if (chunk >= trustFrom && size_t(chunk) < learnt.shownAt.size() && display >= 0 && display < INT32_MAX)
        learnt.shownAt[size_t(chunk)] = int32_t(display);
    ready.push_back({std::move(f), display});
    passOver(display);
}

void Decoding::passOver(int64_t display) {
    nextDisplay = display + 1;
    // Drop frames keep their own numbers.
    while (size_t(nextDisplay) < file.table.chunks.size() && file.drop(size_t(nextDisplay))) ++nextDisplay;
}

void Decoding::place(FramePtr f) {
    ownPalette(*f);
    const int64_t chunk = f->pts;
    if (chunk == AV_NOPTS_VALUE) {  // a decoder that loses the numbers: count on
        file.inexact("the decoder does not keep the frame numbers");
        if (anchored) push(std::move(f), nextDisplay, -1);
        return;
    }
    if (!learnKeyPicture(*f, chunk)) return;
    learnt.delaySeen = std::max(learnt.delaySeen, dec->has_b_frames);
    if (dec->has_b_frames > 0 && !file.timing.timed && file.emptyBetween())
        file.inexact("B-frames with empty chunks are numbered by the chunks that hold pictures",
                "a picture may show a frame or two from FFmpeg's time");
    if (dec->has_b_frames == 0) {  // no reordering: the picture is its chunk's frame
        learnt.noReorder = true;
        anchored = true;
        push(std::move(f), chunk, chunk);
        return;
    }
    if (chunk < trustFrom && knownAt(chunk)) {
        // A picture a straight play numbered already: its number holds here,
        // whatever pictures of the run the decoder left out before it.
        if (!anchored && chunk < anchor) return;
        // A leading picture of the key a run started at lacks its references.
        if (startAtAnchor && runKey > 0 && learnt.shownAt[size_t(chunk)] < file.pictureAfter(anchor, leadingOf(runKey))) return;
        pending.clear();
        anchored = true;
        if (chunk == anchor) placedKey = anchor;
        push(std::move(f), learnt.shownAt[size_t(chunk)], chunk);
        recent.push_back(chunk);
        if (recent.size() > 64) recent.pop_front();
        return;
    }
    if (!anchored) {
        if (chunk > anchor) {
            // A run whose anchor never shows (a recovery point's picture is
            // withheld) ends once a whole group has gone by.
            if (pending.size() >= 512) ended = true;
            else pending.push_back({std::move(f), chunk});
            return;
        }
        if (chunk < anchor) return;  // before the frames this run is for
        const int ki = file.keyIndexAtOrBefore(anchor);
        int L = int(pending.size());
        if (startAtAnchor) {
            // The leading pictures lack their references: not shown.
            pending.clear();
            L = leadingOf(ki);
        } else {
            learnt.leading[size_t(ki)] = int16_t(std::min(L, int(INT16_MAX)));
        }
        anchored = true;
        nextDisplay = anchor;
        for (Pic& p : pending) push(std::move(p.frame), nextDisplay, p.display);
        pending.clear();
        push(std::move(f), file.pictureAfter(anchor, L), chunk);
        placedKey = anchor;
        recent.assign(1, chunk);
        return;
    }
    // The pictures dropped since the last one numbered show before this one, or
    // (with frame threads holding more back) before later ones: this number
    // is the picture's own from exactFrom on, and before it may be too high.
    int64_t display = owed > 0 ? file.pictureAfter(nextDisplay, owed) : nextDisplay;
    owed = 0;
    if (chunk > anchor && file.isKey(chunk)) {
        // A key frame met on the way: its leading pictures came just before it.
        int L = 0;
        for (auto it = recent.rbegin(); it != recent.rend() && *it > chunk; ++it) ++L;
        const int ki = file.keyIndexAtOrBefore(chunk);
        learnt.leading[size_t(ki)] = int16_t(L);
        const int64_t own = file.pictureAfter(chunk, L);
        if (display != own) {
            file.inexact("a frame did not decode");
            display = own;
        }
        placedKey = chunk;
    }
    if (countDrops && display < exactFrom) passOver(display);
    else push(std::move(f), display, chunk);
    recent.push_back(chunk);
    if (recent.size() > 64) recent.pop_front();
}

bool Decoding::step() {
    while (ready.empty()) {
        if (ended) return false;
        const int r = avcodec_receive_frame(dec, scratch.get());
        if (r == 0) {
            FramePtr f = std::move(scratch);
            scratch = newFrame();
            if (!scratch) return false;
            place(std::move(f));
            // Pictures passed over without being given out: the side that wants
            // `take` to give up need not wait for the next one given out.
            if (ready.empty() && giveUp && giveUp->load()) return false;
        } else if (r == AVERROR(EAGAIN) && !inputDone) {
            feed();
        } else {
            ended = true;
        }
    }
    return true;
}

bool Decoding::groupStandsAlone(int ki) {
    if (file.intraOnly || ki == 0) return true;
    const int32_t key = file.table.keys[size_t(ki)];
    if (size_t(key) >= learnt.standsAlone.size()) return false;
    int8_t& known = learnt.standsAlone[size_t(key)];
    if (known >= 0) return known == 1;
    known = 0;
    // The key's chunk as far as its first picture; MPEG-4 also the first bytes of
    // the chunks after it, up to the next anchor.
    std::vector<uint8_t> data;
    auto read = [&](size_t i, size_t most) {
        data.resize(std::min<size_t>(file.table.chunks[i].size, most));
        return file.readChunk(i, data.data(), data.size());
    };
    constexpr size_t kHeaders = 4096, kWholeChunk = size_t(4) << 20;
    const size_t c = size_t(key);
    const uint32_t chunkSize = file.table.chunks[c].size;
    if (file.id == AV_CODEC_ID_H264) {
        int idr = read(c, kHeaders) ? h264Idr(data.data(), data.size(), file.nalLength) : -1;
        if (idr < 0 && chunkSize > kHeaders && read(c, kWholeChunk)) idr = h264Idr(data.data(), data.size(), file.nalLength);
        known = idr == 1;
    } else if (file.id == AV_CODEC_ID_MPEG4) {
        if (!read(c, kWholeChunk)) return false;
        const Mpeg4Chunk first = mpeg4Chunk(data.data(), data.size(), file.layer.timeBits);
        if (first.count == 0 || first.vops[0].type != 0) return false;
        // The B-VOPs after the I-VOP until the next anchor show before it. With
        // packed B-frames only an I-VOP that a coded anchor follows stands alone.
        int bFrames = 0;
        bool anchorNext = false;
        auto look = [&](const Mpeg4Chunk& ch, int from) {
            for (int v = from; v < ch.count; ++v) {
                if (ch.vops[v].type == 2) {
                    ++bFrames;
                    continue;
                }
                anchorNext = ch.vops[v].coded || !file.layer.packed;
                return true;
            }
            return false;
        };
        bool done = look(first, 1);
        constexpr int kMostLeading = 8;
        for (size_t i = size_t(key) + 1; !done && i < file.table.chunks.size() && bFrames <= kMostLeading; ++i) {
            if (file.table.chunks[i].size == 0) continue;
            if (!read(i, kHeaders)) return false;
            done = look(mpeg4Chunk(data.data(), data.size(), file.layer.timeBits), 0);
        }
        if (!done || !anchorNext || bFrames > kMostLeading) return false;
        // The leading B-VOPs show before the key's picture: a decoder started at
        // the key leaves them out (they may refer to the group before, and even a
        // closed group's are dropped), so those frames still start at the key
        // before. The key's picture and every one after it refer to nothing
        // before the key, in an open group too; but a decoder started in an open
        // group of field pictures drops B-VOPs further on as well, so such a
        // group starts at the key before until a run has numbered it.
        if (bFrames > 0 && (file.layer.packed || (!first.closedGroup && file.layer.interlaced))) return false;
        if (learnt.leading[size_t(ki)] < 0) learnt.leading[size_t(ki)] = int16_t(bFrames);
        known = learnt.leading[size_t(ki)] == bFrames;
    }
    return known == 1;
}

FramePtr Decoding::take(int32_t n, int64_t exact) {
    int ki = keyAtOrBefore(n);
    if (file.lied) return nullptr;
    // The run's next picture is decoded; any other a run gave lately is kept.
    if (!(goesOn() && n == served + 1))
        if (FramePtr f = kept.picture(n)) return f;
    for (;;) {
        // A run that goes on towards frame n decodes it, as a straight play does,
        // also when the next chunk it feeds is a key.
        const bool onTheWay = oneThreadFrom(n) || (goesOn() && n > served &&
                                                   (file.table.keys[size_t(ki)] <= feedNext || onlyUnknownKeysTo(ki, n)));
        // A frame further on in a straight play: the pictures before it that
        // nothing refers to are not needed.
        if (onTheWay && n > served + 1) planDropsOnTheWay(exact >= 0 ? exact : n);
        if (!onTheWay) {
            const int32_t key = file.table.keys[size_t(ki)];
            if ((coldKnown(ki) || groupStandsAlone(ki)) && n >= file.pictureAfter(key, leadingOf(ki)) &&
                n >= learnt.coldFrom[size_t(ki)]) {
                start(ki, ki, n);
                planDrops(ki, exact >= 0 ? exact : firstKept(n));
            } else {
                start(keyBefore(ki), ki, n);
            }
        }
        while (step()) {
            Pic& p = ready.front();
            if (p.display > n) break;  // frame n gave no picture
            served = p.display;
            FramePtr f = std::move(p.frame);
            ready.pop_front();
            if (served == n) {
                keepCopy(*f, served);
                return f;
            }
            // The pictures passed on the way (those not dropped) are kept for
            // the last second before frame n only: a far jump that kept its whole way would write each
            // picture to memory out of the cache (20 MB a jump at 320 x 240),
            // where a decoder that reuses a few pictures stays in it. A train
            // backing up shows the frames before next: its runs keep all.
            if (n - served <= KeptPictures::kLastSecond || kept.steppingBack()) keep(std::move(f), served);
            if (giveUp && giveUp->load()) return nullptr;
        }
        if (file.lied || (giveUp && giveUp->load())) return nullptr;
        if (falseStart) {  // from the key before the one that was none
            falseStart = false;
            running = false;
            ki = keyAtOrBefore(n);
            continue;
        }
        // A run from frame n's own key that does not give it: from the key
        // before, now and from now on.
        if (ki == 0 || !startAtAnchor || runKey != ki) return nullptr;
        learnt.coldFrom[size_t(ki)] = std::max(learnt.coldFrom[size_t(ki)], n + 1);
        running = false;
    }
}

bool Decoding::oneThreadFrom(int64_t n) {
    // A play faster than the film keeps its frame threads.
    if (!frameThreads || !goesOn() || n != served + 1 || (pace && pace->load() >= 2) || !file.isKey(n))
        return false;
    const int ki = file.keyIndexAtOrBefore(n);
    if (!groupStandsAlone(ki) || n < file.pictureAfter(file.table.keys[size_t(ki)], leadingOf(ki)) || n < learnt.coldFrom[size_t(ki)]) return false;
    start(ki, ki, n);
    return true;
}

bool Decoding::nextAt(int32_t n, Pic& out) {
    // Frame n further on in the run, or, for a play on one thread that has
    // become three times as fast as the film, in a group after it that a run
    // may start at itself, on frame threads.
    const int ki = file.keyIndexAtOrBefore(n);
    const int32_t key = file.table.keys[size_t(ki)];
    const bool faster = !frameThreads && pace && pace->load() >= 3;
    const bool further = key < feedNext || (faster && key > served && groupStandsAlone(ki) &&
                                            n >= file.pictureAfter(key, leadingOf(ki)) &&
                                            n >= learnt.coldFrom[size_t(ki)]);
    // A frame kept already is the caller's without the run: take would hand
    // it over as it stands, and the run, not having moved, would number it as
    // the last frame it served. The run goes on with its next picture instead.
    if (!(goesOn() && n > served + 1 && further) || kept.has(n)) return next(out);
    FramePtr f = take(n);
    if (!f) return false;
    out = {std::move(f), served};
    return true;
}

bool Decoding::next(Pic& out) {
    if (!running) return false;
    oneThreadFrom(served + 1);
    if (!step()) return false;
    out = std::move(ready.front());
    ready.pop_front();
    served = out.display;
    keepCopy(*out.frame, served);
    return true;
}
}  // namespace rv::avi

#include "platform/vfw.h"

#include "platform/vfw_open.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace rv {

namespace {

// The largest picture taken in: frames larger than this are refused rather than
// allocated.
constexpr int64_t kLargestPixels = int64_t(4096) * 4096;
// A fuzz build takes in small pictures only. They reach every check and every
// conversion path, and one input then decodes in well under a millisecond, where
// a damaged header that claims a picture of millions of pixels took half a second.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int kMaxSide = 256;
constexpr int64_t kMaxPixels = int64_t(256) * 256;
#else
constexpr int kMaxSide = 16384;
constexpr int64_t kMaxPixels = kLargestPixels;
#endif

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

namespace avi {

namespace {

// FFmpeg takes many sizes in a file's headers as they stand: a damaged header can
// make it allocate, and clear, up to 2 GiB for a tag it then cannot read. No
// single allocation here needs more than a frame of the largest picture taken in,
// at up to 8 bytes a pixel (and a frame table of millions of frames), so larger
// ones are refused.
constexpr size_t kMaxAllocation = size_t(kLargestPixels) * 8 + (size_t(16) << 20);

void setUpLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A damaged video is reported through results; FFmpeg's own complaints
        // would only flood the terminal.
        av_log_set_level(AV_LOG_FATAL);
        av_max_alloc(kMaxAllocation);
    });
}

// The demuxer reads the file through its own descriptor: no protocol layer, so no
// name is ever taken for anything but a file.
struct FileReader {
    int fd = -1;
    int64_t pos = 0;
};

constexpr int kReadBuffer = 32768;

int readFile(void* opaque, uint8_t* buf, int size) {
    auto& f = *static_cast<FileReader*>(opaque);
    ssize_t r;
    do r = ::pread(f.fd, buf, size_t(size), off_t(f.pos));
    while (r < 0 && errno == EINTR);
    if (r < 0) return AVERROR(errno);
    if (r == 0) return AVERROR_EOF;
    f.pos += r;
    return int(r);
}

int64_t seekFile(void* opaque, int64_t offset, int whence) {
    auto& f = *static_cast<FileReader*>(opaque);
    whence &= ~AVSEEK_FORCE;
    struct stat st {};
    if ((whence == AVSEEK_SIZE || whence == SEEK_END) && ::fstat(f.fd, &st) != 0) return AVERROR(errno);
    int64_t to = 0;
    switch (whence) {
    case AVSEEK_SIZE: return st.st_size;
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = f.pos + offset; break;
    case SEEK_END: to = st.st_size + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    f.pos = to;
    return to;
}

void freeReader(AVIOContext* pb) {
    if (!pb) return;
    auto* f = static_cast<FileReader*>(pb->opaque);
    av_freep(&pb->buffer);  // the demuxer may have replaced the first one
    avio_context_free(&pb);
    if (f) {
        ::close(f->fd);
        delete f;
    }
}

}  // namespace

void FormatCloser::operator()(AVFormatContext* c) const {
    AVIOContext* pb = c->pb;
    avformat_close_input(&c);  // leaves a reader of our own alone
    freeReader(pb);
}

FormatPtr openAvi(const std::filesystem::path& file) {
    setUpLibraries();
    const AVInputFormat* avi = av_find_input_format("avi");
    if (!avi) return nullptr;
    // Without blocking: a FIFO or a device is refused, not waited on.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto* reader = new FileReader{fd};
    auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBuffer));
    AVIOContext* pb = buffer ? avio_alloc_context(buffer, kReadBuffer, 0, reader, readFile, nullptr, seekFile) : nullptr;
    if (!pb) {
        av_free(buffer);
        ::close(fd);
        delete reader;
        return nullptr;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        freeReader(pb);
        return nullptr;
    }
    raw->pb = pb;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&raw, file.c_str(), avi, nullptr) < 0) {  // frees raw, not pb
        freeReader(pb);
        return nullptr;
    }
    return FormatPtr(raw);
}

int fileOf(const AVFormatContext* fmt) {
    if (!fmt || !fmt->pb || !fmt->pb->opaque) return -1;
    return static_cast<const FileReader*>(fmt->pb->opaque)->fd;
}

}  // namespace avi

using avi::FormatPtr;
using avi::openAvi;

namespace {

// A file descriptor that closes itself.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& o) noexcept {
        if (this != &o) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// A descriptor of the file a demuxer reads, for the decoder's own reads.
Descriptor chunksOf(const AVFormatContext* fmt) {
    const int fd = avi::fileOf(fmt);
    return Descriptor(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

}  // namespace

// ---- AviStream ----

struct AviStream::Impl {
    std::filesystem::path file;
    AviStreamType type = AviStreamType::Video;
    int streamIndex = -1;
    int32_t length = 0;
    double rate = 0;
    std::vector<uint8_t> format;
    // A video stream keeps the demuxer it was read from, and a descriptor of the
    // file opened with it, for the first decoder opened on it; the other streams
    // opened beside it until then read the same demuxer.
    mutable FormatPtr demuxer;
    mutable Descriptor chunks;
};

AviStream::AviStream() : impl_(std::make_unique<Impl>()) {}
AviStream::~AviStream() = default;

std::unique_ptr<AviStream> AviStream::openFromFile(const std::filesystem::path& file, AviStreamType type,
                                                   int32_t number, int32_t* result) {
    FormatPtr fmt = openAvi(file);
    if (!fmt) {
        if (result) *result = kAviErrFileOpen;
        return nullptr;
    }
    Descriptor chunks = type == AviStreamType::Video ? chunksOf(fmt.get()) : Descriptor();
    auto stream = fromDemuxer(fmt.get(), file, type, number, result);
    if (stream && type == AviStreamType::Video) {
        stream->impl_->demuxer = std::move(fmt);
        stream->impl_->chunks = std::move(chunks);
    }
    return stream;
}

std::unique_ptr<AviStream> AviStream::openBeside(AviStreamType type, int32_t number, int32_t* result) const {
    if (!impl_->demuxer) return openFromFile(impl_->file, type, number, result);
    return fromDemuxer(impl_->demuxer.get(), impl_->file, type, number, result);
}

std::unique_ptr<AviStream> AviStream::fromDemuxer(AVFormatContext* fmt, const std::filesystem::path& file,
                                                  AviStreamType type, int32_t number, int32_t* result) {
    auto report = [&](int32_t code) {
        if (result) *result = code;
        return nullptr;
    };
    const int index = findStream(fmt, type, number);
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
    if (st->time_base.num > 0 && st->time_base.den > 0) s.rate = double(st->time_base.den) / st->time_base.num;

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
double AviStream::framesPerSecond() const { return impl_->rate; }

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

namespace {

// A frame's chunk in the file: where its data starts and how long it is. A drop
// frame shows the picture before it: an empty chunk, or one whose picture says it
// is not coded.
struct Chunk {
    int64_t pos = 0;
    uint32_t size = 0;
    bool notCoded = false;
    bool drop() const { return size == 0 || notCoded; }
};

// A palette change chunk ("00pc"): it holds from frame `before` on.
struct PaletteChunk {
    int64_t pos = 0;
    uint32_t size = 0;
    int32_t before = 0;
};

struct FrameTable {
    std::vector<Chunk> chunks;   // by frame number
    std::vector<int32_t> keys;   // frames a decode can start from, ascending
    bool fromScan = false;
    std::vector<PaletteChunk> palettes;  // in file order
};

bool readAt(int fd, int64_t pos, void* buf, size_t n) {
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, off_t(pos));
        if (r <= 0) return false;
        p += r;
        pos += r;
        n -= size_t(r);
    }
    return true;
}

bool sameTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// A frame chunk of stream `number`: two decimal digits and a type that is not a
// palette change ("00dc", "00db").
bool isFrameChunk(const uint8_t* tag, int number) {
    if (tag[0] != '0' + number / 10 || tag[1] != '0' + number % 10) return false;
    return !(tag[2] == 'p' && tag[3] == 'c') && !(tag[2] == 'w' && tag[3] == 'b');
}

bool plausibleTag(const uint8_t* tag) {
    for (int i = 0; i < 4; ++i)
        if (tag[i] < 0x20 || tag[i] > 0x7E) return false;
    return true;
}

// The file's index, when every entry points at a frame chunk of the stream with the
// size the entry gives and the entries reach the stream's last frame.
bool tableFromIndex(AVStream* st, int fd, int64_t fileSize, int number, int64_t startPts, int32_t length,
                    FrameTable& table) {
    const int n = avformat_index_get_entries_count(st);
    if (n <= 0) return false;
    int64_t last = -1;
    std::vector<Chunk> chunks;
    std::vector<int32_t> keys;
    for (int i = 0; i < n; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (!e) return false;
        const int64_t frame = e->timestamp - startPts;
        // Every frame, a drop frame too, takes at least eight bytes of the file (an
        // index entry or a chunk's header): a larger number is not of this file, and
        // the table is never made bigger than the file can back.
        if (frame <= last || frame >= INT32_MAX || frame > fileSize / 8 || e->size <= 0) return false;
        uint8_t head[8];
        if (e->pos < 0 || e->pos + 8 + int64_t(e->size) > fileSize || !readAt(fd, e->pos, head, 8)) return false;
        if (!isFrameChunk(head, number) || readLE32(head + 4) != uint32_t(e->size)) return false;
        chunks.resize(size_t(frame) + 1);  // frames the index skips are drop frames
        chunks[size_t(frame)] = {e->pos + 8, uint32_t(e->size)};
        if (e->flags & AVINDEX_KEYFRAME) keys.push_back(int32_t(frame));
        last = frame;
    }
    if (last + 1 < length) return false;
    table.chunks = std::move(chunks);
    table.keys = std::move(keys);
    return true;
}

// Walks the file's chunks (into every RIFF, the frame list and its record lists)
// and lists the stream's frame chunks in file order. A chunk cut off by the end of
// the file, or bytes that are no chunk, end the walk.
// With `framesToo` false the walk lists only the stream's palette changes, each
// placed before the first frame of the table whose chunk comes after it.
void scanChunks(int fd, int64_t fileSize, int number, FrameTable& table, bool framesToo = true) {
    if (framesToo) {
        table.chunks.clear();
        table.keys.clear();
        table.fromScan = true;
    }
    table.palettes.clear();
    size_t frames = 0;  // frame chunks passed
    int64_t p = 0;
    uint8_t h[12];
    while (p + 8 <= fileSize && readAt(fd, p, h, std::min<int64_t>(12, fileSize - p))) {
        const uint32_t size = readLE32(h + 4);
        if (sameTag(h, "RIFF")) {
            p += 12;
            continue;
        }
        if (sameTag(h, "LIST") && p + 12 <= fileSize && (sameTag(h + 8, "movi") || sameTag(h + 8, "rec "))) {
            p += 12;
            continue;
        }
        if (!plausibleTag(h) || p + 8 + int64_t(size) > fileSize) break;
        if (isFrameChunk(h, number)) {
            if (framesToo) table.chunks.push_back({p + 8, size});
            ++frames;
        } else if (h[0] == '0' + number / 10 && h[1] == '0' + number % 10 && h[2] == 'p' && h[3] == 'c') {
            table.palettes.push_back({p + 8, size, int32_t(frames)});
        }
        p += 8 + int64_t(size) + (size & 1);
    }
    if (framesToo) return;
    size_t next = 0;
    for (PaletteChunk& pc : table.palettes) {
        while (next < table.chunks.size() && table.chunks[next].pos < pc.pos) ++next;
        pc.before = int32_t(next);
    }
}

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

FramePtr newFrame() { return FramePtr(av_frame_alloc()); }

// Frame memory for the decoder. A frame too wide or too tall to be taken in is
// refused before its memory is taken: the area limit lets through a picture one
// pixel wide and a million tall, whose rows the decoder pads to as much as 128
// bytes each. Coded sizes round a picture up to whole blocks, hence the margin.
int frameBuffer(AVCodecContext* ctx, AVFrame* frame, int flags) {
    constexpr int kCodedMargin = 64;
    if (frame->width > kMaxSide + kCodedMargin || frame->height > kMaxSide + kCodedMargin) return AVERROR(EINVAL);
    return avcodec_default_get_buffer2(ctx, frame, flags);
}

// The decoding side: the frame table, the decoder and one run of decoding from a
// key frame, which numbers the pictures in display order.
//
// Every chunk carries its frame number into the decoder as its time stamp, and the
// decoder hands it back with the chunk's picture. Without reordering a picture's
// number is its chunk's. With reordering (B-frames) pictures are counted from an
// anchor: the chunks before a key frame K are frames 0..K-1, so the picture of K
// is frame K + L, where L is the number of its leading pictures (chunks after K
// in the file that show before it). L is learned in a run that decodes through K
// from the key before; a jump to a frame of a group whose L is not known yet
// starts there.
//
// A decode that starts at a key frame does not always give every picture after
// it: H.264 withholds the pictures of a recovery point until its recovery frame,
// and MPEG-4 drops some B-frames of interlaced open groups. So every run starts
// with a decoder of its own (nothing a jump leaves behind reaches the next run),
// the frame each chunk's picture showed in a run that decoded through it from
// an earlier key is kept and numbers that picture in any later run, and a frame
// that a run from its own key does not give is decoded again from the key before,
// which from then on is where a decode for that frame starts.
struct FrameSource {
    std::filesystem::path file;
    int fd = -1;
    FrameTable table;
    std::vector<int16_t> leading;  // per key; -1 while not known
    // Per key: the first frame of its group that a decode started at that key is
    // known to give; frames before it start at the key before.
    std::vector<int32_t> coldFrom;
    // Per chunk: the frame its picture showed in a run that decoded through it
    // from an earlier key; -1 while not known.
    std::vector<int32_t> shownAt;
    // For a stream whose decoder holds pictures back and whose file holds empty
    // chunks: per frame, the frame of the table that shows FFmpeg's picture of it.
    // FFmpeg times a picture by the chunk it comes out with, so the gaps fall
    // `delay` pictures earlier than the empty chunks. Empty for every other stream.
    std::vector<int32_t> timeline;
    int32_t length = 0;
    AVCodecContext* dec = nullptr;
    // What a run's fresh decoder is made from.
    const AVCodec* codec = nullptr;
    AVCodecParameters* params = nullptr;
    AVRational timeBase{0, 1};
    bool decoderFresh = true;      // no chunk was sent to `dec` yet
    bool emptyBetween = false;     // an empty chunk lies between two with pictures
    AVBufferPool* pool = nullptr;
    size_t poolSize = 0;
    AVPacket* pkt = nullptr;
    std::vector<uint8_t> palette;  // the first chunk's palette, for 8-bit streams
    // The whole palette after each palette change of the table, in the same order.
    std::vector<std::vector<uint8_t>> changedPalettes;
    const std::vector<uint8_t>* sentPalette = nullptr;
    bool intraOnly = false;
    bool noReorder = false;        // the decoder said it never reorders
    std::atomic<bool> exact{true};

    struct Pic {
        FramePtr frame;
        int64_t display;
    };
    // The run.
    bool running = false;
    bool inputDone = false, ended = false, paletteSent = false;
    int32_t feedNext = 0;
    int32_t anchor = 0;            // key frame whose picture numbers the run
    bool anchored = false, startAtAnchor = true;
    int runKey = 0;                // key index the run started at
    int64_t trustFrom = 0;         // the run's pictures of this chunk on are numbered as a straight play numbers them
    int64_t nextDisplay = 0;
    int64_t served = -1;           // the last frame number handed out or passed
    std::deque<Pic> pending;       // pictures after the anchor's chunk shown before it
    std::deque<Pic> ready;         // numbered pictures in display order
    std::deque<int64_t> recent;    // chunk numbers of the last pictures, newest last
    FramePtr scratch = newFrame();

    // The last pictures runs handed out or passed over, newest last. A frame just
    // behind (a train backing up, a jump to a frame just passed) is taken from here
    // instead of decoding its group again from the key.
    struct Kept {
        int64_t display;
        FramePtr frame;
        size_t bytes;
    };
    static constexpr size_t kKeptPictures = 12;
    static constexpr size_t kKeptBytes = size_t(32) << 20;
    std::deque<Kept> kept;
    size_t keptBytes = 0;

    ~FrameSource() {
        avcodec_free_context(&dec);
        avcodec_parameters_free(&params);
        av_packet_free(&pkt);
        av_buffer_pool_uninit(&pool);
        if (fd >= 0) ::close(fd);
    }

    void inexact(const char* why, const char* effect = "frames after a jump may be off by a few") {
        if (exact.exchange(false) == false) return;
        qWarning("video %s: %s; %s", file.string().c_str(), why, effect);
    }

    int keyIndexAtOrBefore(int64_t n) const {
        auto it = std::upper_bound(table.keys.begin(), table.keys.end(), n);
        return int(it - table.keys.begin()) - 1;
    }
    bool isKey(int64_t n) const { return std::binary_search(table.keys.begin(), table.keys.end(), n); }
    bool leadingKnown(int ki) const { return intraOnly || noReorder || ki == 0 || leading[size_t(ki)] >= 0; }
    int leadingOf(int ki) const { return (intraOnly || noReorder || ki == 0) ? 0 : std::max<int>(0, leading[size_t(ki)]); }

    // A decoder as the stream's parameters make it, not opened yet.
    AVCodecContext* newDecoder() const {
        AVCodecContext* d = avcodec_alloc_context3(codec);
        if (!d) return nullptr;
        if (avcodec_parameters_to_context(d, params) < 0) {
            avcodec_free_context(&d);
            return nullptr;
        }
        d->pkt_timebase = timeBase;
        d->thread_count = 1;
        d->max_pixels = kMaxPixels;
        d->get_buffer2 = frameBuffer;
        return d;
    }

    // A fresh decoder for the next run; the old one flushed when none opens. A
    // codec whose every picture stands alone keeps its decoder: nothing carries
    // from one picture to the next, and MJPEG takes the stream's size for two
    // fields' when its first picture is smaller.
    void freshDecoder() {
        if (decoderFresh || intraOnly) {
            if (!decoderFresh) avcodec_flush_buffers(dec);
            return;
        }
        AVCodecContext* d = newDecoder();
        if (d && avcodec_open2(d, codec, nullptr) >= 0) {
            avcodec_free_context(&dec);
            dec = d;
        } else {
            avcodec_free_context(&d);
            avcodec_flush_buffers(dec);
        }
        decoderFresh = true;
    }

    void start(int startKey, int anchorKey) {
        freshDecoder();
        pending.clear();
        ready.clear();
        recent.clear();
        running = true;
        inputDone = ended = paletteSent = false;
        feedNext = table.keys[size_t(startKey)];
        anchor = table.keys[size_t(anchorKey)];
        startAtAnchor = startKey == anchorKey;
        runKey = startKey;
        // A run from the first picture is the straight play; one from an earlier
        // key has decoded a whole group when it reaches its anchor; one from its
        // anchor only after the group that follows.
        trustFrom = startKey == 0 || !startAtAnchor ? anchor
                    : size_t(anchorKey + 1) < table.keys.size() ? table.keys[size_t(anchorKey) + 1]
                                                                : INT64_MAX;
        anchored = false;
        nextDisplay = 0;
        served = -1;
    }

    const std::vector<uint8_t>* paletteAt(int32_t frame) const {
        auto it = std::upper_bound(table.palettes.begin(), table.palettes.end(), frame,
                                   [](int32_t f, const PaletteChunk& pc) { return f < pc.before; });
        const size_t changes = size_t(it - table.palettes.begin());
        if (changes == 0 || changes > changedPalettes.size()) return &palette;
        return &changedPalettes[changes - 1];
    }

    // A paletted picture gets a palette of its own: the decoder's copies itself
    // at each picture while a picture handed out still holds it, and the picture
    // may be let go on another thread at that moment.
    static void ownPalette(AVFrame& f) {
        if (f.format != AV_PIX_FMT_PAL8 || !f.buf[1] || f.buf[1]->size < AVPALETTE_SIZE) return;
        AVBufferRef* own = av_buffer_alloc(AVPALETTE_SIZE);
        if (!own) return;
        std::memcpy(own->data, f.data[1], AVPALETTE_SIZE);
        av_buffer_unref(&f.buf[1]);
        f.buf[1] = own;
        f.data[1] = own->data;
    }

    // Hands the next chunk to the decoder, or the end of input after the last one.
    void feed() {
        while (size_t(feedNext) < table.chunks.size() && table.chunks[size_t(feedNext)].size == 0) ++feedNext;
        if (size_t(feedNext) >= table.chunks.size()) {
            inputDone = true;
            avcodec_send_packet(dec, nullptr);
            return;
        }
        const Chunk c = table.chunks[size_t(feedNext)];
        const int32_t frame = feedNext++;
        const size_t need = size_t(c.size) + AV_INPUT_BUFFER_PADDING_SIZE;
        if (need > poolSize) {
            av_buffer_pool_uninit(&pool);
            poolSize = need;
            pool = av_buffer_pool_init(poolSize, nullptr);
        }
        AVBufferRef* buf = pool ? av_buffer_pool_get(pool) : nullptr;
        if (!buf) return;
        if (!readAt(fd, c.pos, buf->data, c.size)) {  // the file changed under us
            av_buffer_unref(&buf);
            return;
        }
        std::memset(buf->data + c.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        pkt->buf = buf;
        pkt->data = buf->data;
        pkt->size = int(c.size);
        pkt->pts = pkt->dts = frame;
        pkt->flags = isKey(frame) ? AV_PKT_FLAG_KEY : 0;
        // The palette that holds at this frame, with the run's first frame and again
        // after each change.
        const std::vector<uint8_t>* pal = paletteAt(frame);
        if (pal && !pal->empty() && (!paletteSent || pal != sentPalette)) {
            if (uint8_t* side = av_packet_new_side_data(pkt, AV_PKT_DATA_PALETTE, pal->size()))
                std::memcpy(side, pal->data(), pal->size());
            paletteSent = true;
            sentPalette = pal;
        }
        decoderFresh = false;
        avcodec_send_packet(dec, pkt);  // a chunk the decoder refuses gives no picture
        av_packet_unref(pkt);
    }

    // A run may start at key ki itself: its pictures are numbered by their chunks,
    // or a run from an earlier key has numbered every picture of its group.
    bool coldKnown(int ki) const {
        if (intraOnly || noReorder || ki == 0) return true;
        if (leading[size_t(ki)] < 0) return false;
        const size_t end = size_t(ki) + 1 < table.keys.size() ? size_t(table.keys[size_t(ki) + 1]) : table.chunks.size();
        for (size_t c = size_t(table.keys[size_t(ki)]); c < end; ++c)
            if (!table.chunks[c].drop() && shownAt[c] < 0) return false;
        return true;
    }

    bool knownAt(int64_t chunk) const { return chunk >= 0 && size_t(chunk) < shownAt.size() && shownAt[size_t(chunk)] >= 0; }

    // `chunk`: the chunk the picture came from.
    void push(FramePtr f, int64_t display, int64_t chunk) {
        if (chunk >= trustFrom && size_t(chunk) < shownAt.size() && display >= 0 && display < INT32_MAX)
            shownAt[size_t(chunk)] = int32_t(display);
        ready.push_back({std::move(f), display});
        nextDisplay = display + 1;
        // Drop frames keep their own numbers.
        while (size_t(nextDisplay) < table.chunks.size() && table.chunks[size_t(nextDisplay)].drop()) ++nextDisplay;
    }

    // Numbers a picture the decoder gave out.
    void place(FramePtr f) {
        ownPalette(*f);
        const int64_t chunk = f->pts;
        if (chunk == AV_NOPTS_VALUE) {  // a decoder that loses the numbers: count on
            inexact("the decoder does not keep the frame numbers");
            if (anchored) push(std::move(f), nextDisplay, -1);
            return;
        }
        if (dec->has_b_frames > 0 && emptyBetween && timeline.empty())
            inexact("B-frames with empty chunks are numbered by the chunks that hold pictures",
                    "a picture may show a frame or two from FFmpeg's time");
        if (dec->has_b_frames == 0) {  // no reordering: the picture is its chunk's frame
            noReorder = true;
            anchored = true;
            push(std::move(f), chunk, chunk);
            return;
        }
        if (chunk < trustFrom && knownAt(chunk)) {
            // A picture a straight play numbered already: its number holds here,
            // whatever pictures of the run the decoder left out before it.
            if (!anchored && chunk < anchor) return;
            // A leading picture of the key a run started at lacks its references.
            if (startAtAnchor && runKey > 0 && shownAt[size_t(chunk)] < anchor + leadingOf(runKey)) return;
            pending.clear();
            anchored = true;
            push(std::move(f), shownAt[size_t(chunk)], chunk);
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
            const int ki = keyIndexAtOrBefore(anchor);
            int L = int(pending.size());
            if (startAtAnchor) {
                // The leading pictures lack their references: not shown.
                pending.clear();
                L = leadingOf(ki);
            } else {
                leading[size_t(ki)] = int16_t(std::min(L, int(INT16_MAX)));
            }
            anchored = true;
            nextDisplay = anchor;
            for (Pic& p : pending) push(std::move(p.frame), nextDisplay, p.display);
            pending.clear();
            push(std::move(f), anchor + L, chunk);
            recent.assign(1, chunk);
            return;
        }
        int64_t display = nextDisplay;
        if (chunk > anchor && isKey(chunk)) {
            // A key frame met on the way: its leading pictures came just before it.
            int L = 0;
            for (auto it = recent.rbegin(); it != recent.rend() && *it > chunk; ++it) ++L;
            const int ki = keyIndexAtOrBefore(chunk);
            leading[size_t(ki)] = int16_t(L);
            if (display != chunk + L) {
                inexact("a frame did not decode");
                display = chunk + L;
            }
        }
        push(std::move(f), display, chunk);
        recent.push_back(chunk);
        if (recent.size() > 64) recent.pop_front();
    }

    // Decodes until a numbered picture is ready; false at the end of the run.
    bool step() {
        while (ready.empty()) {
            if (ended) return false;
            const int r = avcodec_receive_frame(dec, scratch.get());
            if (r == 0) {
                FramePtr f = std::move(scratch);
                scratch = newFrame();
                if (!scratch) return false;
                place(std::move(f));
            } else if (r == AVERROR(EAGAIN) && !inputDone) {
                feed();
            } else {
                ended = true;
            }
        }
        return true;
    }

    void keep(FramePtr f, int64_t display) {
        if (!f) return;
        size_t bytes = 0;
        for (const AVBufferRef* b : f->buf)
            if (b) bytes += b->size;
        if (bytes > kKeptBytes) return;
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->display != display) continue;
            keptBytes -= it->bytes;
            kept.erase(it);
            break;
        }
        kept.push_back({display, std::move(f), bytes});
        keptBytes += bytes;
        while (kept.size() > kKeptPictures || keptBytes > kKeptBytes) {
            keptBytes -= kept.front().bytes;
            kept.pop_front();
        }
    }
    // Keeps a picture that also goes on to the caller: the caller's reference and
    // ours share the pixels, which nobody writes once decoded.
    void keepCopy(const AVFrame& f, int64_t display) { keep(FramePtr(av_frame_clone(&f)), display); }

    FramePtr keptPicture(int64_t n) const {
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            if (it->display == n) return FramePtr(av_frame_clone(it->frame.get()));
        return nullptr;
    }

    // The picture of frame n (which is no drop frame), or null when it does not decode.
    FramePtr take(int32_t n) {
        const int ki = keyIndexAtOrBefore(n);
        // The run's next picture is decoded; any other a run gave lately is kept.
        if (!(goesOn() && n == served + 1))
            if (FramePtr f = keptPicture(n)) return f;
        for (;;) {
            const bool onTheWay = goesOn() && n > served && table.keys[size_t(ki)] < feedNext;
            if (!onTheWay) {
                const int32_t key = table.keys[size_t(ki)];
                if (coldKnown(ki) && n >= key + leadingOf(ki) && n >= coldFrom[size_t(ki)]) start(ki, ki);
                else start(ki - 1, ki);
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
                keep(std::move(f), served);
            }
            // A run from frame n's own key that does not give it: from the key
            // before, now and from now on.
            if (ki == 0 || !startAtAnchor || runKey != ki) return nullptr;
            coldFrom[size_t(ki)] = std::max(coldFrom[size_t(ki)], n + 1);
            running = false;
        }
    }

    // The frame whose picture frame n shows: n itself, or for a drop frame the
    // frame before it; -1 when there is none. Reads only the table.
    int32_t resolve(int32_t n) const {
        if (n < 0 || n >= length || size_t(n) >= table.chunks.size() || table.keys.empty()) return -1;
        if (!timeline.empty()) n = timeline[size_t(n)];
        while (n >= 0 && table.chunks[size_t(n)].drop()) --n;
        return n < table.keys.front() ? -1 : n;
    }

    // Frame n (resolved), or null when it does not decode.
    FramePtr picture(int32_t n) { return n < 0 ? nullptr : take(n); }

    // The next numbered picture of the run, when the run goes on.
    bool next(Pic& out) {
        if (!running || !step()) return false;
        out = std::move(ready.front());
        ready.pop_front();
        served = out.display;
        keepCopy(*out.frame, served);
        return true;
    }
    bool goesOn() const { return running && (!ended || !ready.empty()); }
};

// What a picture's own bitstream says of it as a place to start decoding.
enum class Access { Key, NotKey, Unknown };

// An H.264 SEI unit (after its header byte) holds a recovery point.
bool hasRecoveryPoint(const uint8_t* p, size_t n) {
    std::vector<uint8_t> b;  // without the emulation prevention bytes
    b.reserve(n);
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        b.push_back(p[i]);
    }
    size_t i = 0;
    while (i < b.size() && b[i] != 0x80) {  // the stop bit ends the messages
        uint32_t type = 0, size = 0;
        for (; i < b.size() && b[i] == 0xFF; ++i) type += 255;
        if (i >= b.size()) return false;
        type += b[i++];
        for (; i < b.size() && b[i] == 0xFF; ++i) size += 255;
        if (i >= b.size()) return false;
        size += b[i++];
        if (type == 6) return true;
        i += size;
    }
    return false;
}

// H.264: the access unit holds an IDR picture, or a recovery point before its
// first slice. NAL units follow start codes, or with `nalLength` > 0 each is led by
// its length in that many bytes.
Access h264Access(const uint8_t* p, size_t n, int nalLength) {
    auto unit = [](const uint8_t* u, size_t len) {
        if (len == 0) return Access::Unknown;
        switch (u[0] & 0x1F) {
        case 5: return Access::Key;
        case 6: return hasRecoveryPoint(u + 1, len - 1) ? Access::Key : Access::Unknown;
        case 1: case 2: case 3: case 4: return Access::NotKey;
        default: return Access::Unknown;
        }
    };
    size_t i = 0;
    if (nalLength > 0) {
        while (i + size_t(nalLength) <= n) {
            size_t len = 0;
            for (int k = 0; k < nalLength; ++k) len = len << 8 | p[i + size_t(k)];
            i += size_t(nalLength);
            const Access a = unit(p + i, std::min(len, n - i));
            if (a != Access::Unknown || len > n - i) return a;
            i += len;
        }
        return Access::Unknown;
    }
    auto startAfter = [&](size_t from) {
        for (size_t k = from; k + 3 <= n; ++k)
            if (p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1) return k + 3;
        return n;
    };
    for (i = startAfter(0); i < n;) {
        const size_t next = startAfter(i);
        const Access a = unit(p + i, (next < n ? next - 3 : n) - i);
        if (a != Access::Unknown) return a;
        i = next;
    }
    return Access::Unknown;
}

// Bits read most significant first; past the end they read as zeros.
struct BitReader {
    const uint8_t* p;
    size_t n, at = 0;  // in bits
    uint32_t get(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++at) v = v << 1 | (at / 8 < n ? (p[at / 8] >> (7 - at % 8)) & 1 : 0);
        return v;
    }
    bool ended() const { return at > n * 8; }
};

// Where the bytes after the first start code 00 00 01 `code` (any of `code` to
// `code + span`) begin in p[0..n), or n.
size_t afterStartCode(const uint8_t* p, size_t n, uint8_t code, uint8_t span = 0) {
    for (size_t i = 0; i + 4 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] >= code && p[i + 3] <= code + span) return i + 4;
    return n;
}

// What an MPEG-4 stream's headers say that its frames need: how many bits a
// picture's time increment takes (0 when there is no layer header), and whether
// its B-frames are packed, each with the anchor before it in one chunk (the
// encoder's user data string says so).
struct Mpeg4Layer {
    int timeBits = 0;
    bool packed = false;
};
Mpeg4Layer mpeg4Layer(const uint8_t* p, size_t n) {
    Mpeg4Layer layer;
    for (size_t at = afterStartCode(p, n, 0xB2); at < n; at = afterStartCode(p + at, n - at, 0xB2) + at) {
        std::string text;
        for (size_t i = at; i < n && p[i] != 0 && text.size() < 64; ++i) text.push_back(char(p[i]));
        int version = 0, build = 0;
        char last = 0;
        int read = std::sscanf(text.c_str(), "DivX%dBuild%d%c", &version, &build, &last);
        if (read < 2) read = std::sscanf(text.c_str(), "DivX%db%d%c", &version, &build, &last);
        if (read >= 2) layer.packed = read == 3 && last == 'p';
    }
    const size_t vol = afterStartCode(p, n, 0x20, 0x0F);
    if (vol >= n) return layer;
    BitReader b{p + vol, n - vol};
    b.get(1);  // random accessible
    b.get(8);  // object type
    int verid = 1;
    if (b.get(1)) {
        verid = int(b.get(4));
        b.get(3);
    }
    if (b.get(4) == 15) b.get(16);  // aspect ratio of its own
    if (b.get(1)) {                 // control parameters
        b.get(3);
        if (b.get(1)) b.get(79);    // buffer parameters
    }
    const uint32_t shape = b.get(2);
    if (shape == 3 && verid != 1) b.get(4);
    b.get(1);
    const uint32_t resolution = b.get(16);
    if (b.ended() || resolution == 0) return layer;
    int bits = 1;
    while (bits < 16 && (uint32_t(1) << bits) < resolution) ++bits;
    layer.timeBits = bits;
    return layer;
}

// The VOP header whose bytes after the start code are p[0..n): true when it says
// its picture is not coded.
bool vopNotCoded(const uint8_t* p, size_t n, int timeBits) {
    BitReader b{p, n};
    b.get(2);  // coding type
    int seconds = 0;
    while (b.get(1) && !b.ended() && ++seconds < 64) {}
    b.get(1);  // marker
    b.get(timeBits);
    b.get(1);  // marker
    return !b.ended() && b.get(1) == 0 && !b.ended();
}

// The chunk's first picture (VOP) is one that says it is not coded.
bool notCodedVop(const uint8_t* p, size_t n, int timeBits) {
    const size_t vop = afterStartCode(p, n, 0xB6);
    if (vop >= n || timeBits <= 0) return false;
    return vopNotCoded(p + vop, n - vop, timeBits);
}

// MPEG-4 video: the chunk's first picture is an I-VOP that is coded. XviD's
// placeholder after a packed chunk is an I-VOP without a picture; a decode that
// starts there has nothing to refer to. With `timeBits` 0 (no layer header seen)
// every I-VOP counts.
Access mpeg4Access(const uint8_t* p, size_t n, int timeBits) {
    const size_t vop = afterStartCode(p, n, 0xB6);
    if (vop >= n) return Access::Unknown;
    if ((p[vop] >> 6) != 0) return Access::NotKey;
    return timeBits > 0 && vopNotCoded(p + vop, n - vop, timeBits) ? Access::NotKey : Access::Key;
}

// Marks the chunks of an MPEG-4 stream whose picture is not coded (the encoders'
// drop frames), which show the picture before them. In a stream with packed
// B-frames such a chunk right after a chunk that holds two pictures, or after one
// with a B-frame alone, only holds the place of the picture that chunk carried on:
// the decoder shows that one there, as it does in a straight play.
void markNotCoded(int fd, const uint8_t* headers, size_t headerBytes, FrameTable& table) {
    constexpr uint32_t kLargestNotCoded = 256;  // a header, no picture
    const Mpeg4Layer layer = mpeg4Layer(headers, headerBytes);
    if (layer.timeBits == 0) return;
    std::vector<uint8_t> data;
    auto read = [&](const Chunk& c, size_t most) {
        data.resize(std::min<size_t>(c.size, most));
        return readAt(fd, c.pos, data.data(), data.size());
    };
    const Chunk* before = nullptr;  // the last chunk with data
    for (Chunk& c : table.chunks) {
        if (c.size == 0) continue;
        if (c.size <= kLargestNotCoded && read(c, c.size) && notCodedVop(data.data(), data.size(), layer.timeBits)) {
            bool placeHolder = false;
            if (layer.packed && before && read(*before, size_t(1) << 22)) {
                const size_t first = afterStartCode(data.data(), data.size(), 0xB6);
                const bool bFrame = first < data.size() && (data[first] >> 6) == 2;
                placeHolder = bFrame || afterStartCode(data.data() + first, data.size() - first, 0xB6) < data.size() - first;
            }
            c.notCoded = !placeHolder;
        }
        before = &c;
    }
}

bool ownKeyDetection(AVCodecID id) { return id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_H264; }

// What chunk `c` says of itself, reading its first bytes and, when its picture
// starts further in, more of it.
// `timeBits`: an MPEG-4 stream's time increment bits (mpeg4Layer).
Access accessOfChunk(int fd, const Chunk& c, AVCodecID id, int nalLength, int timeBits, std::vector<uint8_t>& buf) {
    for (const size_t want : {size_t(4096), size_t(1) << 18}) {
        const size_t n = std::min<size_t>(c.size, want);
        buf.resize(n);
        if (!readAt(fd, c.pos, buf.data(), n)) return Access::Unknown;
        const Access a = id == AV_CODEC_ID_MPEG4 ? mpeg4Access(buf.data(), n, timeBits) : h264Access(buf.data(), n, nalLength);
        if (a != Access::Unknown || n == c.size) return a;
    }
    return Access::Unknown;
}

// The stream's headers from its first picture's chunk, for a stream whose format
// carries none: an MPEG-4 stream's layer headers and user data, an H.264 stream's
// parameter sets. A decode that starts after a jump then knows the stream as a
// straight play from the first picture does: that its B-frames are packed, say,
// which only the user data string at the start announces.
void headersFromFirstChunk(AVCodecContext* dec, int fd, const FrameTable& table) {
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
        readAt(fd, first->pos, pkt->data, first->size) && av_bsf_send_packet(bsf, pkt) >= 0 &&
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

// Gives an MPEG-4 or H.264 stream with B-frames and empty chunks FFmpeg's timing: the
// decoder's delay is how many chunks with pictures go in before the first picture
// comes out; picture i then comes out with the (i + delay)-th of them, and FFmpeg's
// frame of it is that chunk's number less the first picture's. The first chunks are
// decoded once to learn the delay; the next run starts with a decoder of its own.
void timeFramesAsFFmpeg(FrameSource& s) {
    std::vector<int32_t> data;  // chunks with a picture
    for (size_t i = 0; i < s.table.chunks.size(); ++i)
        if (!s.table.chunks[i].drop()) data.push_back(int32_t(i));
    if (!s.emptyBetween) return;
    s.start(0, 0);
    size_t fed = 0;
    while (!s.inputDone && fed < 16 && avcodec_receive_frame(s.dec, s.scratch.get()) == AVERROR(EAGAIN)) {
        s.feed();
        ++fed;
    }
    av_frame_unref(s.scratch.get());
    s.running = false;
    // A first chunk the decoder refused is no delay: only the one it reports.
    if (fed <= 1 || fed >= 16 || fed - 1 >= data.size() || fed - 1 != size_t(std::max(0, s.dec->has_b_frames))) return;
    const size_t delay = fed - 1;
    std::vector<int32_t> frameOf(data.size());
    for (size_t i = 0; i < data.size(); ++i)
        frameOf[i] = i + delay < data.size() ? data[i + delay] - data[delay] : frameOf[i - 1] + 1;
    // Frames past the table show nothing: a header that claims billions of frames
    // gets no timeline for them.
    const int32_t frames = int32_t(std::min<int64_t>(s.length, int64_t(s.table.chunks.size())));
    s.timeline.assign(size_t(std::max(frames, 0)), 0);
    size_t i = 0;
    for (int32_t n = 0; n < frames; ++n) {
        while (i + 1 < data.size() && frameOf[i + 1] <= n) ++i;
        s.timeline[size_t(n)] = data[i];
    }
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

// `fmt` and `chunks`: the file's demuxer and a descriptor opened with it when the
// stream has them still, else null and closed.
std::unique_ptr<FrameSource> openSource(const std::filesystem::path& file, FormatPtr fmt, Descriptor chunks,
                                        int streamIndex, int32_t length) {
    if (!fmt) {
        fmt = openAvi(file);
        chunks = chunksOf(fmt.get());
    }
    if (!fmt || streamIndex < 0 || unsigned(streamIndex) >= fmt->nb_streams) return nullptr;
    AVStream* st = fmt->streams[streamIndex];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return nullptr;
    const AVCodec* codec = decoderOf(st->codecpar->codec_id);
    if (!codec) return nullptr;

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

    if (!tableFromIndex(st, s.fd, fileSize, streamIndex, startPts, length, s.table))
        scanChunks(s.fd, fileSize, streamIndex, s.table);
    // Key frames from the pictures themselves: some muxers and repair tools flag
    // every frame of the index as one. Every picture of an intra codec; an MPEG-4
    // I-VOP, an H.264 IDR picture or recovery point among the frames the index
    // flags (all frames without an index); for other codecs the index's flags, or
    // what the codec's parser says of the chunks without an index.
    const AVCodecID id = st->codecpar->codec_id;
    headersFromFirstChunk(s.dec, s.fd, s.table);
    const int timeBits =
        id == AV_CODEC_ID_MPEG4 ? mpeg4Layer(s.dec->extradata, size_t(std::max(0, s.dec->extradata_size))).timeBits : 0;
    if (s.intraOnly || ownKeyDetection(id)) {
        const AVCodecParameters* par = st->codecpar;
        const int nalLength = id == AV_CODEC_ID_H264 && par->extradata_size >= 7 && par->extradata[0] == 1
                                  ? (par->extradata[4] & 3) + 1
                                  : 0;
        std::vector<int32_t> keys;
        std::vector<uint8_t> data;
        for (size_t i = 0; i < s.table.chunks.size(); ++i) {
            const Chunk c = s.table.chunks[i];
            if (c.size == 0) continue;
            if (!s.intraOnly && !s.table.fromScan && !s.isKey(int32_t(i))) continue;
            if (s.intraOnly || accessOfChunk(s.fd, c, id, nalLength, timeBits, data) == Access::Key) keys.push_back(int32_t(i));
        }
        s.table.keys = std::move(keys);
    } else if (s.table.fromScan) {
        AVCodecParserContext* parser = av_parser_init(id);
        AVCodecContext* parsing = parser ? avcodec_alloc_context3(codec) : nullptr;
        if (parsing) avcodec_parameters_to_context(parsing, st->codecpar);
        if (parser) parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        std::vector<uint8_t> data;
        for (size_t i = 0; i < s.table.chunks.size(); ++i) {
            const Chunk c = s.table.chunks[i];
            if (c.size == 0) continue;
            bool key = s.table.keys.empty();
            if (parser && parsing) {
                data.resize(size_t(c.size) + AV_INPUT_BUFFER_PADDING_SIZE);
                std::fill(data.end() - AV_INPUT_BUFFER_PADDING_SIZE, data.end(), 0);
                if (readAt(s.fd, c.pos, data.data(), c.size)) {
                    uint8_t* out = nullptr;
                    int outSize = 0;
                    av_parser_parse2(parser, parsing, &out, &outSize, data.data(), int(c.size), AV_NOPTS_VALUE,
                                     AV_NOPTS_VALUE, 0);
                    key = key || parser->key_frame == 1 ||
                          (parser->key_frame != 0 && parser->pict_type == AV_PICTURE_TYPE_I);
                }
            }
            if (key) s.table.keys.push_back(int32_t(i));
        }
        av_parser_close(parser);
        avcodec_free_context(&parsing);
    }
    // A decode can always start at the first picture.
    for (size_t i = 0; i < s.table.chunks.size(); ++i) {
        if (s.table.chunks[i].drop()) continue;
        if (s.table.keys.empty() || s.table.keys.front() > int32_t(i)) s.table.keys.insert(s.table.keys.begin(), int32_t(i));
        break;
    }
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
        // Palette changes, read as the demuxer reads them: the first entry, the
        // number of entries (0 for 256), flags, then red, green, blue and flags of
        // each entry; a change whose entries would run past the last one changes
        // nothing.
        if (!s.table.fromScan) scanChunks(s.fd, fileSize, streamIndex, s.table, false);
        std::vector<uint8_t> pal = s.palette;
        uint8_t change[4 + 256 * 4];
        for (const PaletteChunk& pc : s.table.palettes) {
            const uint32_t size = std::min<uint32_t>(pc.size, sizeof change);
            if (size >= 4 && readAt(s.fd, pc.pos, change, size)) {
                const int first = change[0], last = (first + change[1] - 1) & 0xFF;
                for (int k = first; k <= last && 4 + 4 * (k - first + 1) <= int(size); ++k) {
                    const uint8_t* e = change + 4 + 4 * (k - first);
                    const uint32_t argb = 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
                    std::memcpy(pal.data() + 4 * k, &argb, 4);
                }
            }
            s.changedPalettes.push_back(pal);
        }
    }
    if (id == AV_CODEC_ID_MPEG4) markNotCoded(s.fd, s.dec->extradata, size_t(std::max(0, s.dec->extradata_size)), s.table);
    s.coldFrom.assign(s.table.keys.size(), 0);
    s.shownAt.assign(s.table.chunks.size(), -1);
    s.codec = codec;
    s.timeBase = st->time_base;
    s.params = avcodec_parameters_alloc();
    if (!s.params || avcodec_parameters_from_context(s.params, s.dec) < 0) return nullptr;
    if (avcodec_open2(s.dec, codec, nullptr) < 0) return nullptr;
    int32_t firstPicture = -1, lastPicture = -1, pictures = 0;
    for (size_t i = 0; i < s.table.chunks.size(); ++i) {
        if (s.table.chunks[i].drop()) continue;
        if (firstPicture < 0) firstPicture = int32_t(i);
        lastPicture = int32_t(i);
        ++pictures;
    }
    s.emptyBetween = pictures > 0 && lastPicture - firstPicture + 1 != pictures;
    if (ownKeyDetection(id)) timeFramesAsFFmpeg(s);
    return src;
}

}  // namespace

namespace {

// The threads that run the decoders' read-ahead. A closing decoder parks its
// thread, which waits a short while for the next decoder before it ends: videos
// opened one after the other (the opening movie, then the drive's video; a file
// that turned out damaged, then the next) do not each start and end a thread.
class ReadAheadThreads {
public:
    struct Worker {
        std::mutex m;
        std::condition_variable cv;
        std::function<void()> job;  // handed over, not started yet
        bool busy = false;          // a job was handed over and has not returned
        bool rewait = false;        // the park time changed: wait anew
    };
    using WorkerPtr = std::shared_ptr<Worker>;

    // Runs `job` on a parked thread, or on a new one. Null when no thread can be
    // started; the job then does not run.
    static WorkerPtr run(std::function<void()> job) {
        WorkerPtr w;
        {
            ReadAheadThreads& self = get();
            std::lock_guard g(self.m_);
            if (!self.parked_.empty()) {
                w = std::move(self.parked_.back());
                self.parked_.pop_back();
            }
        }
        if (w) {
            std::lock_guard g(w->m);
            w->job = std::move(job);
            w->busy = true;
            w->cv.notify_all();
            return w;
        }
        w = std::make_shared<Worker>();
        w->job = std::move(job);
        w->busy = true;
        try {
            std::thread thread([w] { loop(w); });
            pthread_setname_np(thread.native_handle(), "avi read-ahead");
            thread.detach();
        } catch (const std::system_error&) {
            return nullptr;
        }
        return w;
    }

    // Waits until the job given to `w` has returned, then parks its thread.
    static void finish(const WorkerPtr& w) {
        {
            std::unique_lock lk(w->m);
            w->cv.wait(lk, [&] { return !w->busy; });
        }
        ReadAheadThreads& self = get();
        std::lock_guard g(self.m_);
        self.parked_.push_back(w);
    }

    // Sets how long a parked thread waits for the next decoder before it ends;
    // the threads parked now wait anew for that time. Returns the time before.
    static std::chrono::milliseconds setParkTime(std::chrono::milliseconds t) {
        const std::chrono::milliseconds before{parkMs().exchange(std::max<std::int64_t>(t.count(), 0))};
        std::vector<WorkerPtr> parked;
        {
            ReadAheadThreads& self = get();
            std::lock_guard g(self.m_);
            parked = self.parked_;
        }
        for (const WorkerPtr& w : parked) {
            std::lock_guard g(w->m);
            w->rewait = true;
            w->cv.notify_all();
        }
        return before;
    }

private:
    static std::atomic<std::int64_t>& parkMs() {
        static std::atomic<std::int64_t> ms{2000};
        return ms;
    }

    // Made on first use and never destroyed: a parked thread may still wait on it
    // while the program ends. A child process made by fork has none of the
    // parent's threads: it forgets the parked ones (without allocating, which is
    // not safe there) and makes a pool of its own if it ever needs one.
    static ReadAheadThreads& get() {
        static const bool registered = [] {
            pthread_atfork(nullptr, nullptr, [] { current().store(nullptr); });
            return true;
        }();
        (void)registered;
        ReadAheadThreads* pool = current().load();
        if (!pool) {
            auto* made = new ReadAheadThreads;
            if (current().compare_exchange_strong(pool, made)) pool = made;
            else delete made;
        }
        return *pool;
    }
    static std::atomic<ReadAheadThreads*>& current() {
        static std::atomic<ReadAheadThreads*> pool{nullptr};
        return pool;
    }

    // Leaves the parked threads; false when a decoder took `w` meanwhile.
    bool retire(const Worker* w) {
        std::lock_guard g(m_);
        auto it = std::find_if(parked_.begin(), parked_.end(), [&](const WorkerPtr& p) { return p.get() == w; });
        if (it == parked_.end()) return false;
        parked_.erase(it);
        return true;
    }

    static void loop(WorkerPtr w) {
        std::unique_lock lk(w->m);
        for (;;) {
            const std::chrono::milliseconds park{parkMs().load()};
            if (!w->cv.wait_for(lk, park, [&] { return bool(w->job) || w->rewait; })) {
                lk.unlock();
                const bool retired = get().retire(w.get());
                lk.lock();
                if (retired) return;
                continue;
            }
            w->rewait = false;
            if (!w->job) continue;
            {
                std::function<void()> job = std::move(w->job);
                w->job = nullptr;
                lk.unlock();
                job();
            }
            lk.lock();
            w->busy = false;
            w->cv.notify_all();
        }
    }

    std::mutex m_;
    std::vector<WorkerPtr> parked_;
};

// The picture conversion of one decoder: source size and format, target format.
struct ScalerKey {
    int width = 0, height = 0;
    AVPixelFormat from = AV_PIX_FMT_NONE, to = AV_PIX_FMT_NONE;
    bool operator==(const ScalerKey&) const = default;
};

// Conversion contexts of closed decoders, kept for the next decoder that converts
// pictures of the same size and format: setting one up costs more than converting
// a picture, and more than the rest of opening a small video. The last eight given
// back are kept (about 160 KiB each): videos of a few sizes and formats opened in
// turn, as the fuzz target's inputs are, each find theirs.
class SpareScalers {
public:
    static SwsContext* take(const ScalerKey& key) {
        SpareScalers& self = get();
        std::lock_guard g(self.m_);
        for (auto it = self.kept_.begin(); it != self.kept_.end(); ++it) {
            if (it->key != key) continue;
            SwsContext* ctx = it->ctx;
            self.kept_.erase(it);
            return ctx;
        }
        return nullptr;
    }

    static void give(SwsContext* ctx, const ScalerKey& key) {
        if (!ctx) return;
        SwsContext* dropped = nullptr;
        {
            SpareScalers& self = get();
            std::lock_guard g(self.m_);
            self.kept_.insert(self.kept_.begin(), {ctx, key});
            if (self.kept_.size() > kKept) {
                dropped = self.kept_.back().ctx;
                self.kept_.pop_back();
            }
        }
        sws_freeContext(dropped);
    }

private:
    static constexpr size_t kKept = 8;
    struct Entry {
        SwsContext* ctx;
        ScalerKey key;
    };
    // Never destroyed: a decoder may close while the program ends.
    static SpareScalers& get() {
        static SpareScalers* self = new SpareScalers;
        return *self;
    }
    std::mutex m_;
    std::vector<Entry> kept_;
};

}  // namespace

struct AviFrameDecoder::Impl {
    std::unique_ptr<FrameSource> src;
    FramePtr shown;  // the held picture
    int32_t shownIdx = -1;
    SwsContext* sws = nullptr;
    ScalerKey swsKey;
    std::vector<uint8_t> dib;
    int64_t dibIdx = -1;
    std::unique_ptr<uint8_t[]> converted;  // the last conversion into rows of unknown length, padded
    size_t convertedSize = 0;

    SwsContext* scalerFor(AviPixels pixels);

    // Read-ahead: a worker thread keeps up to kAhead numbered pictures of the
    // current run queued. One side at a time uses `src`: the worker while it decodes
    // the next picture, else the caller. A frame that is neither queued nor being
    // decoded is decoded by the caller itself; that empties the queue (a jump
    // cancels what is ahead), and the worker goes on from there when the caller
    // steps on.
    static constexpr size_t kAhead = 3;
    ReadAheadThreads::WorkerPtr worker;
    std::mutex m;
    std::condition_variable wake, done;
    bool quit = false;
    bool ahead = false;            // the run goes on: decode into the queue
    bool decoding = false;         // the worker is decoding the next picture
    bool callerDecodes = false;    // the caller is decoding a frame itself
    std::deque<FrameSource::Pic> queue;
    int32_t tail = -1;             // the last frame the run queued or gave the caller

    ~Impl() {
        if (worker) {
            {
                std::lock_guard g(m);
                quit = true;
            }
            wake.notify_all();
            ReadAheadThreads::finish(worker);
        }
        SpareScalers::give(sws, swsKey);
    }

    // Takes frame n from the front of the queue, dropping the pictures before it.
    bool fromQueue(int32_t n, FramePtr& out) {
        if (!queue.empty() && queue.back().display < n) queue.clear();  // all passed: room for more
        if (queue.empty() || queue.front().display > n) return false;
        while (queue.front().display < n) queue.pop_front();
        // A frame the run passed over gives no picture. Only a run that started
        // at the frame's own key may have left it out: the caller decodes that
        // one again, from the key before.
        if (queue.front().display != n) {
            const int ki = src->keyIndexAtOrBefore(n);
            if (ki != 0 && src->startAtAnchor && src->runKey == ki) return false;
            out = nullptr;
            return true;
        }
        out = std::move(queue.front().frame);
        queue.pop_front();
        return true;
    }

    void run() {
        std::unique_lock lk(m);
        for (;;) {
            wake.wait(lk, [&] { return quit || (ahead && !callerDecodes && queue.size() < kAhead); });
            if (quit) return;
            decoding = true;
            lk.unlock();
            FrameSource::Pic p;
            const bool got = src->next(p);
            lk.lock();
            decoding = false;
            if (got) {
                tail = int32_t(p.display);
                queue.push_back(std::move(p));
            } else {
                ahead = false;
            }
            done.notify_all();
        }
    }

    FramePtr fetch(int32_t n) {
        if (!worker) return src->picture(n);
        std::unique_lock lk(m);
        FramePtr f;
        for (;;) {
            if (fromQueue(n, f)) {
                wake.notify_all();
                return f;
            }
            if (!decoding) break;
            // A frame a little ahead of a straight play may be the one being
            // decoded: wait for it. Anything else waits only for the picture
            // being decoded now.
            if (!(ahead && n > tail && n <= tail + int32_t(kAhead))) ahead = false;
            done.wait(lk);
        }
        queue.clear();
        const bool stepOn = n > tail && n <= tail + int32_t(kAhead);
        callerDecodes = true;
        lk.unlock();
        f = src->picture(n);
        lk.lock();
        callerDecodes = false;
        tail = n;
        // The worker reads ahead in a straight play only: after a jump the next
        // frame asked for may be anywhere, and a picture being decoded ahead would
        // hold it up. A step on from the jump starts reading ahead again.
        ahead = stepOn && src->goesOn();
        wake.notify_all();
        return f;
    }
};

AviFrameDecoder::AviFrameDecoder() : impl_(std::make_unique<Impl>()) {}
AviFrameDecoder::~AviFrameDecoder() = default;

std::chrono::milliseconds setReadAheadParkTime(std::chrono::milliseconds t) { return ReadAheadThreads::setParkTime(t); }

namespace {
std::atomic<int64_t>& readAheadLeastPixels() {
    static std::atomic<int64_t> least{int64_t(640) * 480};
    return least;
}
}  // namespace

int64_t setReadAheadLeastPixels(int64_t pixels) { return readAheadLeastPixels().exchange(std::max<int64_t>(pixels, 0)); }

std::unique_ptr<AviFrameDecoder> AviFrameDecoder::open(const AviStream& stream, bool readAhead) {
    if (stream.type() != AviStreamType::Video) return nullptr;
    auto src = openSource(stream.impl_->file, std::move(stream.impl_->demuxer), std::move(stream.impl_->chunks),
                          stream.impl_->streamIndex, stream.length());
    if (!src) return nullptr;
    std::unique_ptr<AviFrameDecoder> d(new AviFrameDecoder);
    d->impl_->src = std::move(src);
    // Without a thread the decoder decodes on the caller's thread.
    const AVCodecParameters* par = d->impl_->src->params;
    if (readAhead && int64_t(par->width) * par->height >= readAheadLeastPixels().load())
        d->impl_->worker = ReadAheadThreads::run([impl = d->impl_.get()] { impl->run(); });
    return d;
}

bool AviFrameDecoder::decode(int32_t n) {
    Impl& s = *impl_;
    const int32_t t = s.src->resolve(n);
    if (t >= 0 && t == s.shownIdx && s.shown) return true;  // the same picture again
    s.dibIdx = -1;
    s.shown.reset();
    s.shownIdx = -1;
    FramePtr f = t >= 0 ? s.fetch(t) : nullptr;
    if (!f || f->width <= 0 || f->height <= 0 || f->width > kMaxSide || f->height > kMaxSide ||
        int64_t(f->width) * f->height > kMaxPixels)
        return false;
    s.shown = std::move(f);
    s.shownIdx = t;
    return true;
}

bool AviFrameDecoder::holding() const { return impl_->shown != nullptr; }
int AviFrameDecoder::pictureWidth() const { return impl_->shown ? impl_->shown->width : 0; }
int AviFrameDecoder::pictureHeight() const { return impl_->shown ? impl_->shown->height : 0; }

// The conversion context for the held picture into `pixels`; null when nothing is
// held or there is none for its format.
SwsContext* AviFrameDecoder::Impl::scalerFor(AviPixels pixels) {
    const AVFrame* f = shown.get();
    if (!f) return nullptr;
    const ScalerKey key{f->width, f->height, AVPixelFormat(f->format),
                        pixels == AviPixels::Bgra32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24};
    if (!sws || swsKey != key) {
        // The context of the size before is kept too: pictures that change size
        // mid-stream go back and forth between two.
        SwsContext* next = SpareScalers::take(key);
        if (!next)
            next = sws_getContext(key.width, key.height, key.from, key.width, key.height, key.to, SWS_BILINEAR,
                                  nullptr, nullptr, nullptr);
        SpareScalers::give(sws, swsKey);
        sws = next;
        swsKey = next ? key : ScalerKey{};
    }
    return sws;
}

namespace {

ptrdiff_t rowBytesOf(int width, AviPixels pixels) { return ptrdiff_t(width) * (pixels == AviPixels::Bgra32 ? 4 : 3); }

// swscale's vector code writes whole blocks of pixels, up to 72 bytes past a row's
// last pixel (a straight copy of 24-bit rows; up to 60 for the others).
constexpr ptrdiff_t kConverterSlack = 128;

}  // namespace

ptrdiff_t AviFrameDecoder::paddedStride(int width, AviPixels pixels) {
    return (rowBytesOf(std::max(width, 0), pixels) + kConverterSlack + 63) / 64 * 64;
}

bool AviFrameDecoder::convertToPadded(uint8_t* top, ptrdiff_t stride, AviPixels pixels) {
    Impl& s = *impl_;
    const AVFrame* f = s.shown.get();
    if (!f || !top) return false;
    const ptrdiff_t length = stride < 0 ? -stride : stride;
    if (length < paddedStride(f->width, pixels) || length > INT_MAX) return false;
    SwsContext* sws = s.scalerFor(pixels);
    if (!sws) return false;
    uint8_t* dst[4] = {top, nullptr, nullptr, nullptr};
    int dstStride[4] = {int(stride), 0, 0, 0};
    return sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride) == f->height;
}

bool AviFrameDecoder::convertTo(uint8_t* top, ptrdiff_t stride, AviPixels pixels) {
    Impl& s = *impl_;
    const AVFrame* f = s.shown.get();
    if (!f || !top) return false;
    const int w = f->width, h = f->height;
    // Rows of unknown length: the picture is converted into padded rows of ours,
    // which are then copied out. Kept from frame to frame, and not cleared: only
    // the converted pixels are read.
    const ptrdiff_t rowBytes = rowBytesOf(w, pixels);
    const ptrdiff_t padded = paddedStride(w, pixels);
    if (padded > INT_MAX) return false;
    const size_t need = size_t(padded) * size_t(h);
    if (s.convertedSize < need) {
        s.converted = std::make_unique_for_overwrite<uint8_t[]>(need);
        s.convertedSize = need;
    }
    if (!convertToPadded(s.converted.get(), padded, pixels)) return false;
    for (int y = 0; y < h; ++y) std::memcpy(top + stride * y, s.converted.get() + padded * y, size_t(rowBytes));
    return true;
}

const uint8_t* AviFrameDecoder::getFrame(int32_t n) {
    Impl& s = *impl_;
    if (s.dibIdx == n && s.shown && !s.dib.empty()) return s.dib.data();
    if (!decode(n)) return nullptr;
    const int w = pictureWidth(), h = pictureHeight();
    const int64_t row = (int64_t(w) * 24 + 31) / 32 * 4;
    const int64_t image = row * h;
    // Row padding stays zero: the conversion writes only the pixels.
    if (s.dib.size() != size_t(40 + image)) s.dib.assign(size_t(40 + image), 0);
    BitmapInfoHeader bih;
    bih.biWidth = w;
    bih.biHeight = h;
    bih.biBitCount = 24;
    bih.biSizeImage = uint32_t(image);
    std::memcpy(s.dib.data(), &bih, sizeof bih);
    // Bottom-up: the first picture row goes to the last DIB row.
    if (!convertTo(s.dib.data() + 40 + (h - 1) * row, -row, AviPixels::Bgr24)) {
        s.dib.clear();
        return nullptr;
    }
    s.dibIdx = n;
    return s.dib.data();
}

size_t AviFrameDecoder::frameBytes() const { return impl_->dibIdx >= 0 ? impl_->dib.size() : 0; }

bool AviFrameDecoder::framesExact() const { return impl_->src->exact; }

}  // namespace rv

/*
 * Opens an AVI file as a demuxer that reads the file through a descriptor of its own, and builds
 * AviStream objects that describe one stream of it. openAvi checks the file with open and fstat
 * before libavformat sees it. It then wraps the descriptor in a custom AVIOContext whose read and
 * seek callbacks use pread and fstat, and FormatCloser frees that reader after the demuxer closes.
 * openFromFile hands a fresh demuxer to fromDemuxer, which picks the stream and works out its
 * length, rate and format header; a video stream then keeps the demuxer and a duplicate descriptor
 * for its first decoder.
 */
#include "platform/video/avi_file.h"

#include "platform/video/file_reads.h"
#include "platform/video/frame_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
}

namespace rv {

namespace {

AVMediaType mediaOf(AviStreamType type) { return type == AviStreamType::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO; }

// Gives the index in fmt->streams of the `number`-th stream (from 0) of the type's media kind, or
// -1 for a negative number or too few such streams; with streams video, audio, audio, audio number
// 1 gives index 2.
int findStream(const AVFormatContext* fmt, AviStreamType type, int32_t number) {
    if (number < 0) return -1;
    int32_t seen = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (fmt->streams[i]->codecpar->codec_type != mediaOf(type)) continue;
        if (seen++ == number) return int(i);
    }
    return -1;
}

// Zero and negative counts become 0, and counts above INT32_MAX stop there.
int32_t clampToInt32(int64_t v) { return v <= 0 ? 0 : v > INT32_MAX ? INT32_MAX : int32_t(v); }

// Writes little-endian, the byte order of the header blocks built in fromDemuxer.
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

// call_once keeps concurrent opens from racing on these settings, which hold for the whole
// process.
void setUpLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A damaged video is reported through results; FFmpeg's own complaints
        // would only flood the terminal.
        av_log_set_level(AV_LOG_FATAL);
        // The cap holds for every later FFmpeg allocation in the process, decoders included, not
        // only for this demuxer.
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

// pread at the reader's own position never uses or moves the descriptor's file offset; EINTR is
// retried, and a read of 0 bytes becomes AVERROR_EOF so the demuxer sees the end.
int readFile(void* opaque, uint8_t* buf, int size) {
    auto& f = *static_cast<FileReader*>(opaque);
    ssize_t r;
    do r = ::pread(f.fd, buf, size_t(size), off_t(f.pos));
    while (r < 0 && errno == EINTR);
    if (r < 0) return AVERROR(errno);
    if (r == 0) return AVERROR_EOF;
    countRead(r);
    f.pos += r;
    return int(r);
}

// Size and end come from fstat on each call, so a file that is still growing reports its current
// size; a target past the end is taken, and the next read then returns EOF.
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
    // A negative target is refused and the position stays where it was.
    if (to < 0) return AVERROR(EINVAL);
    f.pos = to;
    return to;
}

// Frees whatever buffer pb holds now, then the context, then closes the reader's descriptor and
// deletes the reader, which owns it.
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

// pb is saved first because avformat_close_input nulls c; with AVFMT_FLAG_CUSTOM_IO set, the
// reader has to be freed here, after the demuxer is closed.
void FormatCloser::operator()(AVFormatContext* c) const {
    AVIOContext* pb = c->pb;
    avformat_close_input(&c);  // leaves a reader of our own alone
    freeReader(pb);
}

FormatPtr openAvi(const std::filesystem::path& file, int32_t* result) {
    auto fail = [&](int32_t code) {
        if (result) *result = code;
        return nullptr;
    };
    // Preset so that the early returns that give a plain nullptr report the general open failure.
    if (result) *result = kAviErrFileOpen;
    setUpLibraries();
    const AVInputFormat* avi = av_find_input_format("avi");
    if (!avi) return nullptr;
    // Without blocking: a FIFO or a device is refused, not waited on.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        // errno of the open is mapped to a result: a missing file or path part, refused access, a
        // folder, or anything else.
        return fail(err == ENOENT || err == ENOTDIR ? kAviErrFileMissing
                    : err == EACCES || err == EPERM ? kAviErrAccessDenied
                    : err == EISDIR                 ? kAviErrNotAFile
                                                    : kAviErrFileOpen);
    }
    struct stat st {};
    // If fstat fails, st stays zeroed and S_ISREG is false, so the result is NotAFile; EmptyFile
    // applies only to a regular file of 0 bytes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        const bool empty = S_ISREG(st.st_mode) && st.st_size == 0;
        ::close(fd);
        return fail(empty ? kAviErrEmptyFile : kAviErrNotAFile);
    }
    // From here the reader owns fd; every later failure frees it through freeReader or the
    // explicit cleanup.
    auto* reader = new FileReader{fd};
    auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBuffer));
    // A write flag of 0 and no write callback make the context read-only.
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
    // Tells libavformat that pb belongs to the caller, so neither a failed open nor a close frees
    // it.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (const int err = avformat_open_input(&raw, file.c_str(), avi, nullptr); err < 0) {  // frees raw, not pb
        freeReader(pb);
        // Errors from the demuxer are mapped to results; out of memory counts as a general open
        // failure, and any other error as not an AVI file.
        return fail(err == AVERROR(EACCES) || err == AVERROR(EPERM) ? kAviErrAccessDenied
                    : err == AVERROR(EISDIR)                        ? kAviErrNotAFile
                    : err == AVERROR(ENOMEM)                        ? kAviErrFileOpen
                                                                    : kAviErrNotAvi);
    }
    if (result) *result = kAviOk;
    return FormatPtr(raw);
}

// Reads pb->opaque as a FileReader, which holds only for demuxers made by openAvi.
int fileOf(const AVFormatContext* fmt) {
    if (!fmt || !fmt->pb || !fmt->pb->opaque) return -1;
    return static_cast<const FileReader*>(fmt->pb->opaque)->fd;
}

}  // namespace avi

namespace avi {

Descriptor chunksOf(const AVFormatContext* fmt) {
    const int fd = avi::fileOf(fmt);
    // The duplicate stays open after the demuxer closes; a failed fcntl returns -1, so the
    // Descriptor then holds nothing.
    return Descriptor(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

}  // namespace avi

using avi::Descriptor;
using avi::FormatPtr;
using avi::chunksOf;
using avi::openAvi;

AviStream::AviStream() : impl_(std::make_unique<Impl>()) {}
AviStream::~AviStream() = default;

// Only a video stream keeps the demuxer and the duplicate descriptor; for audio the demuxer closes
// when this returns.
std::unique_ptr<AviStream> AviStream::openFromFile(const std::filesystem::path& file, AviStreamType type,
                                                   int32_t number, int32_t* result) {
    int32_t opened = kAviOk;
    FormatPtr fmt = openAvi(file, &opened);
    if (!fmt) {
        if (result) *result = opened;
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
    // While a video stream still holds its demuxer, the new stream reads the same one; otherwise
    // the file is opened again by its path.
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
    const int entries = avformat_index_get_entries_count(st);
    // Length is nb_frames if set, else the duration in time_base units, else the number of index
    // entries; with nb_frames 0 and duration 250 it is 250.
    if (st->nb_frames > 0) s.length = clampToInt32(st->nb_frames);
    else if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) s.length = clampToInt32(st->duration);
    else s.length = clampToInt32(entries);
    // A video whose writer died (a crash, a power cut) has its lengths unwritten and
    // no index, or an OpenDML part left open after the parts its index and headers
    // count: its frames are the chunks the file holds, found by a walk over them,
    // as FFmpeg finds them reading on.
    const int fd = avi::fileOf(fmt);
    // Moving this descriptor's offset does not disturb readFile, which reads with pread at its own
    // position.
    const int64_t fileSize = fd < 0 ? 0 : ::lseek(fd, 0, SEEK_END);
    if (type == AviStreamType::Video && fileSize > 0 &&
        (avi::riffLeftOpen(fd, fileSize) || (s.length == 0 && entries == 0))) {
        s.walked = std::make_unique<avi::FrameTable>();
        avi::scanChunks(fd, fileSize, index, *s.walked);
        avi::startLater(*s.walked, avi::streamStart(fd, fileSize, index), fileSize);
        // After the walk, the length is the number of chunks it found.
        s.length = clampToInt32(int64_t(s.walked->chunks.size()));
        qWarning("video %s: not finished by its writer: it holds %d frames", file.string().c_str(), s.length);
    }
    // Rate is den/num, so a time_base of 1/25 gives 25.0; with no usable time_base it stays 0.
    if (st->time_base.num > 0 && st->time_base.den > 0) s.rate = double(st->time_base.den) / st->time_base.num;

    if (type == AviStreamType::Video) {
        // Builds a 40-byte header: size 40, width, height, 1 plane, bit count, the codec tag as
        // compression, an image size of 0 and four zero fields.
        put32(s.format, 40);
        put32(s.format, uint32_t(par->width));
        put32(s.format, uint32_t(par->height));
        put16(s.format, 1);
        put16(s.format, uint16_t(par->bits_per_coded_sample));
        put32(s.format, par->codec_tag);
        put32(s.format, 0);
        for (int i = 0; i < 4; ++i) put32(s.format, 0);
    } else {
        // Builds an 18-byte header: tag, channels, rate, bytes per second (bit_rate / 8, so 128000
        // gives 16000), block align, bits, and the extradata size clamped to 0..65535.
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

// A null format only reports the full size. Otherwise min(*size, full) bytes are copied, with a
// negative *size counting as 0; for full 40 and *size 16, 16 bytes are copied and
// kAviErrBufferSmall is returned.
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

// Any code not listed, including kAviErrFileOpen, gives the general text.
const char* aviResultText(int32_t result) {
    switch (result) {
    case kAviOk: return "opened";
    case kAviErrNoStream: return "no video stream";
    case kAviErrBufferSmall: return "buffer too small";
    case kAviErrFileMissing: return "file not found";
    case kAviErrAccessDenied: return "the file cannot be read: permission denied";
    case kAviErrNotAFile: return "the file cannot be read: a folder or a device, not a plain file";
    case kAviErrEmptyFile: return "empty file";
    case kAviErrNotAvi: return "not an AVI file";
    case kAviErrNoCodec: return "FFmpeg has no decoder for its codec";
    case kAviErrCodecOpen: return "its decoder does not start";
    default: return "the file does not open";
    }
}

}  // namespace rv

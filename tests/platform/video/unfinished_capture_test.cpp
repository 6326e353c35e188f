#include <gtest/gtest.h>
extern "C" {
#include <libavformat/avformat.h>
}
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/vfw.h"
#include "platform/video/file_reads.h"
#include "tests/support/avi_writer.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"

namespace {

using rv::AviFrameDecoder;
using rv::AviPixels;
using rv::AviStream;
using rv::AviStreamType;

// A file written through FFmpeg's muxer on a descriptor of our own: runs of zero
// bytes become holes, so that a file of gigabytes of silence takes no room.
struct SparseFile {
    int fd = -1;
    int64_t at = 0, end = 0;

    static int write(void* opaque, uint8_t* buf, int size) {  // FFmpeg 5 hands the bytes over non-const
        auto* f = static_cast<SparseFile*>(opaque);
        const bool zeros = std::all_of(buf, buf + size, [](uint8_t b) { return b == 0; });
        if (zeros ? ::lseek(f->fd, size, SEEK_CUR) < 0 : ::write(f->fd, buf, size_t(size)) != size) return -1;
        f->at += size;
        f->end = std::max(f->end, f->at);
        return size;
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* f = static_cast<SparseFile*>(opaque);
        if (whence == AVSEEK_SIZE) return f->end;
        const int64_t to = ::lseek(f->fd, offset, whence & ~AVSEEK_FORCE);
        if (to >= 0) f->at = to;
        return to;
    }
};

// The MJPEG pictures of `from` muxed into an AVI by FFmpeg's muxer with a sound
// stream, the first `padded` of them in chunks of `chunkBytes` (zeros after the
// picture, as capture cards pad their chunks), and the file left as the writer
// leaves it when it is killed after its last packet: no trailer. Past 1 GiB the
// muxer closes the first RIFF part with its indexes and opens an OpenDML part.
bool writeKilledAvi(const std::filesystem::path& from, const std::filesystem::path& to, int padded, int chunkBytes,
                    std::string* error) {
    auto fail = [error](const std::string& why) {
        *error = why;
        return false;
    };
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0) return fail("cannot read the source");
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> source(in, [](AVFormatContext* c) {
        avformat_close_input(&c);
    });
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr) < 0) return fail("no muxer");
    SparseFile file;
    file.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    raw->pb = avio_alloc_context(buffer, kBuffer, 1, &file, nullptr, &SparseFile::write, &SparseFile::seek);
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> out(raw, [](AVFormatContext* c) {
        if (c->pb) av_free(c->pb->buffer);
        avio_context_free(&c->pb);
        avformat_free_context(c);
    });
    if (file.fd < 0 || !raw->pb) return fail("cannot create " + to.string());
    raw->pb->seekable = AVIO_SEEKABLE_NORMAL;
    AVStream* video = avformat_new_stream(raw, nullptr);
    avcodec_parameters_copy(video->codecpar, in->streams[0]->codecpar);
    video->codecpar->codec_tag = 0;
    video->time_base = {1, 30};
    AVStream* sound = avformat_new_stream(raw, nullptr);
    sound->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    sound->codecpar->codec_id = AV_CODEC_ID_PCM_U8;
    sound->codecpar->sample_rate = 8000;
    av_channel_layout_default(&sound->codecpar->ch_layout, 1);
    sound->codecpar->bits_per_coded_sample = 8;
    sound->codecpar->block_align = 1;
    sound->time_base = {1, 8000};
    if (avformat_write_header(raw, nullptr) < 0) return fail("header");

    AVPacket* pkt = av_packet_alloc();
    AVPacket* chunk = av_packet_alloc();
    bool ok = pkt && chunk;
    for (int k = 0; ok && av_read_frame(in, pkt) >= 0; ++k) {
        const int size = k < padded ? std::max(chunkBytes, pkt->size) : pkt->size;
        ok = av_new_packet(chunk, size) >= 0;
        if (ok) {
            std::memcpy(chunk->data, pkt->data, size_t(pkt->size));
            std::memset(chunk->data + pkt->size, 0, size_t(size - pkt->size));
            chunk->stream_index = 0;
            chunk->pts = chunk->dts = k;
            chunk->duration = 1;
            chunk->flags = AV_PKT_FLAG_KEY;
            ok = av_write_frame(raw, chunk) >= 0;
        }
        av_packet_unref(pkt);
        av_packet_unref(chunk);
        // A frame's time of sound, silent.
        const int64_t samples = int64_t(k) * 8000 / 30, next = int64_t(k + 1) * 8000 / 30;
        ok = ok && av_new_packet(chunk, int(next - samples)) >= 0;
        if (ok) {
            std::memset(chunk->data, 0x80, size_t(chunk->size));
            chunk->stream_index = 1;
            chunk->pts = chunk->dts = samples;
            chunk->duration = chunk->size;
            ok = av_write_frame(raw, chunk) >= 0;
        }
        av_packet_unref(chunk);
    }
    av_packet_free(&pkt);
    av_packet_free(&chunk);
    avio_flush(raw->pb);
    ok = ok && ::ftruncate(file.fd, file.end) == 0;
    ::close(file.fd);
    return ok || fail("writing the packets");
}

uint32_t le32At(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// A capture killed after its first gigabyte: the first RIFF part closed with its
// index of the pictures in it and the main header counting them, the OpenDML
// part after it left open. Every picture of both parts plays, as FFmpeg plays them, and the log
// says once that the video was not finished and how many frames it holds.
TEST(AviUnfinished, ACaptureKilledPastItsFirstGigabyteHoldsThePicturesOfItsOpenPart) {
    rvtest::TempDir dir;
    rvtest::AviSpec shape;
    shape.encoder = "mjpeg";
    shape.width = 32;
    shape.height = 24;
    shape.frames = 60;
    const auto pictures = dir.path() / "pictures.avi";
    std::string error;
    ASSERT_TRUE(rvtest::writeNumberedAvi(pictures, shape, &error)) << error;
    const auto file = dir.path() / "killed.avi";
    ASSERT_TRUE(writeKilledAvi(pictures, file, 36, 30 << 20, &error)) << error;
    ASSERT_GT(std::filesystem::file_size(file), int64_t(1) << 30);

    // What the writer left: the first part closed, the second open.
    std::string head(64, '\0');
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pread(fd, head.data(), head.size(), 0), ssize_t(head.size()));
        uint8_t riff[12];
        const int64_t second = 8 + int64_t(le32At(head, 4));
        ASSERT_EQ(::pread(fd, riff, sizeof riff, second), ssize_t(sizeof riff));
        ::close(fd);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(riff), 4) + std::string(reinterpret_cast<char*>(riff) + 8, 4),
                  "RIFFAVIX");
        uint32_t size;
        std::memcpy(&size, riff + 4, 4);
        EXPECT_EQ(size, 0xFFFFFFFFu) << "the OpenDML part is closed";
    }
    EXPECT_EQ(le32At(head, 48), 35u) << "the main header counts other frames than the first part's";

    const std::vector<QImage> ffmpeg = rvtest::ffmpegPictures(file);
    ASSERT_EQ(ffmpeg.size(), 60u);
    rvtest::CapturedWarnings log;
    int32_t result = 0;
    const rv::avi::FileReads before = rv::avi::fileReads();
    const auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0, &result);
    ASSERT_TRUE(stream) << rv::aviResultText(result);
    EXPECT_EQ(stream->length(), 60);
    const auto decoder = AviFrameDecoder::open(*stream, false, &result);
    ASSERT_TRUE(decoder) << rv::aviResultText(result);
    // The chunks are walked once, by the stream's open: a read of each of the 120
    // (a picture and its sound each frame), besides a few of the headers and the
    // index; a second walk would read each again.
    EXPECT_LT(rv::avi::fileReads().calls - before.calls, 200);
    std::vector<int> order(60);
    for (int n = 0; n < 60; ++n) order[size_t(n)] = n;
    for (int n : {59, 40, 20, 35, 36, 0}) order.push_back(n);
    for (int n : order) {
        ASSERT_TRUE(decoder->decode(n)) << "frame " << n;
        QImage picture(decoder->pictureWidth(), decoder->pictureHeight(), QImage::Format_RGB32);
        ASSERT_TRUE(decoder->convertTo(picture.bits(), picture.bytesPerLine(), AviPixels::Bgra32));
        EXPECT_EQ(rvtest::frameNumberOf(picture), n);
        EXPECT_TRUE(picture == ffmpeg[size_t(n)]) << "frame " << n << " is not FFmpeg's";
    }
    EXPECT_EQ(log.texts.filter("not finished by its writer: it holds 60 frames").size(), 1)
        << log.texts.join("\n").toStdString();
}

}  // namespace

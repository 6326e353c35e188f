/*
 * Opens a file with FFmpeg's WAV demuxer and, when it holds a single audio stream, collects the
 * sample rate, the channel count and the bytes of every packet in read order.
 */
#include "tests/support/ffmpeg_wav.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace rvtest {

FfmpegWav readWavWithFfmpeg(const std::filesystem::path& file) {
    FfmpegWav out;
    // Its warnings about the files' lying sizes are what the tests make.
    const int level = av_log_get_level();
    // The caller's log level is restored on every return path.
    av_log_set_level(AV_LOG_FATAL);
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), av_find_input_format("wav"), nullptr) < 0) {
        av_log_set_level(level);
        return out;
    }
    // Any other stream layout leaves opened false and samples empty, though the file is still
    // closed.
    if (fmt->nb_streams == 1 && fmt->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        out.opened = true;
        out.rate = fmt->streams[0]->codecpar->sample_rate;
        out.channels = fmt->streams[0]->codecpar->ch_layout.nb_channels;
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            out.samples.append(reinterpret_cast<const char*>(pkt->data), std::size_t(pkt->size));
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&fmt);
    av_log_set_level(level);
    return out;
}

}  // namespace rvtest

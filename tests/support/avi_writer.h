#pragma once
// Small AVI files for video tests, written with libavcodec's encoders through
// libavformat's AVI muxer, plus a hand-made uncompressed writer for layouts the
// muxer does not produce (bottom-up rows, drop frames, no index).
//
// Frame k carries k in its pixels: a 4 x 3 grid of blocks, block b white when
// bit b of k is set and black otherwise, so the number survives lossy coding.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class QImage;

namespace rvtest {

struct AviSpec {
    std::string encoder = "rawvideo";  // a libavcodec encoder name
    int width = 64;
    int height = 48;
    int frames = 30;
    int fps = 30;
    int gop = 10;          // key frame interval
    int maxBFrames = 0;
    // Closed groups: no picture after a key frame refers to one before it. Open
    // groups with B-frames are what the encoders write by default.
    bool closedGop = true;
    // Frames not handed to the encoder: the muxer writes an empty chunk (a drop
    // frame) in their place.
    std::vector<int> dropFrames;
    bool textured = false; // moving detail over the blocks, so the coded frames are not trivial
    // From frame `from` on, the pictures have another size: a second encoder takes
    // over. Only for encoders whose pictures carry their own size (MJPEG, MPEG-4).
    struct {
        int from = -1;
        int width = 0, height = 0;
    } resize;
    enum class Audio { None, After, Before } audio = Audio::None;  // an audio stream, after or before the video
    // The audio stream's encoder, rate and channels. It lasts as long as the video
    // (frames * rate / fps samples, padded to the encoder's frame size); its samples
    // are toneSample's.
    std::string audioEncoder = "pcm_s16le";
    int audioRate = 22050;
    int audioChannels = 1;
};

// Sample i of an audio channel, -1..1: a 440 Hz tone at half scale on channel 0,
// silence on every other channel.
double toneSample(int64_t i, int channel, int rate);

// True when this machine's libavcodec can encode with `name`.
bool aviEncoderAvailable(const std::string& name);

// Writes the file; false (with a reason in *error) when the encoder is missing or fails.
bool writeNumberedAvi(const std::filesystem::path& path, const AviSpec& shape, std::string* error = nullptr);

// An uncompressed 24-bit AVI laid out by hand: bottom-up rows, an idx1 index unless
// `withIndex` is false, and a zero-size chunk (a drop frame) for every listed frame.
struct RawAviSpec {
    int width = 32;
    int height = 24;
    int frames = 12;
    std::vector<int> dropFrames;
    bool withIndex = true;
    bool audioOnly = false;  // only a PCM stream, no video
};
std::string rawNumberedAvi(const RawAviSpec& shape);

// The number a picture carries, or -1 when its blocks are not clearly black or white.
int frameNumberOf(const QImage& image);

// The RGB value of pixel (x, y) of frame k as the writers paint it (untextured).
void numberedPixel(int k, int x, int y, int width, int height, uint8_t rgb[3]);

}  // namespace rvtest

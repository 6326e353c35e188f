#pragma once
// Small AVI files for video tests, written with libavcodec's encoders through
// libavformat's AVI muxer, plus a hand-made uncompressed writer for layouts the
// muxer does not produce (bottom-up rows, drop frames, no index), and a copy of
// another container's video into AVI as FFmpeg's command-line tool makes it.
//
// Frame k carries k in its pixels: a 4 x 3 grid of blocks, block b white when
// bit b of k is set and black otherwise, so the number survives lossy coding.
#include <cstdint>
#include <filesystem>
#include <functional>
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
    // A fixed quantiser for every picture, as "-q:v" sets it; 0 leaves the encoder's
    // own rate control (MJPEG and MPEG-4 then take 3).
    int quantiser = 0;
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
    // Every entry of the index flagged as a key frame, as some muxers and repair
    // tools write it.
    bool allKeysInIndex = false;
    // No index at all, and no has-index flag: a recording cut off before its end.
    bool noIndex = false;
    // The stream's four characters instead of the encoder's ("DIVX"); empty keeps them.
    std::string codecTag;
    // x264's own options ("intra-refresh=1:keyint=30"), after the writer's.
    std::string x264Params;
    // x264's preset, as "-preset" names it.
    std::string x264Preset = "veryfast";
    // Interlaced coding: interlaced DCT and motion estimation.
    bool interlaced = false;
    // The pictures of this video instead of numbered ones, at its size, as many as
    // it has (`frames`, `dropFrames` and `resize` do not apply).
    std::filesystem::path from;
    // With `from`: its pictures stretched to this size instead (0 keeps its own).
    int fromWidth = 0, fromHeight = 0;
    // With `from`: only its first this many pictures (0: all of them).
    int fromFrames = 0;
    // Colour pictures in place of the numbered grey blocks: bars of pure colours
    // over the top half, mixed and pale colours below, moving with the frame.
    bool coloured = false;
    // The colour description the stream states, by FFmpeg's names ("bt709", "pc");
    // empty states none. The pictures are coded in the matrix and range stated.
    std::string colorspace, colorPrimaries, colorTransfer, colorRange;
    // The encoder's pixel format by FFmpeg's name ("yuv420p10le"); empty takes its first.
    std::string pixelFormat;
    // The encoder's own options, as "profile=dnxhr_lb:other=value".
    std::string encoderOptions;
};

// Sample i of an audio channel, -1..1: a 440 Hz tone at half scale on channel 0,
// silence on every other channel.
double toneSample(int64_t i, int channel, int rate);

// True when this machine's libavcodec can encode with `name`.
bool aviEncoderAvailable(const std::string& name);

// Writes the file; false (with a reason in *error) when the encoder is missing or fails.
// A name that ends in ".mkv" gets a Matroska file instead (the options that
// rewrite an AVI's index do not apply).
bool writeNumberedAvi(const std::filesystem::path& path, const AviSpec& shape, std::string* error = nullptr);

// Copies the video of `from` (any container) into an AVI file without decoding it,
// as `ffmpeg -i from -c copy -vtag TAG to.avi` does: the stream's time base is half
// a frame of its frame rate, each packet's time stamps come over rounded to it and
// are made to rise as the tool makes them, and the muxer writes an empty chunk for
// every tick without a packet.
bool copyIntoAvi(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& codecTag,
                 std::string* error = nullptr);

// Sets the first stream header's start (dwStart) of an AVI file: its stream begins
// that many of its frames into the file's time.
bool setAviStreamStart(const std::filesystem::path& path, uint32_t start, std::string* error = nullptr);

// A chunk of a hand-made AVI's frame list, in file order: a frame ("00dc", "00db")
// or a palette change ("00pc").
struct AviChunk {
    std::string tag;
    std::string data;
    bool key = true;  // the index entry's key-frame flag
};

// A one-stream AVI laid out by hand around the given chunks, with an idx1 index
// of them unless `withIndex` is false.
struct HandAviSpec {
    int width = 32;
    int height = 24;
    int fps = 30;
    const char* compression = "DIB ";  // the codec's four characters; "DIB " is uncompressed
    int bitCount = 24;
    std::vector<uint32_t> palette;     // colour table after the bitmap header, 0x00RRGGBB
    std::vector<AviChunk> chunks;
    bool withIndex = true;
    bool audioOnly = false;            // a PCM stream instead of the video
};
std::string handMadeAvi(const HandAviSpec& shape);

// MPEG-4 from libavcodec's encoder (numbered textured frames), in chunks as older
// encoders wrote them. With B-frames each anchor is packed with the B-frame after it
// into one chunk, its other B-frames follow one a chunk, then a chunk with a
// not-coded frame holds the anchor's place; a user data string says the bitstream
// is packed. Without B-frames the listed frames are written as not-coded frames
// (the encoders' drop frames).
struct Mpeg4ChunksSpec {
    int width = 64;
    int height = 48;
    int frames = 40;
    int fps = 30;
    int gop = 10;
    int maxBFrames = 0;
    std::vector<int> notCoded;  // without B-frames only
    bool allKeys = false;       // every index entry flagged as a key frame
    // With B-frames: the pictures of this video instead of numbered ones (its size
    // and its number of frames).
    std::filesystem::path from;
};
bool writeMpeg4ChunksAvi(const std::filesystem::path& path, const Mpeg4ChunksSpec& shape,
                         std::string* error = nullptr);

// An uncompressed 8-bit AVI whose palette changes ("00pc" chunks) before the listed
// frames, each change rewriting entries `first` to `first + count - 1`.
struct PaletteAviSpec {
    int width = 40;
    int height = 30;
    int frames = 60;
    struct Change {
        int before, first, count;
    };
    std::vector<Change> changes;
    bool withIndex = true;
};
std::string paletteAvi(const PaletteAviSpec& shape);
// Frame k of that file as it must show, 0xRRGGBB per pixel, top row first.
std::vector<uint32_t> paletteFrame(const PaletteAviSpec& shape, int k);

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

// An 8-bit MS RLE AVI laid out by hand, as FFmpeg cannot encode it: grey
// numbered pictures over a still texture. Every `keyEvery`-th frame is coded
// whole and flagged as a key; each frame between codes only the rows that changed
// since the frame before, moving over the others, which keep that frame's pixels.
struct RleAviSpec {
    int width = 64;
    int height = 48;
    int frames = 300;
    int keyEvery = 30;
};
std::string rleNumberedAvi(const RleAviSpec& shape);

// FFmpeg's own decode of a file's video: every picture its decoder gives out, in
// order, converted as the frame decoder converts them into 32-bit bitmaps.
// With `keep`, picture i is converted only when keep(i) holds, else left null.
// With `times`, each picture's time stamp as FFmpeg's decoder gives it (its best
// guess), in the stream's time base; -1 where it has none.
std::vector<QImage> ffmpegPictures(const std::filesystem::path& path, const std::function<bool(int)>& keep = {},
                                   std::vector<int64_t>* times = nullptr);
// As ffmpegPictures, each picture stretched to width x height by the same scaler
// (bilinear), as a view of that size shows the whole picture; into 24-bit
// bitmaps (QImage::Format_BGR888) with `bits24`.
std::vector<QImage> ffmpegPicturesStretched(const std::filesystem::path& path, int width, int height,
                                            const std::function<bool(int)>& keep = {}, bool bits24 = false);

// FFmpeg's decode of a file's video as ffmpegPictures gives it, each picture
// converted by FFmpeg's scale filter (bilinear) into 32-bit bitmaps, or 24-bit
// ones with `bits24`, as FFmpeg's tool converts it: in the colour matrix and range
// the picture states. Width and height 0 keep each picture's own size.
std::vector<QImage> ffmpegScaleFilterPictures(const std::filesystem::path& path, int width = 0, int height = 0,
                                              bool bits24 = false);

// FFmpeg's timing of a file's first `frames` frames: for each, the place in
// ffmpegPictures' output of the picture it shows, the last picture timed at most
// that many frames after the first one (one without a time comes a frame after the
// one before it). Empty when FFmpeg gives no picture.
std::vector<int> ffmpegPicturesByTime(const std::filesystem::path& path, int frames);

// The sizes of the first video stream's frame chunks ("00dc", "00db") in file
// order, found by walking the file's lists; an empty chunk is a drop frame.
std::vector<uint32_t> videoChunkSizes(const std::filesystem::path& path);

// Overwrites the data of every such chunk that has any with zeros, in place, as if
// the file had been damaged after it was opened. Returns the chunks wiped; -1 when
// the file cannot be written.
int wipeVideoChunks(const std::filesystem::path& path);

// The number a picture carries, or -1 when its blocks are not clearly black or white.
int frameNumberOf(const QImage& image);

// The RGB value of pixel (x, y) of frame k as the writers paint it (untextured).
void numberedPixel(int k, int x, int y, int width, int height, uint8_t rgb[3]);

}  // namespace rvtest

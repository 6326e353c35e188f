#pragma once
// The route video of a drive as the session and the cab view use it: open,
// the frame count, frame n into a bitmap of the view's size, close. AviVideo
// is the real one on the AVI frame reader; a test may put a fake in its place.
#include <QImage>
#include <QSize>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace rv {

class TQMAvi;

class VideoPort {
public:
    virtual ~VideoPort() = default;
    // Opens the video; false when it does not open (the drive gets no frames).
    virtual bool open(const std::filesystem::path& file) = 0;
    // Why the last open gives no frames, for the user (UTF-8: "file not
    // found", "not an AVI file", ...); empty when the video opened and decodes.
    virtual std::string openProblem() const { return {}; }
    // Frames of the open video, -1 when none is open.
    virtual std::int32_t frameCount() const = 0;
    // The frames its file holds: fewer than frameCount() when it is cut short.
    virtual std::int32_t framesInFile() const { return frameCount(); }
    // Decodes frame `index` into `bitmap`, the whole picture stretched to `size`
    // (the view's); false, with the bitmap untouched, when nothing is open or the
    // frame does not decode.
    virtual bool frame(std::int32_t index, QImage& bitmap, QSize size) = 0;
    // Closes the video and its file.
    virtual void close() = 0;
};

class AviVideo : public VideoPort {
public:
    AviVideo();
    ~AviVideo() override;
    bool open(const std::filesystem::path& file) override;
    std::string openProblem() const override;
    std::int32_t frameCount() const override;
    std::int32_t framesInFile() const override;
    bool frame(std::int32_t index, QImage& bitmap, QSize size) override;
    void close() override;

private:
    std::unique_ptr<TQMAvi> avi_;
};

}  // namespace rv

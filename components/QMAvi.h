#pragma once
// TQMAvi: opens the first video stream of an AVI file and decodes any frame, by
// number, into a bitmap. Called from the main thread only.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/vfw.h"

namespace rv {

class TQMAvi : public QObject {
public:
    explicit TQMAvi(QObject* Owner = nullptr);
    ~TQMAvi() override;
    TQMAvi(const TQMAvi&) = delete;
    TQMAvi& operator=(const TQMAvi&) = delete;

    // True when the file's video stream opened. An audio stream is optional.
    bool OpenFile(const std::filesystem::path& FileName);
    // What the last OpenFile found (a result of platform/vfw.h): kAviOk when
    // the video stream opened and its decoder started, else why not; a stream
    // whose decoder does not start opens all the same and gives no frames.
    int32_t OpenResult() const { return OpenResult_; }
    // The video stream's codec as its format names it (a four-character code,
    // 0 for uncompressed frames); 0 when none is open.
    uint32_t CodecTag() const { return CodecTag_; }
    // Frames of the video stream, or -1 when none is open.
    int32_t GetFrameCount() const;
    // The frames the file holds: fewer than GetFrameCount when the file is cut
    // short; GetFrameCount when the decoder did not start, -1 when none is open.
    int32_t FramesInFile() const;
    // The video stream's frames per second as its header gives them; 0 when
    // none is open or the header gives none.
    double GetFramesPerSecond() const;
    // Loads frame Index into Bitmap. An Index outside the stream loads the frame
    // decoded last again. False, with Bitmap untouched, when nothing is open, no frame
    // was decoded, or the frame does not decode.
    bool GetFrame(int32_t Index, QImage& Bitmap);
    // As GetFrame, the whole picture stretched to Size, as a view of that size
    // shows it; the scaling is done in the picture's conversion. An invalid Size
    // (QSize()) keeps the picture's own; an empty one loads nothing (false).
    bool GetFrame(int32_t Index, QImage& Bitmap, QSize Size);

    // The BMP file image of a packed DIB (info header, colour table, pixels): a
    // 14-byte file header and the DIB's bytes. Empty when the DIB is shorter than
    // its header says.
    static QByteArray BuildBitmapFile(const uint8_t* Dib, size_t DibBytes);
    static bool BuildBitmapFile(const uint8_t* Dib, size_t DibBytes, QByteArray& Out);
    // Loads a BMP file image into Bitmap, as the bitmap's load from a stream does;
    // false, with Bitmap untouched, when it is not a readable BMP.
    static bool LoadBitmapFile(const QByteArray& Bmp, QImage& Bitmap);

    // Published properties: stored, never read by the operations above.
    QString FileName() const { return FileName_; }
    void SetFileName(const QString& Value) { FileName_ = Value; }
    uint16_t Width() const { return Width_; }
    void SetWidth(uint16_t Value) { Width_ = Value; }
    uint16_t Height() const { return Height_; }
    void SetHeight(uint16_t Value) { Height_ = Value; }
    bool Compress() const { return Compress_; }
    void SetCompress(bool Value) { Compress_ = Value; }
    bool PreCompress() const { return PreCompress_; }
    void SetPreCompress(bool Value) { PreCompress_ = Value; }
    int32_t FrameRate() const { return FrameRate_; }
    void SetFrameRate(int32_t Value);
    uint16_t BitDepth() const { return BitDepth_; }
    void SetBitDepth(uint16_t Value);

    // The audio stream's wave format as read at open (zeros without one).
    const std::array<uint8_t, 18>& AudioFormat() const { return AudioFormat_; }
    bool HasAudioStream() const { return AudioStream_ != nullptr; }

private:
    void Close();

    QString FileName_;
    uint16_t Width_ = 320;
    uint16_t Height_ = 240;
    bool Compress_ = true;
    bool PreCompress_ = false;
    int32_t FrameRate_ = 30;
    uint16_t BitDepth_ = 16;
    std::array<uint8_t, 18> AudioFormat_{};
    std::unique_ptr<AviStream> VideoStream_;
    std::unique_ptr<AviFrameDecoder> FrameDecoder_;
    bool HasLastFrame_ = false;  // the decoder holds the picture decoded last
    std::unique_ptr<AviStream> AudioStream_;
    int32_t OpenResult_ = kAviErrFileOpen;  // nothing opened yet
    uint32_t CodecTag_ = 0;
};

}  // namespace rv

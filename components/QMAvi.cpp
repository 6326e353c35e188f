#include "components/QMAvi.h"

#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"

namespace rv {

namespace {

// The next frames are decoded on a worker thread while one is shown. A fuzz build
// decodes them on the caller's thread, so that a run does not depend on timing and
// every fault it finds comes back when its input is run again.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool kReadAhead = false;
#else
constexpr bool kReadAhead = true;
#endif

// A bitmap whose rows are `stride` bytes long, in memory of its own that goes
// with the last copy of it. Null when the memory cannot be had.
QImage paddedImage(int width, int height, QImage::Format format, ptrdiff_t stride) {
    if (width <= 0 || height <= 0 || stride <= 0 || stride % 64 != 0) return {};
    const size_t bytes = size_t(stride) * size_t(height);
    void* memory = std::aligned_alloc(64, bytes);
    if (!memory) return {};
    QImage image(static_cast<uchar*>(memory), width, height, qsizetype(stride), format, std::free, memory);
    if (image.isNull()) std::free(memory);
    return image;
}

}  // namespace

TQMAvi::TQMAvi(QObject* Owner) : QObject(Owner) {}

TQMAvi::~TQMAvi() { Close(); }

void TQMAvi::SetFrameRate(int32_t Value) { FrameRate_ = Value < 1 ? 1 : Value > 30 ? 30 : Value; }
void TQMAvi::SetBitDepth(uint16_t Value) { BitDepth_ = (Value == 16 || Value == 24) ? Value : 16; }

void TQMAvi::Close() {
    HasLastFrame_ = false;
    CodecTag_ = 0;
    FrameDecoder_.reset();
    VideoStream_.reset();
    AudioStream_.reset();
}

bool TQMAvi::OpenFile(const std::filesystem::path& FileName) {
    Close();
    int32_t& opened = OpenResult_;
    VideoStream_ = AviStream::openFromFile(FileName, AviStreamType::Video, 0, &opened);
    // The sound stream is read from the file as the video stream has it open, and
    // the decoder then takes the file over: one open for the three. A file that is
    // no AVI at all is not tried again for its sound.
    if (VideoStream_) AudioStream_ = VideoStream_->openBeside(AviStreamType::Audio, 0);
    else if (opened == kAviErrNoStream) AudioStream_ = AviStream::openFromFile(FileName, AviStreamType::Audio, 0);
    if (AudioStream_) {
        int32_t size = int32_t(AudioFormat_.size());
        AudioStream_->readFormat(0, AudioFormat_.data(), &size);
    }
    if (!VideoStream_) return false;
    BitmapInfoHeader format{};
    int32_t size = int32_t(sizeof format);
    if (VideoStream_->readFormat(0, &format, &size) == kAviOk) CodecTag_ = format.biCompression;
    FrameDecoder_ = AviFrameDecoder::open(*VideoStream_, kReadAhead, &opened);
    return true;
}

int32_t TQMAvi::GetFrameCount() const { return VideoStream_ ? VideoStream_->length() : -1; }
int32_t TQMAvi::FramesInFile() const { return FrameDecoder_ ? FrameDecoder_->framesInFile() : GetFrameCount(); }
double TQMAvi::GetFramesPerSecond() const { return VideoStream_ ? VideoStream_->framesPerSecond() : 0; }

bool TQMAvi::GetFrame(int32_t Index, QImage& Bitmap) { return GetFrame(Index, Bitmap, QSize()); }

bool TQMAvi::GetFrame(int32_t Index, QImage& Bitmap, QSize Size) {
    if (!VideoStream_) return false;
    if (Index >= 0 && Index < VideoStream_->length()) HasLastFrame_ = FrameDecoder_ && FrameDecoder_->decode(Index);
    if (!HasLastFrame_) return false;
    // The picture is converted straight into the bitmap's own rows, which have room
    // after each row for the converter's whole blocks. A bitmap of another size or
    // layout, one whose rows have no such room, or one that shares its pixels is
    // replaced by a padded one: by a 32-bit one, unless it is a 24-bit one.
    const bool stretched = Size.isValid();
    if (stretched && Size.isEmpty()) return false;
    const int width = stretched ? Size.width() : FrameDecoder_->pictureWidth();
    const int height = stretched ? Size.height() : FrameDecoder_->pictureHeight();
    const auto pixels = Bitmap.format() == QImage::Format_BGR888 ? AviPixels::Bgr24 : AviPixels::Bgra32;
    const ptrdiff_t stride = AviFrameDecoder::paddedStride(width, pixels);
    const bool fits = Bitmap.width() == width && Bitmap.height() == height && Bitmap.isDetached() &&
                      (Bitmap.format() == QImage::Format_RGB32 || Bitmap.format() == QImage::Format_BGR888) &&
                      Bitmap.bytesPerLine() >= stride;
    uchar* bits = fits ? Bitmap.bits() : nullptr;  // a read-only bitmap gets rows of Qt's own here
    if (bits && Bitmap.bytesPerLine() >= stride)
        return FrameDecoder_->convertToPadded(bits, Bitmap.bytesPerLine(), pixels, width, height);
    QImage fresh = paddedImage(width, height, pixels == AviPixels::Bgr24 ? QImage::Format_BGR888 : QImage::Format_RGB32,
                               stride);
    if (fresh.isNull() || !FrameDecoder_->convertToPadded(fresh.bits(), fresh.bytesPerLine(), pixels, width, height))
        return false;
    Bitmap = std::move(fresh);
    return true;
}

bool TQMAvi::LoadBitmapFile(const QByteArray& Bmp, QImage& Bitmap) {
    const auto* p = reinterpret_cast<const uint8_t*>(Bmp.constData());
    const size_t size = size_t(Bmp.size());
    // Bottom-up 24-bit uncompressed pictures, the decoder's own frames, are copied row
    // by row; anything else goes through Qt's BMP reader.
    if (size >= 54 && p[0] == 'B' && p[1] == 'M' && readLE32(p + 14) == 40 && readLE16(p + 28) == 24 &&
        readLE32(p + 30) == 0 && int32_t(readLE32(p + 22)) > 0) {
        const int32_t width = int32_t(readLE32(p + 18)), height = int32_t(readLE32(p + 22));
        const uint32_t offset = readLE32(p + 10);
        const int64_t rowSize = (int64_t(width) * 24 + 31) / 32 * 4;
        if (width <= 0 || offset < 54 || int64_t(offset) + rowSize * height > int64_t(size)) return false;
        // Reuse the caller's pixels when the size and format already fit.
        if (Bitmap.width() != width || Bitmap.height() != height || Bitmap.format() != QImage::Format_BGR888) {
            QImage fresh(width, height, QImage::Format_BGR888);
            if (fresh.isNull()) return false;
            Bitmap = std::move(fresh);
        }
        uchar* bits = Bitmap.bits();  // detaches when shared
        const qsizetype stride = Bitmap.bytesPerLine();
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(bits + stride * y, p + offset + rowSize * (height - 1 - y), size_t(width) * 3);
        return true;
    }
    QImage picture;
    if (!picture.loadFromData(Bmp, "BMP")) return false;
    Bitmap = std::move(picture);
    return true;
}

QByteArray TQMAvi::BuildBitmapFile(const uint8_t* Dib, size_t DibBytes) {
    QByteArray out;
    BuildBitmapFile(Dib, DibBytes, out);
    return out;
}

bool TQMAvi::BuildBitmapFile(const uint8_t* Dib, size_t DibBytes, QByteArray& Out) {
    Out.clear();
    if (!Dib || DibBytes < 40) return false;
    const int64_t width = int32_t(readLE32(Dib + 4));
    const int64_t height = int32_t(readLE32(Dib + 8));
    const int64_t bitCount = readLE16(Dib + 14);
    const int64_t clrUsed = readLE32(Dib + 32);
    int64_t colours = 0;
    if (bitCount == 4) colours = clrUsed ? clrUsed : 16;
    else if (bitCount == 8) colours = clrUsed ? clrUsed : 256;
    const int64_t rowSize = (width * bitCount + 31) / 32 * 4;
    const int64_t pixelOffset = 54 + 4 * colours;
    // A top-down DIB stores its height negative; its size is the same.
    const int64_t fileSize = pixelOffset + (height < 0 ? -height : height) * rowSize;
    if (rowSize < 0 || fileSize - 14 > int64_t(DibBytes) || fileSize > INT32_MAX) return false;

    Out.resize(qsizetype(fileSize));  // keeps its memory from frame to frame
    auto* p = reinterpret_cast<uint8_t*>(Out.data());
    p[0] = 'B';
    p[1] = 'M';
    writeLE32(p + 2, uint32_t(fileSize));
    writeLE32(p + 6, 0);
    writeLE32(p + 10, uint32_t(pixelOffset));
    std::memcpy(p + 14, Dib, size_t(fileSize - 14));
    return true;
}

}  // namespace rv

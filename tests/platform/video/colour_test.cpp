#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vfw.h"
#include "tests/support/avi_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using rv::AviFrameDecoder;
using rv::AviPixels;
using rv::AviStream;
using rv::AviStreamType;

struct ColourCase {
    const char* name;
    rvtest::AviSpec shape;
    // The stream states colours that a conversion in BT.601 and the range of its
    // pixel format gets wrong.
    bool stated;
};

rvtest::AviSpec coloured(const char* encoder, int width, int height) {
    rvtest::AviSpec shape;
    shape.encoder = encoder;
    shape.width = width;
    shape.height = height;
    shape.frames = 6;
    shape.gop = 3;
    shape.coloured = true;
    return shape;
}

rvtest::AviSpec bt709(rvtest::AviSpec shape) {
    shape.colorspace = shape.colorPrimaries = shape.colorTransfer = "bt709";
    return shape;
}

rvtest::AviSpec fullRange(rvtest::AviSpec shape, const char* pixelFormat = "") {
    shape.colorRange = "pc";
    shape.pixelFormat = pixelFormat;
    return shape;
}

rvtest::AviSpec dnxhrLb() {
    rvtest::AviSpec shape = coloured("dnxhd", 256, 128);  // the least size DNxHR codes is 256 x 120
    shape.encoderOptions = "profile=dnxhr_lb";
    return shape;
}

// A picture of the decoder converted at width x height (0: its own), through rows
// of the padded length the conversion asks for.
QImage converted(AviFrameDecoder& decoder, AviPixels pixels, int width = 0, int height = 0) {
    const bool own = width == 0;
    const int w = own ? decoder.pictureWidth() : width, h = own ? decoder.pictureHeight() : height;
    const ptrdiff_t stride = AviFrameDecoder::paddedStride(w, pixels);
    std::vector<uchar> rows(size_t(stride) * size_t(h));
    const QImage view(rows.data(), w, h, stride, pixels == AviPixels::Bgr24 ? QImage::Format_BGR888 : QImage::Format_RGB32);
    const bool done = own ? decoder.convertToPadded(rows.data(), stride, pixels)
                          : decoder.convertToPadded(rows.data(), stride, pixels, w, h);
    return done ? view.copy() : QImage();
}

// Videos that state their colours (what HD cameras record, and every DNxHR file)
// and videos that state none: every picture, at its own size and stretched to the
// cab view in both layouts, is FFmpeg's own conversion of it, in the matrix and
// range the stream states. The cases run in turn in one process, so a decoder
// whose pictures differ from the one before only in their colours converts with
// its own.
TEST(AviColours, EveryPictureIsConvertedInTheColoursItsStreamStates) {
    const ColourCase cases[] = {
        {"H.264 in BT.709", bt709(coloured("libx264", 96, 64)), true},
        {"H.264 stating nothing", coloured("libx264", 96, 64), false},
        {"H.264 in full range", fullRange(coloured("libx264", 96, 64)), false},
        {"H.264 of 10 bits in full range and BT.709", fullRange(bt709(coloured("libx264", 96, 64)), "yuv420p10le"),
         true},
        {"DNxHR LB", dnxhrLb(), true},
        {"MJPEG", coloured("mjpeg", 96, 64), false},
    };
    for (const ColourCase& c : cases)
        if (!rvtest::aviEncoderAvailable(c.shape.encoder)) GTEST_SKIP() << "no encoder " << c.shape.encoder;
    const int viewW = 480, viewH = 240;
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        rvtest::TempDir dir;
        const auto file = dir.path() / "colours.avi";
        std::string error;
        ASSERT_TRUE(rvtest::writeNumberedAvi(file, c.shape, &error)) << error;
        const int frames = c.shape.frames;
        const std::vector<QImage> own = rvtest::ffmpegScaleFilterPictures(file);
        const std::vector<QImage> view = rvtest::ffmpegScaleFilterPictures(file, viewW, viewH);
        const std::vector<QImage> view24 = rvtest::ffmpegScaleFilterPictures(file, viewW, viewH, true);
        ASSERT_EQ(int(own.size()), frames);
        ASSERT_EQ(int(view.size()), frames);
        ASSERT_EQ(int(view24.size()), frames);
        if (c.stated) {
            // The file shows the fault: in BT.601 its pictures are other pictures.
            const std::vector<QImage> bt601 = rvtest::ffmpegPictures(file);
            ASSERT_EQ(int(bt601.size()), frames);
            int differ = 0;
            for (int n = 0; n < frames; ++n) differ += bt601[size_t(n)] != own[size_t(n)];
            EXPECT_EQ(differ, frames) << "pictures the same in BT.601";
        }

        int32_t result = 0;
        const auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0, &result);
        ASSERT_TRUE(stream) << rv::aviResultText(result);
        ASSERT_EQ(stream->length(), frames);
        const auto decoder = AviFrameDecoder::open(*stream, false, &result);
        ASSERT_TRUE(decoder) << rv::aviResultText(result);
        // Straight on, then back to the start across the keys.
        for (int n : {0, 1, 2, 3, 4, 5, 1, 4}) {
            ASSERT_TRUE(decoder->decode(n)) << "frame " << n;
            EXPECT_TRUE(converted(*decoder, AviPixels::Bgra32) == own[size_t(n)]) << "frame " << n << " at its size";
            EXPECT_TRUE(converted(*decoder, AviPixels::Bgra32, viewW, viewH) == view[size_t(n)])
                << "frame " << n << " stretched";
            EXPECT_TRUE(converted(*decoder, AviPixels::Bgr24, viewW, viewH) == view24[size_t(n)])
                << "frame " << n << " stretched into 24 bits";
        }
        // The DIB of a frame is the same picture, rows bottom-up.
        const uint8_t* dib = decoder->getFrame(2);
        ASSERT_TRUE(dib);
        const int w = decoder->pictureWidth(), h = decoder->pictureHeight();
        const QImage want = own[2].convertToFormat(QImage::Format_BGR888);
        const ptrdiff_t row = (ptrdiff_t(w) * 3 + 3) / 4 * 4;
        int wrongRows = 0;
        for (int y = 0; y < h; ++y)
            wrongRows += std::memcmp(dib + 40 + (h - 1 - y) * row, want.constScanLine(y), size_t(w) * 3) != 0;
        EXPECT_EQ(wrongRows, 0) << "of the DIB of frame 2";
    }
}

}  // namespace

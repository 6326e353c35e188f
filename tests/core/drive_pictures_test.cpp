// The drive's picture loaders on real files: panel pictures by extension,
// image-list pictures and the start picture.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "simulator/core/drive_pictures.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using rv::test::BmpSpec;

std::string bytesOf(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A picture with runs and stretches of changing pixels, in `bits` 8 or 4.
BmpSpec runsPicture(int bits) {
    BmpSpec s;
    s.width = 21;
    s.height = 5;
    s.bits = bits;
    const int colours = bits == 8 ? 40 : 16;
    for (int i = 0; i < colours; ++i) s.table.push_back(0x00030507u * std::uint32_t(i + 1));
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            s.pixels.push_back(std::uint32_t(x < 10 ? (x / 3 + y) % colours : (x * 7 + y * 3) % colours));
    return s;
}

TEST(DrivePictures, RunLengthEncodedBmpsLoadAsPanelListAndStartPictures) {
    rvtest::TempDir dir;
    rvtest::ScopedCwd cwd(dir.path());
    for (int bits : {8, 4}) {
        BmpSpec s = runsPicture(bits);
        s.rle = true;
        dir.write("pic.bmp", bytesOf(rv::test::buildBmp(s)));
        const auto colourAt = [&](int x, int y) {
            return 0xFF000000u | s.table[s.pixels[std::size_t(y) * std::size_t(s.width) + std::size_t(x)]];
        };
        const auto same = [&](const QImage& img) {
            if (img.width() != s.width || img.height() != s.height) return false;
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    if (img.pixel(x, y) != colourAt(x, y)) return false;
            return true;
        };
        QImage panel;
        ASSERT_TRUE(rv::readPanelPicture("pic.bmp", false, panel)) << bits;
        EXPECT_TRUE(same(panel)) << bits;

        rv::ImagePictures pictures;
        pictures.createBitmaps();
        std::int32_t w = 0, h = 0;
        EXPECT_TRUE(pictures.panelPictureSize("PIC.BMP", true, w, h)) << bits;  // a needle's size
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h, s.height);
        ASSERT_TRUE(pictures.loadBitmap("pic.bmp")) << bits;
        EXPECT_TRUE(same(pictures.LoadBitmap)) << bits;
        std::string error;
        ASSERT_TRUE(pictures.loadFramePicture("pic.bmp", &error)) << error;
        EXPECT_TRUE(same(pictures.FrameBitmap)) << bits;
    }
    // A damaged encoded file is refused with the reader's reason.
    BmpSpec s = runsPicture(8);
    s.rle = true;
    s.biHeight = -5;
    dir.write("top.bmp", bytesOf(rv::test::buildBmp(s)));
    QImage img;
    EXPECT_FALSE(rv::readPanelPicture("top.bmp", false, img));
    rv::ImagePictures pictures;
    std::string error;
    EXPECT_FALSE(pictures.loadFramePicture("top.bmp", &error));
    EXPECT_EQ(error, "top-down run-length encoded bitmap: top.bmp");
}

}  // namespace

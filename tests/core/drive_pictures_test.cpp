// The drive's picture loaders on real files: panel pictures by extension,
// image-list pictures and the start picture.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "platform/metafile.h"
#include "simulator/core/drive_pictures.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/demo-data/metafiles.h"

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

// An OS/2 BMP has a 12-byte core header and no compression field: the bytes
// where a Windows header keeps it are pixels, here the value of RLE8 (1).
TEST(DrivePictures, CoreHeaderBmpsStayWithTheirOwnReader) {
    rvtest::TempDir dir;
    rvtest::ScopedCwd cwd(dir.path());
    const auto le16 = [](std::string& b, unsigned v) { b += char(v & 0xFF), b += char(v >> 8); };
    const auto le32 = [&](std::string& b, unsigned v) { le16(b, v & 0xFFFF), le16(b, v >> 16); };
    const int width = 4, height = 3, rowBytes = 12;
    std::string b = "BM";
    le32(b, 26 + rowBytes * height);
    le32(b, 0);
    le32(b, 26);
    le32(b, 12);
    le16(b, width);
    le16(b, height);
    le16(b, 1);
    le16(b, 24);
    // Bottom row first, blue, green, red: bytes 30 to 33 of the file (the
    // second pixel's green and red, the third pixel's blue and green) are 1, 0, 0, 0.
    const std::string bottom = std::string("\x10\x20\x30\x40\x01\x00\x00\x00\x50\x60\x70\x80", rowBytes);
    const std::string upper(2 * rowBytes, '\x7F');
    b += bottom + upper;
    ASSERT_EQ(b.substr(30, 4), std::string("\x01\x00\x00\x00", 4));
    dir.write("core.bmp", b);
    QImage img;
    ASSERT_TRUE(rv::readPanelPicture("core.bmp", false, img));
    ASSERT_EQ(img.size(), QSize(width, height));
    EXPECT_EQ(img.pixel(0, 2), qRgb(0x30, 0x20, 0x10));
    EXPECT_EQ(img.pixel(1, 2), qRgb(0x00, 0x01, 0x40));
    EXPECT_EQ(img.pixel(2, 2), qRgb(0x50, 0x00, 0x00));
    EXPECT_EQ(img.pixel(0, 0), qRgb(0x7F, 0x7F, 0x7F));
}

using rv::demo::MetaShape;

// A drawing both metafile writers take: a background, a triangle and a bar.
const std::vector<MetaShape> kDrawing = {
    {MetaShape::Kind::Rectangle, 0x204080, {{0, 0}, {60, 30}}},
    {MetaShape::Kind::Polygon, 0x30C050, {{40, 3}, {57, 27}, {27, 27}}},
    {MetaShape::Kind::Rectangle, 0xE03010, {{4, 18}, {20, 27}}},
};

TEST(DrivePictures, MetafilesLoadAtTheirOwnSize) {
    rvtest::TempDir dir;
    rvtest::ScopedCwd cwd(dir.path());
    const std::string wmf = rv::demo::placeableWmf(60, 30, kDrawing), emf = rv::demo::enhancedMetafile(60, 30, kDrawing);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"plate.wmf", wmf}, {"PLATE2.WMF", wmf}, {"plate.emf", emf}, {"Plate2.Emf", emf}};
    for (const Case& c : cases) {
        dir.write(c.name, c.bytes);
        QImage img;
        ASSERT_TRUE(rv::readPanelPicture(c.name, false, img)) << c.name;
        EXPECT_EQ(img.size(), QSize(60, 30)) << c.name;
        // Inside each shape, its colour.
        const struct {
            int x, y;
            QRgb rgb;
        } samples[] = {{2, 2, 0x204080}, {50, 8, 0x204080}, {42, 22, 0x30C050}, {10, 22, 0xE03010}, {58, 2, 0x204080}};
        for (const auto& p : samples)
            EXPECT_EQ(img.pixel(p.x, p.y), 0xFF000000u | p.rgb) << c.name << " at " << p.x << "," << p.y;
        // A needle is a BMP only.
        EXPECT_FALSE(rv::readPanelPicture(c.name, true, img)) << c.name;
    }
}

TEST(DrivePictures, BadMetafilesAreRefusedWithTheirReason) {
    const std::string wmf = rv::demo::placeableWmf(60, 30, kDrawing), emf = rv::demo::enhancedMetafile(60, 30, kDrawing);
    std::string hugeWmf = rv::demo::placeableWmf(60, 30, kDrawing);
    hugeWmf[10] = hugeWmf[12] = '\xFF', hugeWmf[11] = hugeWmf[13] = '\x7F';  // 32767 x 32767 units
    hugeWmf[14] = 1, hugeWmf[15] = 0;                                     // at 1 unit per inch
    std::string largestWmf = wmf;
    for (int i : {34, 35, 36}) largestWmf[std::size_t(i)] = '\xFF';  // the metafile header's largest record, in words
    largestWmf[37] = '\x3F';
    std::string hugeEmf = emf;
    for (int i : {32, 36}) hugeEmf[std::size_t(i)] = '\xF0', hugeEmf[std::size_t(i) + 1] = hugeEmf[std::size_t(i) + 2] = '\xFF', hugeEmf[std::size_t(i) + 3] = '\x7F';
    struct Case {
        const char* what;
        std::string bytes;
        rv::MetafileKind kind;
        const char* reason;
    } cases[] = {
        {"empty WMF", "", rv::MetafileKind::Wmf, "empty file"},
        {"empty EMF", "", rv::MetafileKind::Emf, "empty file"},
        {"text as EMF", "This is no picture at all, only words.", rv::MetafileKind::Emf, "not an enhanced metafile"},
        {"EMF as WMF", emf, rv::MetafileKind::Wmf, "Windows metafile"},
        {"WMF as EMF", wmf, rv::MetafileKind::Emf, "not an enhanced metafile"},
        {"WMF of 32767 inches", hugeWmf, rv::MetafileKind::Wmf, "out of range"},
        {"EMF of 21 km", hugeEmf, rv::MetafileKind::Emf, "out of range"},
        {"EMF header cut short", emf.substr(0, 60), rv::MetafileKind::Emf, "not an enhanced metafile"},
        {"WMF whose largest record is 2 GiB", largestWmf, rv::MetafileKind::Wmf, "largest record is larger than the file"},
        {"WMF cut short", wmf.substr(0, wmf.size() - 10), rv::MetafileKind::Wmf, "record runs past the end"},
        {"EMF cut short", emf.substr(0, emf.size() - 10), rv::MetafileKind::Emf, "record runs past the end"},
    };
    for (const Case& c : cases) {
        std::string error;
        const QImage img = rv::renderMetafile(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), c.kind, error);
        EXPECT_TRUE(img.isNull()) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace

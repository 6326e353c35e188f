// The drive's picture loaders on real files: panel pictures by extension,
// image-list pictures and the start picture.
#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <QImage>
#include <QRect>
#include <string>
#include <vector>

#include "platform/metafile.h"
#include "simulator/core/drive_pictures.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"
#include "tools/demo-data/files.h"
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

// BMPs as today's editors save them, read in their colours by every reader of
// the drive: a 32-bit picture with an alpha mask (ImageMagick and GIMP write a
// 124- or 108-byte header, Photoshop a 56-byte one) is drawn opaque, its alpha
// ignored where it is 0 or partial, and the 52- and 56-byte headers of
// Photoshop's other modes are read like a 40-byte one.
TEST(DrivePictures, BmpsOfEveryInfoHeaderLoadOpaqueInTheirColours) {
    rvtest::TempDir dir;
    rvtest::ScopedCwd cwd(dir.path());
    const std::vector<std::uint32_t> argb = {0x00FF0000u, 0x8000FF00u, 0xFF0000FFu,
                                             0x00102030u, 0x40C0B0A0u, 0xFFFFFFFFu};
    const std::vector<std::uint32_t> alphaMasks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
    const std::vector<std::uint32_t> table = {0x000000u, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0x102030u, 0xC0B0A0u, 0xFFFFFFu};
    struct Case {
        const char* name;
        int bits;
        std::uint32_t biSize;
        std::uint32_t compression;
        std::vector<std::uint32_t> masks, table, pixels, expected;
    } cases[] = {
        {"argb_v5.bmp", 32, 124, 3, alphaMasks, {}, argb, {}},
        {"argb_v4.bmp", 32, 108, 3, alphaMasks, {}, argb, {}},
        {"argb_v3.bmp", 32, 56, 3, alphaMasks, {}, argb, {}},
        {"xrgb_v5.bmp", 32, 124, 0, {}, {}, argb, {}},
        {"xrgb40.bmp", 32, 40, 0, {}, {}, argb, {}},
        {"xrgb52.bmp", 32, 52, 0, {}, {}, argb, {}},
        {"rgb52.bmp", 24, 52, 0, {}, {}, argb, {}},
        {"rgb56.bmp", 24, 56, 0, {}, {}, argb, {}},
        {"indexed52.bmp", 8, 52, 0, {}, table, {1, 2, 3, 4, 5, 6}, {}},
        {"indexed56.bmp", 8, 56, 0, {}, table, {6, 5, 4, 3, 2, 1}, {}},
        {"rgb565_v3.bmp", 16, 56, 3, {0xF800, 0x07E0, 0x001F, 0}, {}, {0xF800, 0x07E0, 0x001F, 0xFFFF, 0, 0xF81F},
         {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0, 0xFF00FF}},
    };
    for (Case& c : cases) {
        if (c.expected.empty())
            for (std::uint32_t p : c.pixels) c.expected.push_back(c.table.empty() ? p & 0xFFFFFFu : c.table[p]);
        BmpSpec s;
        s.width = 3;
        s.height = 2;
        s.bits = c.bits;
        s.biSize = c.biSize;
        s.biCompression = c.compression;
        s.masks = c.masks;
        s.table = c.table;
        s.pixels = c.pixels;
        dir.write(c.name, bytesOf(rv::test::buildBmp(s)));
        const auto same = [&](const QImage& img) {
            if (img.size() != QSize(3, 2)) return testing::AssertionFailure() << "size " << img.width() << " x " << img.height();
            for (int i = 0; i < 6; ++i)
                if (img.pixel(i % 3, i / 3) != (0xFF000000u | c.expected[std::size_t(i)]))
                    return testing::AssertionFailure() << "pixel " << i << " is " << std::hex << img.pixel(i % 3, i / 3);
            return testing::AssertionSuccess();
        };
        SCOPED_TRACE(c.name);
        rvtest::CapturedWarnings log;
        QImage panel;
        ASSERT_TRUE(rv::readPanelPicture(c.name, false, panel));
        EXPECT_TRUE(same(panel)) << "panel picture";
        rv::ImagePictures pictures;
        pictures.createBitmaps();
        std::int32_t w = 0, h = 0;
        EXPECT_TRUE(pictures.panelPictureSize(c.name, true, w, h));
        EXPECT_EQ(QSize(w, h), QSize(3, 2)) << "needle size";
        ASSERT_TRUE(pictures.loadBitmap(c.name));
        EXPECT_TRUE(same(pictures.LoadBitmap)) << "image-list picture";
        ASSERT_TRUE(pictures.loadFramePicture(c.name));
        EXPECT_TRUE(same(pictures.FrameBitmap)) << "start picture";
        EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join("\n").toStdString();
    }
}

// A small 32-bit icon file: one picture of 2 x 2 with an alpha channel and its
// mask rows.
std::string iconFile() {
    std::string b;
    const auto le16 = [&](unsigned v) { b += char(v & 0xFF), b += char(v >> 8); };
    const auto le32 = [&](std::uint32_t v) { le16(v & 0xFFFF), le16(v >> 16); };
    le16(0), le16(1), le16(1);                   // reserved, icon, one picture
    b += char(2), b += char(2), b += '\0', b += '\0';  // 2 x 2, no colour count
    le16(1), le16(32), le32(40 + 16 + 8), le32(22);
    le32(40), le32(2), le32(4), le16(1), le16(32);  // the colour rows and the mask rows: twice the height
    for (int i = 0; i < 6; ++i) le32(0);
    for (std::uint32_t p : {0xFF204080u, 0x00000000u, 0x80FFFFFFu, 0xFF102030u}) le32(p);
    for (int i = 0; i < 2; ++i) le32(0);         // the mask: all shown
    return b;
}

// JPEG and icon panel pictures are refused when they do not hold their whole
// picture, where Qt's reader would fill a cut JPEG with grey; libjpeg's or the
// icon check's reason goes to the log. Files that are whole load, the stray
// bytes of an old writer between two markers included; an icon keeps its alpha.
TEST(DrivePictures, DamagedJpegAndIconPicturesAreRefusedWithTheReasonInTheLog) {
    rvtest::TempDir dir;
    rvtest::ScopedCwd cwd(dir.path());
    rv::demo::Picture picture(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) picture.at(x, y) = {std::uint8_t(x * 4), std::uint8_t(y * 5), std::uint8_t((x ^ y) * 4)};
    const std::string jpeg = rv::demo::jpeg(picture, 90);
    const std::size_t scan = jpeg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    const std::string ico = iconFile();
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;  // empty: the picture loads
    } cases[] = {
        {"whole.jpg", jpeg, ""},
        {"stray.jpeg", jpeg.substr(0, scan) + std::string(3, '\0') + jpeg.substr(scan), ""},
        {"cut.jpg", jpeg.substr(0, jpeg.size() / 2), "Premature end of JPEG file"},
        {"cutend.JPG", jpeg.substr(0, jpeg.size() / 2) + "\xFF\xD9", "premature end of data segment"},
        {"header.jpg", jpeg.substr(0, scan), "missing SOS marker"},
        {"whole.ico", ico, ""},
        {"cut.ico", ico.substr(0, ico.size() - 6), "icon picture 1 of 1 runs past the end of the file"},
        {"directory.ico", ico.substr(0, 12), "the icon directory runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.bytes);
        rvtest::CapturedWarnings log;
        QImage img;
        if (!*c.reason) {
            ASSERT_TRUE(rv::readPanelPicture(c.name, false, img));
            EXPECT_FALSE(std::any_of(log.texts.begin(), log.texts.end(),
                                     [](const QString& t) { return t.startsWith("panel picture "); }))
                << log.texts.join("\n").toStdString();
            continue;
        }
        EXPECT_FALSE(rv::readPanelPicture(c.name, false, img));
        ASSERT_EQ(log.texts.size(), 1) << log.texts.join("\n").toStdString();
        EXPECT_TRUE(log.texts[0].startsWith(QString("panel picture ") + c.name + ": ")) << log.texts[0].toStdString();
        EXPECT_TRUE(log.texts[0].contains(c.reason)) << log.texts[0].toStdString();
    }
    QImage img;
    ASSERT_TRUE(rv::readPanelPicture("whole.jpg", false, img));
    ASSERT_EQ(img.size(), QSize(64, 48));
    for (const QPoint p : {QPoint(4, 4), QPoint(60, 44), QPoint(32, 24)}) {
        const auto& want = picture.at(p.x(), p.y());
        EXPECT_NEAR(qRed(img.pixel(p)), want.r, 24) << p.x() << "," << p.y();
        EXPECT_NEAR(qGreen(img.pixel(p)), want.g, 24) << p.x() << "," << p.y();
    }
    ASSERT_TRUE(rv::readPanelPicture("whole.ico", false, img));
    ASSERT_EQ(img.size(), QSize(2, 2));
    EXPECT_EQ(img.pixel(0, 1), 0xFF204080u);
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0x80);
}

// BMPs that do not hold their whole picture: Qt's reader fills the rows a cut
// file lacks, and the run-length decoder leaves what cut data never reaches at
// index 0. A panel picture or a needle is refused with the reason in the log;
// an image-list picture and the start picture keep what the readers make of
// them. A bit-field header too short for its masks is refused everywhere.
TEST(DrivePictures, DamagedBmpsAreRefusedAsPanelPicturesWithTheReasonInTheLog) {
    rvtest::TempDir dir;
    rvtest::ScopedCwd cwd(dir.path());
    BmpSpec rgb;
    rgb.width = 372;
    rgb.height = 240;
    for (int i = 0; i < rgb.width * rgb.height; ++i) rgb.pixels.push_back(0x00102030u + std::uint32_t(i % 200));
    rgb.truncateTo = 100000;  // of 267,894
    BmpSpec rle = runsPicture(8);
    rle.rle = true;
    const std::size_t rleSize = rv::test::buildBmp(rle).size();
    rle.truncateTo = rleSize - 12;
    BmpSpec v3 = rgb;
    v3.biSize = 56;
    const QByteArray fields = QByteArray::fromBase64(
        "Qk1KAAAAAEAAAAAAAAAqAAAAAQAAAP////8BABAAAwAAAAAAAAAAABEAAAAwAAAAQABNAAAAgAAATUoAgAA=");
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
        bool listed;  // still taken as an image-list and start picture
    } cases[] = {
        {"cut24.bmp", bytesOf(rv::test::buildBmp(rgb)), "pixel rows cut short: the file holds 89 of 240 rows", true},
        {"cut56.bmp", bytesOf(rv::test::buildBmp(v3)), "pixel rows cut short: the file holds 89 of 240 rows", false},
        {"cutrle.bmp", bytesOf(rv::test::buildBmp(rle)), "run-length data ends before the picture does", true},
        {"fields42.bmp", fields.toStdString(), "", false},
    };
    for (const Case& c : cases) {
        dir.write(c.name, c.bytes);
        for (bool needle : {false, true}) {
            rvtest::CapturedWarnings log;
            QImage img;
            EXPECT_FALSE(rv::readPanelPicture(c.name, needle, img)) << c.name;
            ASSERT_EQ(log.texts.size(), 1) << c.name;
            EXPECT_TRUE(log.texts[0].startsWith(QString("panel picture ") + c.name + ": ")) << log.texts[0].toStdString();
            if (*c.reason) {
                EXPECT_TRUE(log.texts[0].endsWith(c.reason)) << log.texts[0].toStdString();
            }
        }
        rv::ImagePictures pictures;
        pictures.createBitmaps();
        EXPECT_EQ(pictures.loadBitmap(c.name), c.listed) << c.name;
        EXPECT_EQ(pictures.loadFramePicture(c.name), c.listed) << c.name;
    }
    // Whole files load, and a missing one is no log line: the panel's message says it.
    rgb.truncateTo.reset();
    rle.truncateTo.reset();
    dir.write("whole24.bmp", bytesOf(rv::test::buildBmp(rgb)));
    dir.write("wholerle.bmp", bytesOf(rv::test::buildBmp(rle)));
    rvtest::CapturedWarnings log;
    QImage img;
    EXPECT_TRUE(rv::readPanelPicture("whole24.bmp", false, img));
    EXPECT_EQ(img.pixel(0, 0), 0xFF102030u);
    EXPECT_TRUE(rv::readPanelPicture("wholerle.bmp", true, img));
    EXPECT_FALSE(rv::readPanelPicture("missing.bmp", false, img));
    EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join("\n").toStdString();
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

QImage render(const std::string& bytes, rv::MetafileKind kind) {
    std::string error;
    QImage img = rv::renderMetafile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kind, error);
    EXPECT_TRUE(error.empty()) << error;
    return img;
}

// The box of the pixels that are more than half opaque.
QRect inkBox(const QImage& img) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 127) box |= QRect(x, y, 1, 1);
    return box;
}

bool clearBorder(const QImage& img) {
    for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, 0) != 0 || img.pixel(x, img.height() - 1) != 0) return false;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixel(0, y) != 0 || img.pixel(img.width() - 1, y) != 0) return false;
    return true;
}

// A placeable WMF with SETMAPMODE anisotropic as its first record: the
// window it sets fills the picture.
std::string anisotropic(std::string wmf) {
    wmf.insert(22 + 18, std::string("\x04\x00\x00\x00\x03\x01\x08\x00", 8));
    const std::uint32_t words = std::uint8_t(wmf[28]) | std::uint8_t(wmf[29]) << 8 | std::uint8_t(wmf[30]) << 16;
    for (int i = 0; i < 4; ++i) wmf[std::size_t(28 + i)] = char(((words + 4) >> (8 * i)) & 0xFF);
    return wmf;
}

// Text alone in a picture of 200 x 100: a WMF draws it at its font's height
// and where it stands, as the EMF of the same drawing does (within 2 pixels,
// what the two libraries' font placing and smoothing differ by), in either
// mapping, and leaves the rest of the picture transparent.
TEST(DrivePictures, WmfTextStandsAtItsFontHeightAsInTheEmf) {
    const struct {
        int fontHeight;
        int capHeight;  // of an Arial-like face, about 0.72 of the character height
    } cases[] = {{-12, 9}, {-24, 17}, {20, 14}, {40, 29}};
    for (const auto& c : cases) {
        const std::vector<MetaShape> drawing = {{MetaShape::Kind::Text, 0x101010, {{10, 70}}, "EB 50", c.fontHeight}};
        const QImage wmf = render(rv::demo::placeableWmf(200, 100, drawing), rv::MetafileKind::Wmf);
        const QImage emf = render(rv::demo::enhancedMetafile(200, 100, drawing), rv::MetafileKind::Emf);
        ASSERT_EQ(wmf.size(), QSize(200, 100)) << c.fontHeight;
        ASSERT_EQ(emf.size(), QSize(200, 100)) << c.fontHeight;
        const QRect w = inkBox(wmf), e = inkBox(emf);
        const std::string what = std::to_string(c.fontHeight) + ": WMF ink " + std::to_string(w.width()) + " x " +
                                 std::to_string(w.height()) + " at " + std::to_string(w.x()) + "," + std::to_string(w.y()) +
                                 ", EMF " + std::to_string(e.width()) + " x " + std::to_string(e.height()) + " at " +
                                 std::to_string(e.x()) + "," + std::to_string(e.y());
        EXPECT_NEAR(w.height(), e.height(), 2) << what;
        EXPECT_NEAR(w.height(), c.capHeight, 3) << what;
        EXPECT_NEAR(w.top(), e.top(), 2) << what;
        EXPECT_NEAR(w.bottom(), 69, 2) << what;  // on the baseline at 70
        EXPECT_NEAR(w.left(), e.left(), 2) << what;
        EXPECT_NEAR(w.width(), e.width(), 1 + e.width() / 10) << what;
        EXPECT_TRUE(clearBorder(wmf)) << what;
        EXPECT_TRUE(clearBorder(emf)) << what;
        // The same in an anisotropic mapping, whose two axes libwmf scales
        // differently: the text keeps its shape.
        const QRect a = inkBox(render(anisotropic(rv::demo::placeableWmf(200, 100, drawing)), rv::MetafileKind::Wmf));
        EXPECT_LE(std::abs(a.left() - w.left()) + std::abs(a.right() - w.right()), 2) << what << ", anisotropic " << a.width();
        EXPECT_LE(std::abs(a.top() - w.top()) + std::abs(a.bottom() - w.bottom()), 2) << what << ", anisotropic " << a.height() << " at " << a.x() << "," << a.y();
        // The smoothed edges blend with what lies below: with nothing, the
        // text's own colour partly transparent; on a plate, the two colours.
        std::vector<MetaShape> onPlate = drawing;
        onPlate.insert(onPlate.begin(), {MetaShape::Kind::Rectangle, 0xC03030, {{0, 20}, {200, 90}}});
        const QImage plate = render(rv::demo::placeableWmf(200, 100, onPlate), rv::MetafileKind::Wmf);
        ASSERT_EQ(plate.size(), QSize(200, 100)) << c.fontHeight;
        int alone = 0, blended = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const QRgb a = wmf.pixel(x, y), b = plate.pixel(x, y);
                if (qAlpha(a) != 0 && (a & 0xFFFFFF) != 0x101010) ++alone;
                const bool between = qRed(b) >= 0x10 && qRed(b) <= 0xC0 && qGreen(b) >= 0x10 && qGreen(b) <= 0x30 &&
                                     qBlue(b) >= 0x10 && qBlue(b) <= 0x30 && qAlpha(b) == 255;
                if (y >= 20 && y < 90 && !between) ++blended;
            }
        EXPECT_EQ(alone, 0) << what << ": pixels of another colour than the text's";
        EXPECT_EQ(blended, 0) << what << ": pixels on the plate that are not a blend of it and the text";
    }
}

// A WMF draws its shapes where its records put them, in its header's units
// per inch or in the window an anisotropic mapping stretches over the
// picture; what it does not paint is transparent, as in the EMF.
TEST(DrivePictures, WmfShapesStandInTheFrameAndLeaveTheRestTransparent) {
    using K = MetaShape::Kind;
    const std::vector<MetaShape> island = {
        {K::Rectangle, 0x204080, {{10, 6}, {30, 20}}},
        {K::Polygon, 0x30C050, {{44, 4}, {56, 26}, {36, 26}}},
    };
    // The same drawing in k units to the pixel, the header at 96 k units per inch.
    const auto scaledWmf = [&](int k) {
        std::vector<MetaShape> d = island;
        for (MetaShape& m : d)
            for (auto& [x, y] : m.points) x *= k, y *= k;
        std::string f = rv::demo::placeableWmf(60 * k, 30 * k, d);
        f[14] = char((96 * k) & 0xFF), f[15] = char((96 * k) >> 8);
        unsigned sum = 0;
        for (int i = 0; i < 20; i += 2) sum ^= std::uint8_t(f[std::size_t(i)]) | std::uint8_t(f[std::size_t(i) + 1]) << 8;
        f[20] = char(sum & 0xFF), f[21] = char(sum >> 8);
        return f;
    };
    const struct {
        const char* what;
        std::string bytes;
        rv::MetafileKind kind;
    } cases[] = {
        {"EMF", rv::demo::enhancedMetafile(60, 30, island), rv::MetafileKind::Emf},
        {"WMF at 96 units per inch", scaledWmf(1), rv::MetafileKind::Wmf},
        {"WMF at 1440 units per inch", scaledWmf(15), rv::MetafileKind::Wmf},
        {"anisotropic WMF", anisotropic(scaledWmf(2)), rv::MetafileKind::Wmf},
    };
    for (const auto& c : cases) {
        const QImage img = render(c.bytes, c.kind);
        ASSERT_EQ(img.size(), QSize(60, 30)) << c.what;
        EXPECT_TRUE(clearBorder(img)) << c.what;
        const struct {
            int x, y;
            QRgb argb;
        } samples[] = {{11, 7, 0xFF204080}, {28, 18, 0xFF204080}, {20, 12, 0xFF204080}, {46, 20, 0xFF30C050},
                       {7, 12, 0}, {33, 12, 0}, {20, 3, 0}, {20, 23, 0}, {46, 1, 0}, {46, 29, 0}, {58, 15, 0}};
        for (const auto& p : samples)
            EXPECT_EQ(img.pixel(p.x, p.y), p.argb) << c.what << " at " << p.x << "," << p.y;
        EXPECT_EQ(inkBox(img), QRect(QPoint(10, 4), QPoint(56, 26))) << c.what;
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


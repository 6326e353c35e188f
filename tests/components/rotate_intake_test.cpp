// Picture intake: BMP streams and bitmaps of every usual depth, top-down and
// bottom-up, and the headers that must be refused without a stray read.
#include <gtest/gtest.h>

#include <climits>

#include "components/RotateImage.h"
#include "tests/components/rotate_test_util.h"
#include "tests/support/temp_dir.h"

namespace rv {
namespace {

using test::BmpSpec;
using test::ProbeImage;

using test::rgb;

// Four distinct colours, used both as palette entries and as direct pixels.
const std::uint32_t P0 = rgb(200, 10, 20), P1 = rgb(30, 180, 40), P2 = rgb(50, 60, 170),
                    P3 = rgb(250, 240, 5);

// outBits is the depth the source DIB must have after intake: 8 for indexed input and 24
// otherwise. seen is the colour list read top row first.
struct DepthCase {
    const char* what;
    BmpSpec shape;
    int outBits;
    std::vector<std::uint32_t> seen;   // colours as seen, top row first
};

// Entry 4, the 24-bit case, is reused elsewhere as a plain known-good picture, so the order of the
// pushes matters.
std::vector<DepthCase> depthCases() {
    std::vector<DepthCase> cases;
    {
        // 1 bit: the file's own colours are replaced by black and white.
        BmpSpec s;
        // Ten pixels at 1 bit need 2 bytes, so a row's bits span a byte boundary.
        s.width = 10;   // more than one byte per row
        s.height = 2;
        s.bits = 1;
        // The file's red and yellow palette is ignored: index 1 reads white and index 0 reads
        // black.
        s.table = {rgb(255, 0, 0), rgb(255, 255, 0)};
        s.pixels = {1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0};
        std::vector<std::uint32_t> seen;
        for (auto p : s.pixels) seen.push_back(p ? 0xFFFFFF : 0);
        cases.push_back({"1 bit", s, 8, seen});
    }
    {
        BmpSpec s;
        s.width = 3;
        s.height = 2;
        s.bits = 4;
        s.table = {P0, P1, P2, P3};
        s.pixels = {3, 0, 2, 1, 2, 3};
        // 4-bit indices are widened to 8 bits, and the table colours still apply.
        cases.push_back({"4 bits", s, 8, {P3, P0, P2, P1, P2, P3}});
    }
    {
        BmpSpec s;
        s.width = 5;
        s.height = 2;
        s.bits = 8;
        s.table = {P0, P1, P2, P3};
        s.pixels = {0, 1, 2, 3, 0, 3, 2, 1, 0, 1};
        cases.push_back({"8 bits", s, 8, {P0, P1, P2, P3, P0, P3, P2, P1, P0, P1}});
    }
    {
        // 5-5-5: 0x7FFF white, 0x001F blue, 0x7C00 red, 0x03E0 green, bit 15 ignored.
        BmpSpec s;
        s.width = 3;
        s.height = 2;
        s.bits = 16;
        // 0x0421 puts a 1 in each 5-bit channel and reads as rgb(8, 8, 8), while 31 reads 255, so
        // a channel is not simply shifted left by three, which would give 248.
        s.pixels = {0x7FFF, 0x001F, 0x7C00, 0x03E0, 0x8000 | 0x0421, 0x0000};
        cases.push_back({"16 bits", s, 24,
                         {rgb(255, 255, 255), rgb(0, 0, 255), rgb(255, 0, 0), rgb(0, 255, 0),
                          rgb(8, 8, 8), 0}});
    }
    {
        BmpSpec s;
        s.width = 3;
        s.height = 2;
        s.bits = 24;
        s.pixels = {P0, P1, P2, P3, P2, P1};
        cases.push_back({"24 bits", s, 24, s.pixels});
    }
    {
        BmpSpec s;
        s.width = 3;
        s.height = 2;
        s.bits = 32;
        // The top bytes differ from pixel to pixel and must leave no trace in the 24-bit result.
        s.pixels = {0xAA000000 | P0, 0x55000000 | P1, P2, P3, 0xFF000000 | P2, P1};
        cases.push_back({"32 bits drop the fourth byte", s, 24, {P0, P1, P2, P3, P2, P1}});
    }
    return cases;
}

TEST(PictureIntake, StreamsOfEveryDepth) {
    for (const auto& c : depthCases()) {
        ProbeImage img;
        img.Load(c.shape);
        ASSERT_TRUE(IsValidDIB(img.SourceDIB())) << c.what;
        const DibView src(img.SourceDIB());
        EXPECT_EQ(src.bits(), c.outBits) << c.what;
        // 54 is the 14-byte file header plus the 40-byte info header, followed by 4 bytes per
        // table entry.
        EXPECT_EQ(src.file().bfOffBits, 54 + 4 * src.colors()) << c.what;
        // Rows are padded to 4 bytes: 8-bit width 5 gives 8, and 24-bit width 3 gives 9 bytes,
        // rounded up to 12.
        EXPECT_EQ(src.stride(), c.outBits == 8 ? (c.shape.width + 3) & ~3
                                               : (3 * c.shape.width + 3) & ~3)
            << c.what;
        EXPECT_EQ(test::topDownColors(img.SourceDIB()), c.seen) << c.what;
        // At angle 0 the rotated picture shows the same colours as the source.
        EXPECT_EQ(test::topDownColors(img.RotatedDIB()), c.seen) << c.what;
    }
}

// Bitmap intake accepts both row orders, and the bitmap keeps its own pixel format while the
// source DIB is converted.
TEST(PictureIntake, BitmapsOfEveryDepthTopDownAndBottomUp) {
    for (const auto& c : depthCases())
        for (bool topDown : {false, true}) {
            BmpSpec s = c.shape;
            s.topDown = topDown;
            TRotateImage img;
            img.SetBitmap(test::bitmapOf(s));
            EXPECT_EQ(img.Bitmap().PixelFormat(), c.shape.bits);
            EXPECT_EQ(test::topDownColors(img.SourceDIB()), c.seen)
                << c.what << (topDown ? " top-down" : " bottom-up");
            EXPECT_EQ(test::topDownColors(img.RotatedDIB()), c.seen)
                << c.what << (topDown ? " top-down" : " bottom-up");
        }
}

TEST(PictureIntake, ColourTables) {
    {
        // 4 bits with biClrUsed 0: a 16-entry table; the high nibble is the first pixel.
        BmpSpec s;
        s.width = 2;
        s.bits = 4;
        // Every other entry is P0, so reading the wrong entry for 9 or 4 would show up as P0.
        s.table = std::vector<std::uint32_t>(16, P0);
        s.table[9] = P3;
        s.table[4] = P1;
        s.biClrUsed = 0;
        s.pixels = {9, 4};
        ProbeImage img;
        img.Load(s);
        const DibView src(img.SourceDIB());
        // A biClrUsed of 0 is written back as the full 16 entries.
        EXPECT_EQ(src.info().biClrUsed, 16u);
        EXPECT_EQ(test::topDownIndices(img.SourceDIB()), (std::vector<int>{9, 4}));
        EXPECT_EQ(test::topDownColors(img.SourceDIB()), (std::vector<std::uint32_t>{P3, P1}));
    }
    {
        // An 8-bit bitmap declaring biClrUsed 0 carries 256 colours.
        BmpSpec s;
        s.bits = 8;
        s.table = std::vector<std::uint32_t>(256, P2);
        s.biClrUsed = 0;
        TRotateImage img;
        img.SetBitmap(test::bitmapOf(s));
        // 1078 is 54 header bytes plus 256 entries of 4 bytes.
        EXPECT_EQ(DibView(img.SourceDIB()).file().bfOffBits, 1078u);
        EXPECT_EQ(DibView(img.SourceDIB()).info().biClrUsed, 256u);
    }
    {
        // Indices past a short table read as black everywhere they are looked up.
        BmpSpec s;
        s.width = 2;
        s.bits = 8;
        s.table = {P1};
        s.pixels = {0, 200};
        TRotateImage img;
        img.SetTransparent(true);
        // The sketch is switched on and off before any picture arrives and on again afterwards, so
        // the sketch is built from a picture whose index 200 lies past a one-entry table.
        img.SetSketch(true);
        img.SetSketch(false);
        img.SetBitmap(test::bitmapOf(s));
        // Index 200 has no table entry and reads black.
        EXPECT_EQ(test::topDownColors(img.RotatedDIB()), (std::vector<std::uint32_t>{P1, 0}));
        img.SetSketch(true);
        EXPECT_TRUE(IsValidDIB(img.SketchDIB()));
    }
}

TEST(PictureIntake, StreamPositions) {
    // The 24-bit case, which needs no table.
    BmpSpec s = depthCases()[4].shape;
    const auto bmp = test::buildBmp(s);
    {
        // Prefix and trailing bytes: the image is read where the stream stands
        // and the position ends right behind it.
        MemoryStream st;
        st.Write("prefix", 6);
        st.Write(bmp.data(), bmp.size());
        st.Write("trailing data", 13);
        // Reading starts after the 6-byte prefix, and the 13 trailing bytes must stay unread.
        st.SetPosition(6);
        ProbeImage img;
        img.LoadFromDIBStream(st);
        EXPECT_TRUE(IsValidDIB(img.SourceDIB()));
        EXPECT_EQ(st.Position(), 6 + bmp.size());
    }
    {
        // A bfSize past the end leaves the position at the end.
        s.bfSize = 1u << 30;
        auto st = test::streamOf(test::buildBmp(s));
        ProbeImage img;
        img.LoadFromDIBStream(st);
        EXPECT_TRUE(IsValidDIB(img.SourceDIB()));
        EXPECT_EQ(st.Position(), st.Size());
    }
}

TEST(PictureIntake, BadHeadersAreRefused) {
    BmpSpec good;
    good.width = 4;
    good.height = 3;
    good.bits = 8;
    // A valid 4 x 3, 8-bit picture with a 2-entry table; each case spoils exactly one thing.
    good.table = {P0, P1};
    struct Case {
        const char* what;
        std::function<void(BmpSpec&)> spoil;
    };
    const Case cases[] = {
        {"not BM", [](BmpSpec& s) { s.bfType = 0x4D43; }},
        {"reserved word", [](BmpSpec& s) { s.bfReserved1 = 1; }},
        {"second reserved word", [](BmpSpec& s) { s.bfReserved2 = 7; }},
        {"core header", [](BmpSpec& s) { s.biSize = 12; }},
        {"two planes", [](BmpSpec& s) { s.biPlanes = 2; }},
        {"run-length", [](BmpSpec& s) { s.biCompression = 1; }},
        {"bit fields 5-6-5", [](BmpSpec& s) { s.bits = 16; s.table.clear(); s.biCompression = 3; }},
        {"257 colours", [](BmpSpec& s) { s.biClrUsed = 257; }},
        {"0 bits", [](BmpSpec& s) { s.biBitCount = 0; }},
        {"33 bits", [](BmpSpec& s) { s.biBitCount = 33; }},
        {"2 bits", [](BmpSpec& s) { s.biBitCount = 2; }},
        {"width 0", [](BmpSpec& s) { s.biWidth = 0; }},
        {"negative width", [](BmpSpec& s) { s.biWidth = -4; }},
        {"top-down rows", [](BmpSpec& s) { s.topDown = true; }},
        {"height INT_MIN", [](BmpSpec& s) { s.biHeight = INT_MIN; }},
        {"height -1", [](BmpSpec& s) { s.biHeight = -1; }},
        {"huge width", [](BmpSpec& s) { s.biWidth = 0x40000000; }},
        {"huge height", [](BmpSpec& s) { s.biHeight = 0x7FFFFFFF; }},
        {"width times height too large", [](BmpSpec& s) { s.biWidth = 30000; s.biHeight = 30000; }},
        {"header larger than the stream", [](BmpSpec& s) { s.biSize = 0xFFFFFFF0; }},
        {"offset past the end", [](BmpSpec& s) { s.bfOffBits = 0xFFFFFF00; }},
        {"rows cut short", [](BmpSpec& s) { s.truncateTo = 54 + 8 + 11; }},
        {"header cut short", [](BmpSpec& s) { s.truncateTo = 30; }},
        {"empty stream", [](BmpSpec& s) { s.truncateTo = 0; }},
    };
    for (const auto& c : cases) {
        BmpSpec s = good;
        c.spoil(s);
        MemoryStream st;
        // Two leading bytes make it visible whether a refusal leaves the position at 2 rather than
        // rewinding to 0.
        st.Write("ab", 2);
        const auto bytes = test::buildBmp(s);
        st.Write(bytes.data(), bytes.size());
        st.SetPosition(2);
        ProbeImage img;
        img.Load(good);   // a picture shown before: the refusal empties the control
        ASSERT_TRUE(IsValidDIB(img.RotatedDIB()));
        img.LoadFromDIBStream(st);
        // A refusal leaves the stream where it stood and empties the source, the rotated picture
        // and the mask.
        EXPECT_EQ(st.Position(), 2u) << c.what;
        EXPECT_EQ(img.SourceDIB().Size(), 0u) << c.what;
        EXPECT_EQ(img.RotatedDIB().Size(), 0u) << c.what;
        EXPECT_EQ(img.MaskDIB().Size(), 0u) << c.what;
    }
}

// Bitmap loading reports bad data by throwing BitmapError, and the picture already shown stays.
TEST(PictureIntake, BitmapRefusalsAreTheCallersLoadError) {
    BmpSpec s;
    s.width = 2;
    s.height = 2;
    struct Case {
        const char* what;
        std::function<void(BmpSpec&)> spoil;
    };
    const Case cases[] = {
        {"not BM", [](BmpSpec& s) { s.bfType = 1; }},
        {"run-length", [](BmpSpec& s) { s.biCompression = 1; }},
        {"huge", [](BmpSpec& s) { s.biWidth = 0x7FFFFFFF; }},
        {"height INT_MIN", [](BmpSpec& s) { s.biHeight = INT_MIN; }},
        {"truncated", [](BmpSpec& s) { s.truncateTo = 60; }},
        {"header larger than the file", [](BmpSpec& s) { s.biSize = 0xFFFFFFF0; }},
    };
    for (const auto& c : cases) {
        BmpSpec bad = s;
        c.spoil(bad);
        const auto bytes = test::buildBmp(bad);
        TRotateImage img;
        // Loads the valid picture first, so the test can see that it survives the failed load.
        img.SetBitmap(test::bitmapOf(s));
        EXPECT_THROW(img.Bitmap().LoadFromBytes(bytes.data(), bytes.size()), BitmapError) << c.what;
        // The picture already held stays.
        EXPECT_TRUE(IsValidDIB(img.RotatedDIB())) << c.what;
    }
    TRotateImage img;
    // A file that cannot be opened throws the same error.
    EXPECT_THROW(img.Bitmap().LoadFromFile("/nonexistent/needle.bmp"), BitmapError);
}

TEST(PictureIntake, BitFieldBitmapsAreNotDrawn) {
    BmpSpec s;
    s.bits = 16;
    s.biCompression = 3;
    // For biCompression 3, the table slots hold the three colour masks.
    s.table = {0xF800, 0x07E0, 0x001F};   // the three masks
    s.biClrUsed = 0;
    TRotateImage img;
    img.SetBitmap(test::bitmapOf(s));
    // The bitmap keeps the bit-field picture, but intake produces no source and nothing is drawn.
    EXPECT_EQ(img.Bitmap().PixelFormat(), 16);
    EXPECT_EQ(img.SourceDIB().Size(), 0u);
    EXPECT_FALSE(IsValidDIB(img.RotatedDIB()));
}

TEST(PictureIntake, RunLengthBitmapsLoadButAreNotDrawn) {
    for (int bits : {8, 4}) {
        BmpSpec s;
        s.width = 9;
        s.height = 3;
        s.bits = bits;
        s.table = {P0, P1};
        // Every fifth pixel of the 27 uses index 1, which gives the run-length encoder mixed runs.
        for (int i = 0; i < 27; ++i) s.pixels.push_back(i % 5 == 0 ? 1 : 0);
        s.rle = true;
        const auto bytes = test::buildBmp(s);
        rvtest::TempDir dir;
        const auto file = dir.write("needle.bmp", std::string(bytes.begin(), bytes.end()));
        TRotateImage img;
        // A valid picture first, so the switch to an empty control can be seen.
        img.SetBitmap(test::bitmapOf(depthCases()[4].shape));
        ASSERT_TRUE(IsValidDIB(img.RotatedDIB()));
        // The bitmap takes the file; the intake refuses it without an error
        // and the control shows nothing.
        ASSERT_NO_THROW(img.Bitmap().LoadFromFile(file.string())) << bits;
        EXPECT_EQ(img.Bitmap().PixelFormat(), bits);
        EXPECT_EQ(img.SourceDIB().Size(), 0u) << bits;
        EXPECT_FALSE(IsValidDIB(img.RotatedDIB())) << bits;
        // So does the stream intake, which leaves the stream where it was.
        MemoryStream st;
        st.Write(bytes.data(), bytes.size());
        st.SetPosition(0);
        img.LoadFromDIBStream(st);
        // Refusing the run-length stream leaves the position at 0.
        EXPECT_EQ(st.Position(), 0u);
        EXPECT_EQ(img.SourceDIB().Size(), 0u) << bits;
    }
}

TEST(PictureIntake, EmptyingTheBitmapClearsTheImage) {
    QWidget parent;
    parent.resize(50, 50);
    // The control is a child of a real widget with geometry, so clearing happens on a placed
    // control.
    TRotateImage img(&parent);
    img.setGeometry(5, 5, 20, 20);
    img.SetBitmap(test::bitmapOf(depthCases()[4].shape));
    ASSERT_TRUE(IsValidDIB(img.RotatedDIB()));
    // Clearing the bitmap empties the source and leaves no valid rotated picture or mask.
    img.Bitmap().Clear();
    EXPECT_EQ(img.SourceDIB().Size(), 0u);
    EXPECT_FALSE(IsValidDIB(img.RotatedDIB()));
    EXPECT_FALSE(IsValidDIB(img.MaskDIB()));
}

}  // namespace
}  // namespace rv

#pragma once
// Checks of the pictures a frame decoder gives: against the picture the test
// video writer painted, and against the straight play of the same file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/vfw.h"
#include "tests/support/avi_writer.h"
#include "tests/support/temp_dir.h"

namespace rvtest {

// Every pixel of the DIB against the picture the writer painted: rows bottom-up,
// padded to 4 bytes, BGR order.
inline void expectExactFrame(const uint8_t* dib, size_t bytes, int k, int w, int h) {
    rv::BitmapInfoHeader bih;
    ASSERT_GE(bytes, sizeof bih);
    std::memcpy(&bih, dib, sizeof bih);
    const int row = (w * 3 + 3) / 4 * 4;
    EXPECT_EQ(bih.biSize, 40u);
    EXPECT_EQ(bih.biWidth, w);
    EXPECT_EQ(bih.biHeight, h);
    EXPECT_EQ(bih.biPlanes, 1);
    EXPECT_EQ(bih.biBitCount, 24);
    EXPECT_EQ(bih.biCompression, 0u);
    EXPECT_EQ(bih.biSizeImage, uint32_t(row * h));
    EXPECT_EQ(bih.biClrUsed, 0u);
    ASSERT_EQ(bytes, size_t(40 + row * h));
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = dib + 40 + (h - 1 - y) * row;
        for (int x = 0; x < w; ++x) {
            uint8_t rgb[3];
            numberedPixel(k, x, y, w, h, rgb);
            wrong += p[3 * x] != rgb[2] || p[3 * x + 1] != rgb[1] || p[3 * x + 2] != rgb[0];
        }
    }
    EXPECT_EQ(wrong, 0) << "frame " << k;
}

// Asks the decoder for each of `frames` in turn; every one must be the exact
// picture of its number.
inline void expectExactFrames(rv::AviFrameDecoder& decoder, std::initializer_list<int> frames, int w, int h) {
    for (int k : frames) {
        const uint8_t* dib = decoder.getFrame(k);
        ASSERT_TRUE(dib) << k;
        expectExactFrame(dib, decoder.frameBytes(), k, w, h);
    }
}

// Every frame of a file as a straight play of the frame decoder gives it, as DIBs.
inline std::vector<std::vector<uint8_t>> straightPlay(const rv::AviStream& stream) {
    std::vector<std::vector<uint8_t>> dibs;
    auto decoder = rv::AviFrameDecoder::open(stream);
    if (!decoder) return dibs;
    for (int n = 0; n < stream.length(); ++n) {
        const uint8_t* dib = decoder->getFrame(n);
        dibs.emplace_back(dib, dib ? dib + decoder->frameBytes() : dib);
    }
    return dibs;
}

// Asks for frame n and compares it with the straight play's picture of it.
inline void expectStraightFrame(rv::AviFrameDecoder& decoder, const std::vector<std::vector<uint8_t>>& straight, int n,
                         int after) {
    const uint8_t* dib = decoder.getFrame(n);
    ASSERT_TRUE(dib) << "frame " << n << " after " << after;
    const std::vector<uint8_t> got(dib, dib + decoder.frameBytes());
    EXPECT_TRUE(got == straight[size_t(n)]) << "frame " << n << " after " << after << " is not the straight play's";
}

// A file written by the encoders, opened, and its straight play.
struct PlayedFile {
    TempDir dir;
    std::filesystem::path file;
    std::unique_ptr<rv::AviStream> stream;
    std::vector<std::vector<uint8_t>> straight;
};
inline testing::AssertionResult writeAndPlay(const AviSpec& shape, PlayedFile& out) {
    out.file = out.dir.path() / "clip.avi";
    std::string error;
    if (!writeNumberedAvi(out.file, shape, &error)) return testing::AssertionFailure() << error;
    out.stream = rv::AviStream::openFromFile(out.file, rv::AviStreamType::Video, 0);
    if (!out.stream) return testing::AssertionFailure() << "the stream does not open";
    out.straight = straightPlay(*out.stream);
    if (int(out.straight.size()) != shape.frames) return testing::AssertionFailure() << "the straight play is short";
    return testing::AssertionSuccess();
}

inline AviSpec groupsOf(const char* encoder, int gop, int frames, int bFrames, bool closedGop) {
    AviSpec shape;
    shape.encoder = encoder;
    shape.frames = frames;
    shape.gop = gop;
    shape.maxBFrames = bFrames;
    shape.closedGop = closedGop;
    shape.textured = true;
    return shape;
}

}  // namespace rvtest

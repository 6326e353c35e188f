#pragma once
// The conversion of decoded pictures into the caller's pixel layout.
#include <cstddef>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace rv::avi {

// The picture conversion of one decoder: source size, format, colour matrix and
// range, target size and format.
struct ScalerKey {
    int width = 0, height = 0;
    AVPixelFormat from = AV_PIX_FMT_NONE, to = AV_PIX_FMT_NONE;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    int toWidth = 0, toHeight = 0;
    bool operator==(const ScalerKey&) const = default;
};

// Conversion contexts of closed decoders, kept for the next decoder that converts
// pictures of the same size and format: setting one up costs more than converting
// a picture, and more than the rest of opening a small video. The last eight given
// back are kept (about 160 KiB each): videos of a few sizes and formats opened in
// turn, as the fuzz target's inputs are, each find theirs.
class SpareScalers {
public:
    static SwsContext* take(const ScalerKey& key);

    static void give(SwsContext* ctx, const ScalerKey& key);

private:
    static constexpr size_t kKept = 8;
    struct Entry {
        SwsContext* ctx;
        ScalerKey key;
    };
    // Never destroyed: a decoder may close while the program ends.
    static SpareScalers& get();
    std::mutex m_;
    std::vector<Entry> kept_;
};

}  // namespace rv::avi

#pragma once
// Writes small metafiles: a placeable Windows metafile (WMF) and an enhanced
// metafile (EMF) of the same drawing, in pixels at 96 dots per inch. Each
// shape is filled with its colour and drawn without an outline; text is
// drawn in its colour on a transparent background, in "Arial".
#include <cstdint>
#include <string>
#include <vector>

namespace rv::demo {

struct MetaShape {
    enum class Kind { Rectangle, Ellipse, Polygon, Text };
    Kind kind = Kind::Rectangle;
    std::uint32_t rgb = 0;                      // 0x00RRGGBB
    std::vector<std::pair<int, int>> points;    // rectangle, ellipse: left-top and right-bottom (exclusive);
                                                // text: the left end of its baseline
    std::string text{};                         // text: ASCII characters
    int fontHeight = 0;                         // text: as a font record holds it, negative for the
                                                // character height, positive for the cell height
};

// The badges of a vehicle with metafile pictures: a dark plate with a green
// triangle and a red bar, on the magenta key colour (its lower-left pixel) or,
// unkeyed, on nothing. An EMF badge is unkeyed: its renderer smooths the
// plate's edges, which over the key would blend into it and show a magenta
// seam that no key takes away.
constexpr int kBadgeW = 40, kBadgeH = 16;
// They sit in the free row above the brake gauge, clear of the clock.
constexpr int kBadgeWmfX = 190, kBadgeEmfX = 236, kBadgeY = 267;
std::vector<MetaShape> badgeDrawing(bool keyed);

// A lamp of w x h drawn in a metafile: a plate of its colour with cut corners,
// which stay unpainted, and the caption's shapes over it.
std::vector<MetaShape> lampDrawing(int w, int h, std::uint32_t rgb, const std::vector<MetaShape>& caption);

std::string placeableWmf(int width, int height, const std::vector<MetaShape>& shapes);
std::string enhancedMetafile(int width, int height, const std::vector<MetaShape>& shapes);

}  // namespace rv::demo

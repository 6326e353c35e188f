#pragma once
// Windows metafiles (WMF, placeable or not) and enhanced metafiles (EMF)
// rendered into a picture at their own size, 96 pixels to the inch: a WMF by
// libwmf's raster device, an EMF by libemf2svg and Qt SVG. The libraries parse
// the file in a child process, so that a file that upsets them costs the load
// of that picture and not the program; sizes are checked before any picture
// memory is taken.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rv {

enum class MetafileKind { Wmf, Emf };

// The largest picture a metafile may give, per side and in pixels.
constexpr int kMaxMetafileSide = 8192;
constexpr std::int64_t kMaxMetafilePixels = std::int64_t{1} << 24;

// The picture, in ARGB (what the metafile does not paint is transparent); a
// null image and the reason in `error` when the file does not render.
QImage renderMetafile(const std::uint8_t* data, std::size_t size, MetafileKind kind, std::string& error);

}  // namespace rv

#pragma once
// JPEG files through libjpeg: whether a file holds its whole picture. Qt's
// reader decodes a cut or corrupt file with a warning only and fills what it
// lacks with grey; a picture loader that must refuse damaged files asks here
// first.
#include <cstddef>
#include <cstdint>
#include <string>

namespace rv {

// Why the JPEG data does not decode whole: libjpeg's own text of the first
// fault met (the file ends early, corrupt entropy data, a bad scan), or of the
// error that stops it. Empty when the picture decodes whole; warnings about
// a whole picture (stray bytes between markers, an unknown revision) are no
// damage.
std::string jpegDamage(const std::uint8_t* data, std::size_t size);

}  // namespace rv

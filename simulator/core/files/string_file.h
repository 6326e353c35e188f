#pragma once
// The string file "railvane.dat": the video path prefix, the reverser, station
// and handle texts (kept in StringData between drives) and the captions of the
// new driving form's menu items (returned, not kept).
#include <filesystem>
#include <string>

#include "simulator/core/files/string_data.h"

namespace rv {

// Reads the string file. Throws DataFileError ("stringファイルに誤りがあります").
MenuCaptions readStringFile(const std::filesystem::path& file, StringData& data);
MenuCaptions readStringBytes(std::string bytes, StringData& data);

}  // namespace rv

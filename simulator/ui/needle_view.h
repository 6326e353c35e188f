#pragma once
// Needle controls of the panel view, kept apart from the video reader's
// headers (the two bring their own bitmap header records).
#include <filesystem>

class QWidget;

namespace rv {

// A transparent rotating needle with the BMP file as its picture (none when it
// cannot be read).
QWidget* makeNeedle(QWidget* parent, const std::filesystem::path& bmp);
void setNeedleAngle(QWidget* needle, int degrees);

}  // namespace rv

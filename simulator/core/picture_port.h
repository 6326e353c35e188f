#pragma once
// What the data-file readers need of the driving form's pictures: the scratch
// bitmap LoadBitmap and the form's image lists. The driving form implements it;
// the core stays free of widgets. File names are CP932 bytes as the data file
// wrote them; the implementation resolves them with platform/paths.
#include <string>

namespace rv {

enum class ImageListId {
    NotchImageP,      // power-notch pictures
    NotchImageB,      // brake-notch pictures
    GearImageList,    // gear pictures
    SignImageList,    // 50 x 50: the stop line, then the route's boards
    SignalImageList,  // 50 x 100: signal aspects
    OtherImageList,   // 100 x 50: sign, speed-limit and time-check boards
};

class PicturePort {
public:
    virtual ~PicturePort() = default;
    // Loads a BMP file into LoadBitmap; false when it cannot be loaded.
    virtual bool loadBitmap(const std::string& fileName) = 0;
    // Sets the list's picture size to LoadBitmap's; a change of size empties the list.
    virtual void sizeListToLoadBitmap(ImageListId list) = 0;
    // Appends LoadBitmap to the list (without a mask).
    virtual void appendLoadBitmap(ImageListId list) = 0;
};

}  // namespace rv

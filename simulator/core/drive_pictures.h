#pragma once
// The pictures of a drive: the scratch bitmap LoadBitmap, the frame bitmap
// through which video frames and the start picture reach the cab view, the
// image lists the readers fill, and the panel pictures. The drive session
// works through DrivePictures; ImagePictures is the real one on QImage, used
// by the driving form and by tests alike (it needs no window).
#include <QImage>
#include <QSize>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "simulator/core/picture_port.h"

namespace rv {

class DrivePictures : public PicturePort {
public:
    // Creates LoadBitmap and FrameBitmap (480 x 240, black).
    virtual void createBitmaps() = 0;
    // Frees LoadBitmap and FrameBitmap.
    virtual void freeBitmaps() = 0;
    // Picture size of an image list and how many pictures it holds.
    virtual QSize listSize(ImageListId list) const = 0;
    virtual std::int32_t listCount(ImageListId list) const = 0;
    // Loads a panel picture to learn its size (needles load as BMP only).
    virtual bool panelPictureSize(const std::string& cp932Name, bool needle, std::int32_t& width,
                                  std::int32_t& height) = 0;
};

// Loads a panel picture by its extension: bmp, ico, wmf, emf, jpg, jpeg
// (needles: bmp only). Names are CP932 as the data file writes them, resolved
// from the current folder. BMP files may be run-length encoded (RLE8, RLE4)
// and have any info header from 40 bytes up; they are drawn opaque in their
// colours, a fourth byte being no alpha. Metafiles are drawn at their own
// size, transparent where they paint nothing. False when the picture does not
// load; a BMP, JPEG or icon file that does not hold its whole picture is
// refused. Why a file that is there does not load goes to the log.
bool readPanelPicture(const std::string& cp932Name, bool needle, QImage& image);

class ImagePictures : public DrivePictures {
public:
    bool loadBitmap(const std::string& fileName) override;
    void sizeListToLoadBitmap(ImageListId list) override;
    void appendLoadBitmap(ImageListId list) override;

    void createBitmaps() override;
    void freeBitmaps() override;
    QSize listSize(ImageListId list) const override;
    std::int32_t listCount(ImageListId list) const override;
    bool panelPictureSize(const std::string& cp932Name, bool needle, std::int32_t& width,
                          std::int32_t& height) override;

    // The pictures of an image list, in order.
    const std::vector<QImage>& list(ImageListId list) const;
    // Empties every image list (a new drive's readers fill them again).
    void clearLists() { lists_.clear(); }

    // Loads a BMP file (CP932 name) into FrameBitmap; false, with the frame
    // bitmap untouched and the reader's error text (UTF-8, with the name)
    // in `error`, when it does not load.
    bool loadFramePicture(const std::string& cp932Name, std::string* error = nullptr);

    QImage LoadBitmap;
    QImage FrameBitmap;

private:
    struct List {
        QSize size;
        std::vector<QImage> pictures;
    };
    std::map<ImageListId, List> lists_;
};

}  // namespace rv

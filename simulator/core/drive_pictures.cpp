#include "simulator/core/drive_pictures.h"

#include <QImageReader>
#include <QString>

#include "platform/paths.h"
#include "platform/text.h"

namespace rv {

namespace {

QString pathOf(const std::string& cp932Name) { return QString::fromStdString(resolveDataPath(cp932Name).string()); }

bool readBmp(const std::string& cp932Name, QImage& image, std::string* error = nullptr) {
    QImageReader reader(pathOf(cp932Name), "bmp");
    QImage read;
    if (!reader.read(&read)) {
        if (error) *error = reader.errorString().toStdString() + ": " + cp932ToUtf8(cp932Name);
        return false;
    }
    image = std::move(read);
    return true;
}

}  // namespace

bool readPanelPicture(const std::string& cp932Name, bool needle, QImage& image) {
    const std::string lower = QString::fromStdString(cp932ToUtf8(cp932Name)).toLower().toStdString();
    auto endsWith = [&](std::string_view e) {
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    const bool bmp = endsWith(".bmp");
    const bool jpg = endsWith(".jpg") || endsWith(".jpeg");
    const bool ico = endsWith(".ico");
    if (needle ? !bmp : !(bmp || jpg || ico)) return false;
    QImageReader reader(pathOf(cp932Name), bmp ? "bmp" : jpg ? "jpg" : "ico");
    return reader.read(&image);
}

bool ImagePictures::loadBitmap(const std::string& fileName) { return readBmp(fileName, LoadBitmap); }

void ImagePictures::sizeListToLoadBitmap(ImageListId list) {
    List& entry = lists_[list];
    if (entry.size != LoadBitmap.size()) {
        entry.size = LoadBitmap.size();
        entry.pictures.clear();
    }
}

void ImagePictures::appendLoadBitmap(ImageListId list) { lists_[list].pictures.push_back(LoadBitmap); }

void ImagePictures::createBitmaps() {
    LoadBitmap = QImage();
    FrameBitmap = QImage(480, 240, QImage::Format_RGB32);
    FrameBitmap.fill(Qt::black);
}

void ImagePictures::freeBitmaps() {
    LoadBitmap = QImage();
    FrameBitmap = QImage();
}

QSize ImagePictures::listSize(ImageListId list) const {
    auto it = lists_.find(list);
    return it == lists_.end() ? QSize() : it->second.size;
}

std::int32_t ImagePictures::listCount(ImageListId list) const {
    auto it = lists_.find(list);
    return it == lists_.end() ? 0 : static_cast<std::int32_t>(it->second.pictures.size());
}

const std::vector<QImage>& ImagePictures::list(ImageListId list) const {
    static const std::vector<QImage> none;
    auto it = lists_.find(list);
    return it == lists_.end() ? none : it->second.pictures;
}

bool ImagePictures::panelPictureSize(const std::string& cp932Name, bool needle, std::int32_t& width,
                                     std::int32_t& height) {
    QImage img;
    if (!readPanelPicture(cp932Name, needle, img)) return false;
    width = img.width();
    height = img.height();
    return true;
}

bool ImagePictures::loadFramePicture(const std::string& cp932Name, std::string* error) {
    QImage img;
    if (!readBmp(cp932Name, img, error)) return false;
    FrameBitmap = img.convertToFormat(QImage::Format_RGB32);
    return true;
}

}  // namespace rv

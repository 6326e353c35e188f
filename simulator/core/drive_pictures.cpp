#include "simulator/core/drive_pictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QList>
#include <QString>
#include <optional>

#include "platform/gdi.h"
#include "platform/metafile.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace rv {

namespace {

QString pathOf(const std::string& cp932Name) { return QString::fromStdString(resolveDataPath(cp932Name).string()); }

// A run-length encoded BMP file goes through the platform bitmap, which gives
// every pixel a value: Qt's reader leaves the pixels that a file's escapes skip
// as its memory held them. Null when the bytes are no such BMP.
std::optional<QImage> readRunLengthBmp(const QByteArray& bytes, QString& error) {
    if (bytes.size() < qsizetype(kFileHeaderSize + kInfoHeaderSize) || !bytes.startsWith("BM")) return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto ih = BitmapInfoHeader::read(data + kInfoHeaderOffset);
    // Only a Windows info header has a compression field: an OS/2 core header
    // (12 bytes) holds other data there and stays with Qt's reader.
    if (ih.biSize < kInfoHeaderSize) return std::nullopt;
    if (ih.biCompression != kBiRle8 && ih.biCompression != kBiRle4) return std::nullopt;
    Bitmap b;
    try {
        b.LoadFromBytes(data, std::size_t(bytes.size()));
    } catch (const BitmapError& e) {
        error = QString::fromUtf8(e.what());
        return QImage();
    }
    QImage image(b.Width(), b.Height(), QImage::Format_Indexed8);
    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (std::size_t i = 0; i < b.ColorTable().size() && i < 256; ++i) table[qsizetype(i)] = 0xFF000000u | b.ColorTable()[i];
    image.setColorTable(table);
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* row = b.ScanLine(b.Height() - 1 - y);
        uchar* line = image.scanLine(y);
        for (int x = 0; x < b.Width(); ++x) line[x] = b.PixelFormat() == 8 ? row[x] : (x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4);
    }
    return image;
}

// A BMP file's bytes: false, with the reader's reason in `error`, when they do not load.
bool readBmpBytes(const QByteArray& bytes, QImage& image, QString& error) {
    if (auto rle = readRunLengthBmp(bytes, error)) {
        if (rle->isNull()) return false;
        image = std::move(*rle);
        return true;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    QImage read;
    if (!reader.read(&read)) {
        error = reader.errorString();
        return false;
    }
    image = std::move(read);
    return true;
}

bool readBmpFile(const QString& path, QImage& image, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    return readBmpBytes(f.readAll(), image, error);
}

bool readBmp(const std::string& cp932Name, QImage& image, std::string* error = nullptr) {
    QString why;
    if (!readBmpFile(pathOf(cp932Name), image, why)) {
        if (error) *error = why.toStdString() + ": " + cp932ToUtf8(cp932Name);
        return false;
    }
    return true;
}

// A panel picture or a needle in BMP: a damaged file, one that does not hold
// the whole picture its headers describe, is refused where Qt's reader would
// fill the rows it lacks. Why a file that is there does not load goes to the log.
bool readPanelBmp(const std::string& cp932Name, QImage& image) {
    QFile f(pathOf(cp932Name));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    std::string why = bmpDamage(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    QString error;
    if (why.empty()) {
        if (readBmpBytes(bytes, image, error)) return true;
        why = error.toStdString();
    }
    qWarning("panel picture %s: %s", cp932ToUtf8(cp932Name).c_str(), why.c_str());
    return false;
}

// Metafiles larger than this are not read.
constexpr qint64 kMaxMetafileBytes = qint64{64} << 20;

// A WMF or EMF picture at its own size; why it does not load goes to the log.
bool readMetafile(const std::string& cp932Name, MetafileKind kind, QImage& image) {
    std::string why;
    QFile f(pathOf(cp932Name));
    if (!f.open(QIODevice::ReadOnly)) return false;
    if (f.size() > kMaxMetafileBytes) {
        why = "file larger than " + std::to_string(kMaxMetafileBytes >> 20) + " MiB";
    } else {
        const QByteArray bytes = f.readAll();
        QImage read = renderMetafile(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                     std::size_t(bytes.size()), kind, why);
        if (!read.isNull()) {
            image = std::move(read);
            return true;
        }
    }
    qWarning("panel picture %s: %s", cp932ToUtf8(cp932Name).c_str(), why.c_str());
    return false;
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
    const bool wmf = endsWith(".wmf"), emf = endsWith(".emf");
    if (needle ? !bmp : !(bmp || jpg || ico || wmf || emf)) return false;
    if (bmp) return readPanelBmp(cp932Name, image);
    if (wmf || emf) return readMetafile(cp932Name, wmf ? MetafileKind::Wmf : MetafileKind::Emf, image);
    QImageReader reader(pathOf(cp932Name), jpg ? "jpg" : "ico");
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

#include "simulator/core/drive_pictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QList>
#include <QString>
#include <bit>
#include <filesystem>
#include <optional>

#include "platform/byte_order.h"
#include "platform/gdi.h"
#include "platform/jpeg.h"
#include "platform/metafile.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace rv {

namespace {

QString pathOf(const std::string& cp932Name) { return QString::fromStdString(resolveDataPath(cp932Name).string()); }

// A colour under a bit-field mask, widened to 0..255 as 5-bit colours are
// (v x 255 div the mask's largest value).
std::uint32_t maskedChannel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    return std::uint32_t(std::uint64_t((pixel & mask) >> shift) * 255 / (mask >> shift));
}

// A picture of the platform bitmap, opaque: indices through its colour table,
// 16-bit pixels as 5-5-5 or through their masks, 32-bit ones by their colour
// bytes or masks, the fourth byte never read as alpha.
QImage imageOf(Bitmap& b) {
    const int w = b.Width(), h = b.Height(), bits = b.PixelFormat();
    const bool fields = b.Compression() == kBiBitfields;
    const auto& masks = b.Masks();
    if (bits <= 8) {
        QImage image(w, h, QImage::Format_Indexed8);
        QList<QRgb> table(256, qRgb(0, 0, 0));
        for (std::size_t i = 0; i < b.ColorTable().size() && i < 256; ++i) table[qsizetype(i)] = 0xFF000000u | b.ColorTable()[i];
        image.setColorTable(table);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = b.ScanLine(h - 1 - y);  // stored bottom row first
            uchar* line = image.scanLine(y);
            for (int x = 0; x < w; ++x)
                line[x] = bits == 8   ? row[x]
                          : bits == 4 ? (x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4)
                                      : (row[x / 8] >> (7 - x % 8)) & 1;
        }
        return image;
    }
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = b.ScanLine(h - 1 - y);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            std::uint32_t rgb;
            if (bits == 24) {
                rgb = row[3 * x] | row[3 * x + 1] << 8 | std::uint32_t(row[3 * x + 2]) << 16;
            } else {
                const std::uint32_t p = bits == 16 ? readLE16(row + 2 * x) : readLE32(row + 4 * x);
                if (fields)
                    rgb = maskedChannel(p, masks[0]) << 16 | maskedChannel(p, masks[1]) << 8 | maskedChannel(p, masks[2]);
                else if (bits == 16)
                    rgb = maskedChannel(p, 0x7C00) << 16 | maskedChannel(p, 0x03E0) << 8 | maskedChannel(p, 0x001F);
                else
                    rgb = p & 0xFFFFFF;
            }
            line[x] = 0xFF000000u | rgb;
        }
    }
    return image;
}

// BMP files that Qt's reader does not take as they are go through the
// platform bitmap: run-length encoded ones, which Qt leaves with the pixels
// its escapes skip as its memory held them, and those with the 52- and 56-byte
// info headers (the three colour masks, and the alpha mask, after the 40 bytes
// of a plain one), which Qt refuses. Null when the bytes are no such BMP.
std::optional<QImage> readOwnBmp(const QByteArray& bytes, QString& error) {
    if (bytes.size() < qsizetype(kFileHeaderSize + kInfoHeaderSize) || !bytes.startsWith("BM")) return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto ih = BitmapInfoHeader::read(data + kInfoHeaderOffset);
    // Only a Windows info header has a compression field: an OS/2 core header
    // (12 bytes) holds other data there and stays with Qt's reader.
    if (ih.biSize < kInfoHeaderSize) return std::nullopt;
    const bool rle = ih.biCompression == kBiRle8 || ih.biCompression == kBiRle4;
    if (!rle && ih.biSize != 52 && ih.biSize != 56) return std::nullopt;
    Bitmap b;
    try {
        b.LoadFromBytes(data, std::size_t(bytes.size()));
    } catch (const BitmapError& e) {
        error = QString::fromUtf8(e.what());
        return QImage();
    }
    return imageOf(b);
}

// A picture as the platform draws a bitmap: its colours, opaque. Qt's reader
// gives a 32-bit BMP with an alpha mask (a 108- or 124-byte header) its alpha.
QImage opaque(QImage image) {
    if (!image.hasAlphaChannel()) return image;
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] |= 0xFF000000u;
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

// A BMP file's bytes: false, with the reader's reason in `error`, when they do not load.
bool readBmpBytes(const QByteArray& bytes, QImage& image, QString& error) {
    if (auto own = readOwnBmp(bytes, error)) {
        if (own->isNull()) return false;
        image = std::move(*own);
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
    image = opaque(std::move(read));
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

// The raster formats of panel pictures besides metafiles.
enum class RasterKind { Bmp, Jpeg, Icon };

// A panel picture or a needle in a raster format: a damaged file, one that does
// not hold the whole picture its headers describe, is refused where Qt's reader
// would fill what it lacks (BMP rows, JPEG data, icon pictures). Why a file that
// is there does not load goes to the log.
bool readWholePicture(const std::string& cp932Name, RasterKind kind, QImage& image) {
    QFile f(pathOf(cp932Name));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    std::string why = kind == RasterKind::Bmp    ? bmpDamage(data, size)
                      : kind == RasterKind::Jpeg ? jpegDamage(data, size)
                                                 : icoDamage(data, size);
    if (why.empty()) {
        QString error;
        if (kind == RasterKind::Bmp) {
            if (readBmpBytes(bytes, image, error)) return true;
        } else {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, kind == RasterKind::Jpeg ? "jpg" : "ico");
            if (reader.read(&image)) return true;
            error = reader.errorString();
        }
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
    // The extension of the name as it is opened (trailing blanks and dots dropped).
    const std::filesystem::path path = resolveDataPath(cp932Name);
    const std::string lower = QString::fromStdString(path.filename().string()).toLower().toStdString();
    auto endsWith = [&](std::string_view e) {
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    const bool bmp = endsWith(".bmp");
    const bool jpg = endsWith(".jpg") || endsWith(".jpeg");
    const bool ico = endsWith(".ico");
    const bool wmf = endsWith(".wmf"), emf = endsWith(".emf");
    if (needle ? !bmp : !(bmp || jpg || ico || wmf || emf)) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec))
            qWarning("panel picture %s: no picture loader for its extension", cp932ToUtf8(cp932Name).c_str());
        return false;
    }
    if (wmf || emf) return readMetafile(cp932Name, wmf ? MetafileKind::Wmf : MetafileKind::Emf, image);
    return readWholePicture(cp932Name, bmp ? RasterKind::Bmp : jpg ? RasterKind::Jpeg : RasterKind::Icon, image);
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

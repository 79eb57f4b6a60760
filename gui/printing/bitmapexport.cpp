/*
 * Turns a QImage into file bytes, either as a BMP built by CBmpFile or in any format QImage can
 * encode, and writes them with WriteFileAtomically.
 */
#include "bitmapexport.h"

#include "atomicfile.h"
#include "bmpfile.h"
#include "bytepath.h"

#include <QBuffer>
#include <QImage>

bool SaveImageAsBmp(const QImage& image, const std::string& pathBytes) {
    if (image.isNull())
        return false;
    // SetFromRgb32 reads 32-bit pixels, so any source format is converted first; the row stride is
    // passed along with them.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    CBmpFile bmp;
    if (!bmp.SetFromRgb32(rgb.width(), rgb.height(),
                          reinterpret_cast<const uint32_t*>(rgb.constBits()),
                          std::size_t(rgb.bytesPerLine())))
        return false;
    const std::vector<uint8_t> bytes = bmp.FileBytes();
    return WriteFileAtomically(pathBytes, bytes.data(), bytes.size());
}

bool SaveImageAsBmp(const QImage& image, const QString& path) {
    return SaveImageAsBmp(image, PathToBytes(path));
}

bool SaveImageAs(const QImage& image, const char* format, const std::string& pathBytes) {
    // Encoding goes to memory first, so no file is touched when it fails.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, format))
        return false;
    return WriteFileAtomically(pathBytes, encoded.constData(), std::size_t(encoded.size()));
}

// The 24-bit bitmap writer: exact header bytes, row padding, bottom-up order,
// and a file that an independent reader (Qt's) reads back pixel for pixel.

#include "bmpfile.h"

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Assembles a little-endian 32-bit value; the top byte is widened to uint32_t before the shift by
// 24, so a byte of 0x80 or more cannot land in the sign bit of an int.
uint32_t U32At(const std::vector<uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
// Little-endian 16-bit value from two bytes: 0x42 followed by 0x4D gives 0x4D42.
uint16_t U16At(const std::vector<uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, which the
// size checks then catch.
std::vector<uint8_t> ReadAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture in which every pixel differs from its neighbours and from its
// mirror image, so swapped rows, columns or channels all show.
QImage PatternImage(int w, int h) {
    // RGB32 keeps one 32-bit word per pixel, which is how BmpFrom reads constBits; each channel is
    // masked to 0..255, so x=1, y=2 gives red 9, green 31 and blue 25.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         qRgb((x * 7 + y) & 0xFF, (y * 13 + 5) & 0xFF, (x * 3 + y * 11) & 0xFF));
    return img;
}

// Qt's bytesPerLine is passed as the line stride in bytes; if the set is refused, EXPECT_TRUE
// fails the calling test, but the object is still returned.
CBmpFile BmpFrom(const QImage& img) {
    CBmpFile bmp;
    EXPECT_TRUE(bmp.SetFromRgb32(img.width(), img.height(),
                                 reinterpret_cast<const uint32_t*>(img.constBits()),
                                 std::size_t(img.bytesPerLine())));
    return bmp;
}

} // namespace

// Each row holds three bytes per pixel, rounded up to a multiple of four: width 101 needs 303
// bytes and is padded to 304, while width 4 needs exactly 12.
TEST(BmpFile, StrideRoundsRowsUpToFourBytes) {
    const struct {
        int width;
        uint32_t stride;
    } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {100, 300}, {101, 304}, {800, 2400}};
    for (const auto& c : cases)
        EXPECT_EQ(CBmpFile::Stride(c.width), c.stride) << "width " << c.width;
}

// A width of 101 forces one padding byte per row, so a missing round-up shows in the sizes: 7 rows
// of 304 bytes make an image of 2128 bytes and a file of 2182.
TEST(BmpFile, HeadersAreTheFiftyFourBytesOfA24BitBottomUpBitmap) {
    const CBmpFile bmp = BmpFrom(PatternImage(101, 7));
    const std::vector<uint8_t> h = bmp.Headers();
    ASSERT_EQ(h.size(), 54u);
    EXPECT_EQ(U16At(h, 0), 0x4D42);             // "BM"
    EXPECT_EQ(U32At(h, 2), 304u * 7 + 54);      // file size
    EXPECT_EQ(U32At(h, 6), 0u);                 // two reserved words
    EXPECT_EQ(U32At(h, 10), 54u);               // pixel offset: no colour table
    EXPECT_EQ(U32At(h, 14), 40u);               // info header size
    EXPECT_EQ(U32At(h, 18), 101u);              // width
    EXPECT_EQ(U32At(h, 22), 7u);                // positive height: bottom-up
    EXPECT_EQ(U16At(h, 26), 1);                 // planes
    EXPECT_EQ(U16At(h, 28), 24);                // bits per pixel
    EXPECT_EQ(U32At(h, 30), 0u);                // uncompressed
    EXPECT_EQ(U32At(h, 34), 304u * 7);          // image size
    for (std::size_t at = 38; at < 54; at += 4) // resolutions, colours used, important
        EXPECT_EQ(U32At(h, at), 0u) << "offset " << at;
}

// Rows are stored bottom row first, each pixel as blue, green, red: (7,8,9) becomes 9,8,7, and
// each 6-byte row is padded with two zeros to 8.
TEST(BmpFile, PixelRowsAreBottomUpBlueGreenRedWithZeroPadding) {
    QImage img(2, 2, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(1, 2, 3));
    img.setPixel(1, 0, qRgb(4, 5, 6));
    img.setPixel(0, 1, qRgb(7, 8, 9));
    img.setPixel(1, 1, qRgb(10, 11, 12));
    const CBmpFile bmp = BmpFrom(img);
    const std::vector<uint8_t> expected = {9, 8, 7, 12, 11, 10, 0, 0, // bottom row first
                                           3, 2, 1, 6,  5,  4,  0, 0};
    EXPECT_EQ(bmp.Pixels(), expected);
}

TEST(BmpFile, SavedFileOf101PixelWideRowsReadsBackPixelForPixel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("trend.bmp");
    const QImage img = PatternImage(101, 37);
    ASSERT_TRUE(BmpFrom(img).Save(path.toStdString()));

    const std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 304u * 37 + 54);
    // Row r's single padding byte sits at 54 + r*304 + 303, right after its 101 pixels of three
    // bytes each.
    for (int row = 0; row < 37; ++row) // the padding byte after 303 pixel bytes
        EXPECT_EQ(bytes[54 + row * 304 + 303], 0) << "row " << row;

    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "bmp");
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    ASSERT_EQ(back.size(), img.size());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(back.pixel(x, y), img.pixel(x, y)) << "pixel " << x << "," << y;
}

TEST(BmpFile, SaveTruncatesAnExistingLargerFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("old.bmp");
    {
        std::ofstream old(path.toStdString(), std::ios::binary);
        old << std::string(100000, 'x');
    }
    ASSERT_TRUE(BmpFrom(PatternImage(3, 2)).Save(path.toStdString()));
    // Width 3 needs 9 bytes, rounded up to 12, so 2 rows give 24 + 54 = 78 bytes; if the old file
    // were not truncated, its 100000 bytes would remain.
    EXPECT_EQ(ReadAll(path).size(), 12u * 2 + 54);
}

TEST(BmpFile, RefusesEmptyPicturesAndUncreatableFiles) {
    QTemporaryDir dir;
    const uint32_t pixel = 0;
    CBmpFile bmp;
    // Zero width, zero height and a null pixel pointer are each refused.
    EXPECT_FALSE(bmp.SetFromRgb32(0, 10, &pixel, 4));
    EXPECT_FALSE(bmp.SetFromRgb32(1, 0, &pixel, 4));
    EXPECT_FALSE(bmp.SetFromRgb32(1, 1, nullptr, 4));
    EXPECT_FALSE(bmp.SetFromRgb32(2, 1, &pixel, 4)); // lines shorter than the width
    EXPECT_TRUE(bmp.IsEmpty());
    // A refused set leaves the object empty, and saving an empty object reports false without
    // creating a file.
    EXPECT_FALSE(bmp.Save(dir.filePath("empty.bmp").toStdString()));
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.bmp")));

    const CBmpFile good = BmpFrom(PatternImage(4, 4));
    const QString missingFolder = dir.filePath("no/such/folder/x.bmp");
    // A path inside a folder that does not exist cannot be created, so Save reports false.
    EXPECT_FALSE(good.Save(missingFolder.toStdString()));
    EXPECT_FALSE(QFile::exists(missingFolder));
}

// The about window's banner as the program carries it: the GIF's fields read
// back byte by byte, then the picture as Qt's GIF reader decodes it.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRect>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

const QString kBanner = QStringLiteral(":/banner.gif");

QByteArray bannerBytes() {
    QFile file(kBanner);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Reads the file front to back; reading past its end fails the test.
class Cursor {
  public:
    explicit Cursor(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    int byte() {
        if (m_at >= m_bytes.size()) {
            ADD_FAILURE() << "the file ends at byte " << m_at;
            return -1;
        }
        return std::uint8_t(m_bytes[m_at++]);
    }
    int word() {
        const int low = byte();
        return low | byte() << 8;
    }
    QByteArray text(int length) {
        QByteArray s;
        for (int i = 0; i < length; ++i)
            s.append(char(byte()));
        return s;
    }
    qsizetype at() const { return m_at; }
    bool atEnd() const { return m_at == m_bytes.size(); }

  private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

// Green and blue of the ramp entries 2..18: 255 * i / 16 with halves rounded
// up, worked out by hand (127.5 is the half that must go up to 128).
constexpr int kRampLevels[17] = {0,   16,  32,  48,  64,  80,  96,  112, 128,
                                 143, 159, 175, 191, 207, 223, 239, 255};

QRgb expectedPaletteEntry(int index) {
    if (index == 1)
        return qRgb(255, 255, 255);
    if (index >= 2 && index <= 18)
        return qRgb(255, kRampLevels[index - 2], kRampLevels[index - 2]);
    return qRgb(0, 0, 0);
}

TEST(AboutBanner, FileFieldsReadBackOneByOne) {
    Cursor gif(bannerBytes());
    EXPECT_EQ(gif.text(6), "GIF89a");

    // Logical screen: 300 x 100; a global table of 32 entries (size field 4)
    // with a colour resolution of 5 bits (field 4), unsorted; background 0;
    // no aspect ratio.
    EXPECT_EQ(gif.word(), 300);
    EXPECT_EQ(gif.word(), 100);
    EXPECT_EQ(gif.byte(), 0x80 | 4 << 4 | 4);
    EXPECT_EQ(gif.byte(), 0);
    EXPECT_EQ(gif.byte(), 0);

    for (int index = 0; index < 32; ++index) {
        const int red = gif.byte();
        const int green = gif.byte();
        const int blue = gif.byte();
        EXPECT_EQ(QColor(red, green, blue).name().toStdString(),
                  QColor(expectedPaletteEntry(index)).name().toStdString())
            << "palette entry " << index;
    }

    // Graphic control: block of 4, transparency flag alone, delay 0,
    // transparent index 18, block end.
    EXPECT_EQ(gif.byte(), 0x21);
    EXPECT_EQ(gif.byte(), 0xF9);
    EXPECT_EQ(gif.byte(), 4);
    EXPECT_EQ(gif.byte(), 0x01);
    EXPECT_EQ(gif.word(), 0);
    EXPECT_EQ(gif.byte(), 18);
    EXPECT_EQ(gif.byte(), 0);

    // The image: the whole screen, no local table, not interlaced.
    EXPECT_EQ(gif.byte(), 0x2C);
    EXPECT_EQ(gif.word(), 0);
    EXPECT_EQ(gif.word(), 0);
    EXPECT_EQ(gif.word(), 300);
    EXPECT_EQ(gif.word(), 100);
    EXPECT_EQ(gif.byte(), 0);
    EXPECT_EQ(gif.byte(), 5) << "LZW minimum code size";

    // Data sub-blocks up to the empty one; the trailer must follow at
    // once, so there is no second image or extension.
    int blocks = 0;
    for (int length = gif.byte(); length > 0; length = gif.byte()) {
        ++blocks;
        for (int i = 0; i < length; ++i)
            gif.byte();
    }
    EXPECT_GT(blocks, 0);
    EXPECT_EQ(gif.byte(), 0x3B) << "at byte " << gif.at() - 1;
    EXPECT_TRUE(gif.atEnd());
}

QImage decodedBanner() {
    QImageReader reader(kBanner);
    EXPECT_EQ(reader.format(), "gif");
    EXPECT_EQ(reader.imageCount(), 1);
    return reader.read();
}

TEST(AboutBanner, DecodedPixelsAreTheLetteringOnWhite) {
    const QImage image = decodedBanner();
    ASSERT_EQ(image.size(), QSize(300, 100));

    // The white field and the ramp short of its white end; the transparent
    // index is used by no pixel, so all of them are opaque.
    QSet<QRgb> allowed = {qRgb(255, 255, 255)};
    for (int i = 0; i < 16; ++i)
        allowed.insert(qRgb(255, kRampLevels[i], kRampLevels[i]));

    QRect lettering;
    QSet<QRgb> shades;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            ASSERT_EQ(qAlpha(pixel), 255) << "at " << x << "," << y;
            const QRgb colour = qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel));
            ASSERT_TRUE(allowed.contains(colour)) << "at " << x << "," << y;
            if (colour != qRgb(255, 255, 255)) {
                lettering |= QRect(x, y, 1, 1);
                shades.insert(colour);
            }
        }
    }
    EXPECT_EQ(lettering, QRect(QPoint(14, 40), QPoint(285, 56)));
    // Solid strokes in pure red, and edges softened with the ramp between.
    EXPECT_TRUE(shades.contains(qRgb(255, 0, 0)));
    EXPECT_GT(shades.size(), 8);
}

} // namespace

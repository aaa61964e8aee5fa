// Writes the about window's banner: a 300 x 100 GIF89a of one frame, a white
// field with one line of red lettering, anti-aliased with a ramp of reds.
//
//   make_banner OUTPUT.gif
//
// The lettering is drawn from the outlines of "Liberation Sans" (Arial's
// metrics), so the picture comes out the same wherever that font is
// installed; the tool refuses to substitute another one.

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 100;
// Codes start one bit wider than the 32-entry palette needs.
constexpr int kMinCodeSize = 5;
constexpr int kPaletteSize = 1 << kMinCodeSize;
constexpr int kBlack = 0;
constexpr int kWhite = 1;
// Palette entries kRampFirst + i, i = 0..kRampSteps, run from pure red to
// white; the lettering's shades use all but the white end.
constexpr int kRampFirst = 2;
constexpr int kRampSteps = 16;
// The ramp's white end: named transparent, so no pixel may use it and the
// picture is drawn opaque.
constexpr int kTransparentIndex = kRampFirst + kRampSteps;
// The lettering's ink fills exactly these pixels: 14 clear columns either
// side, 40 clear rows above and 43 below.
const QRect kLetteringBox(QPoint(14, 40), QPoint(285, 56));
const QStringList kWords = {"the", "internet", "->", "your", "computer"};
const QString kFontFamily = QStringLiteral("Liberation Sans");
// The LZW code table of GIF holds 4096 codes; like most encoders we start
// afresh one code short of that, which every decoder follows.
constexpr int kLastCodeBeforeClear = 4095;
constexpr int kMaxCodeBits = 12;
constexpr int kMaxSubBlock = 255;

[[noreturn]] void fail(const char* message) {
    std::fprintf(stderr, "make_banner: %s\n", message);
    std::exit(1);
}

// Green and blue of ramp step i: 255 * i / 16, halves rounded up.
int rampLevel(int i) {
    return (2 * 255 * i + kRampSteps) / (2 * kRampSteps);
}

std::array<QRgb, kPaletteSize> palette() {
    std::array<QRgb, kPaletteSize> colours;
    colours.fill(qRgb(0, 0, 0));
    colours[kBlack] = qRgb(0, 0, 0);
    colours[kWhite] = qRgb(255, 255, 255);
    for (int i = 0; i <= kRampSteps; ++i)
        colours[kRampFirst + i] = qRgb(255, rampLevel(i), rampLevel(i));
    return colours;
}

// The words' outlines laid on one baseline and scaled so that their ink
// fills `box` exactly: the tallest ascender meets its top, the deepest
// descender its bottom, and the words share out the remaining width as
// equal (wide) gaps.
QPainterPath lettering(const QRectF& box) {
    QFont font(kFontFamily);
    // Large outlines carry no hinting, so the shapes scale cleanly.
    font.setPixelSize(1000);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (QFontInfo(font).family() != kFontFamily)
        fail("the font \"Liberation Sans\" is not installed");

    std::vector<QPainterPath> words;
    qreal top = 0;
    qreal bottom = 0;
    qreal inkWidth = 0;
    for (const QString& word : kWords) {
        QPainterPath path;
        path.addText(0, 0, font, word);
        const QRectF bounds = path.boundingRect();
        top = std::min(top, bounds.top());
        bottom = std::max(bottom, bounds.bottom());
        inkWidth += bounds.width();
        words.push_back(path);
    }
    const qreal scale = box.height() / (bottom - top);
    const qreal gap = (box.width() - inkWidth * scale) / qreal(words.size() - 1);
    if (gap <= 0)
        fail("the words do not fit the lettering box");

    QPainterPath line;
    qreal x = box.left();
    for (const QPainterPath& word : words) {
        const QRectF bounds = word.boundingRect();
        QTransform place;
        place.translate(x, box.top());
        place.scale(scale, scale);
        place.translate(-bounds.left(), -top);
        line.addPath(place.map(word));
        x += bounds.width() * scale + gap;
    }
    return line;
}

// Draws the lettering red on white and takes each pixel's share of red to
// the nearest ramp step; a pixel with no step of red is the white field.
std::vector<std::uint8_t> render(const QPainterPath& path) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, Qt::black);
    }
    std::vector<std::uint8_t> pixels;
    pixels.reserve(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int ink = 255 - qGray(image.pixel(x, y));
            const int red = (2 * kRampSteps * ink + 255) / (2 * 255);
            pixels.push_back(red == 0 ? kWhite : kTransparentIndex - red);
        }
    }
    return pixels;
}

QRect inkBounds(const std::vector<std::uint8_t>& pixels) {
    QRect bounds;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (pixels[y * kWidth + x] != kWhite)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Edges that end in a point or a curve leave their outermost pixel column
// or row with too little ink to show, so each side of the drawing box is
// nudged until the shown ink meets the lettering box exactly.
std::vector<std::uint8_t> fittedLettering() {
    constexpr qreal kStep = 1.0 / 64;
    constexpr int kAttempts = 200;
    qreal left = kLetteringBox.left();
    qreal top = kLetteringBox.top();
    qreal right = kLetteringBox.right() + 1;
    qreal bottom = kLetteringBox.bottom() + 1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::vector<std::uint8_t> pixels =
            render(lettering(QRectF(QPointF(left, top), QPointF(right, bottom))));
        const QRect ink = inkBounds(pixels);
        if (ink == kLetteringBox)
            return pixels;
        // `beyond` is how far the shown ink stands outside its edge, negative
        // when it falls short; the side moves the other way by one step.
        auto nudge = [](qreal& side, int beyond, qreal outward) {
            if (beyond != 0)
                side += beyond < 0 ? outward * kStep : -outward * kStep;
        };
        nudge(left, kLetteringBox.left() - ink.left(), -1);
        nudge(top, kLetteringBox.top() - ink.top(), -1);
        nudge(right, ink.right() - kLetteringBox.right(), 1);
        nudge(bottom, ink.bottom() - kLetteringBox.bottom(), 1);
    }
    fail("the lettering does not settle on its box");
}

// Packs variable-width codes least significant bit first, as GIF wants.
class CodeWriter {
  public:
    void put(int code, int width) {
        m_buffer |= std::uint32_t(code) << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            m_bytes.push_back(std::uint8_t(m_buffer));
            m_buffer >>= 8;
            m_bits -= 8;
        }
    }
    std::vector<std::uint8_t> finish() {
        if (m_bits > 0)
            m_bytes.push_back(std::uint8_t(m_buffer));
        return m_bytes;
    }

  private:
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_buffer = 0;
    int m_bits = 0;
};

// GIF's variable-width LZW. The code width grows as soon as the next free
// code no longer fits, judged before that code is assigned: a decoder adds
// its table entries one code later than we do, and so widens at the same
// code.
std::vector<std::uint8_t> lzw(const std::vector<std::uint8_t>& pixels) {
    const int clearCode = 1 << kMinCodeSize;
    const int endCode = clearCode + 1;
    std::map<std::uint32_t, int> table;
    int width = kMinCodeSize + 1;
    int nextCode = endCode + 1;
    CodeWriter out;
    auto put = [&](int code) {
        out.put(code, width);
        if (nextCode >= (1 << width) && width < kMaxCodeBits)
            ++width;
    };

    put(clearCode);
    int prefix = pixels.front();
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const std::uint32_t key = std::uint32_t(prefix) << 8 | pixels[i];
        if (auto found = table.find(key); found != table.end()) {
            prefix = found->second;
            continue;
        }
        put(prefix);
        prefix = pixels[i];
        if (nextCode >= kLastCodeBeforeClear) {
            put(clearCode);
            table.clear();
            width = kMinCodeSize + 1;
            nextCode = endCode + 1;
        } else {
            table.emplace(key, nextCode++);
        }
    }
    put(prefix);
    put(endCode);
    return out.finish();
}

class ByteWriter {
  public:
    void byte(int value) { m_bytes.push_back(std::uint8_t(value)); }
    void word(int value) {
        byte(value & 0xFF);
        byte(value >> 8);
    }
    void text(const char* s) {
        while (*s)
            byte(*s++);
    }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

  private:
    std::vector<std::uint8_t> m_bytes;
};

std::vector<std::uint8_t> gif(const std::vector<std::uint8_t>& pixels) {
    // Colour resolution is stored less one, as is the table size exponent.
    constexpr int kColourResolution = kMinCodeSize;
    constexpr int kGlobalTable = 0x80;
    constexpr int kScreenFlags = kGlobalTable | (kColourResolution - 1) << 4 | (kMinCodeSize - 1);
    constexpr int kTransparent = 0x01;

    ByteWriter out;
    out.text("GIF89a");
    // Logical screen: size, flags, background index, no aspect ratio.
    out.word(kWidth);
    out.word(kHeight);
    out.byte(kScreenFlags);
    out.byte(kBlack);
    out.byte(0);
    for (const QRgb colour : palette()) {
        out.byte(qRed(colour));
        out.byte(qGreen(colour));
        out.byte(qBlue(colour));
    }
    // Graphic control: no disposal, no delay, the unused white transparent.
    out.byte(0x21);
    out.byte(0xF9);
    out.byte(4);
    out.byte(kTransparent);
    out.word(0);
    out.byte(kTransparentIndex);
    out.byte(0);
    // The one image: the whole screen, no local palette, not interlaced.
    out.byte(0x2C);
    out.word(0);
    out.word(0);
    out.word(kWidth);
    out.word(kHeight);
    out.byte(0);
    out.byte(kMinCodeSize);
    const std::vector<std::uint8_t> codes = lzw(pixels);
    for (std::size_t at = 0; at < codes.size(); at += kMaxSubBlock) {
        const std::size_t length = std::min<std::size_t>(kMaxSubBlock, codes.size() - at);
        out.byte(int(length));
        for (std::size_t i = 0; i < length; ++i)
            out.byte(codes[at + i]);
    }
    out.byte(0);
    out.byte(0x3B);
    return out.bytes();
}

} // namespace

int main(int argc, char** argv) {
    // Fonts need a GUI application, not a display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    if (argc != 2)
        fail("usage: make_banner OUTPUT.gif");

    const std::vector<std::uint8_t> bytes = gif(fittedLettering());
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    file.close();
    if (!file)
        fail("cannot write the output file");
    std::printf("%s: %zu bytes\n", argv[1], bytes.size());
    return 0;
}

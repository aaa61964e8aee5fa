/*
 * Draws the icon pixel by pixel, from no picture file, and wraps it as a QIcon.
 */
#include "application/appicon.h"

#include <cstdlib>

namespace {
constexpr int kSide = 32;
constexpr int kEdgeBand = 8;
// Half the width of the diagonal band, measured across the rows.
constexpr int kDiagonalHalfWidth = 3;
} // namespace

QImage applicationIconImage() {
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    // A new QImage starts with uninitialised pixels.
    image.fill(Qt::transparent);
    const QRgb red = qRgb(255, 0, 0);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const bool bottom = y >= kSide - kEdgeBand;
            const bool right = x >= kSide - kEdgeBand;
            // Seven pixels per row, clipped at the edges: at y = 10, x runs from 7 to 13.
            const bool diagonal = std::abs(x - y) <= kDiagonalHalfWidth;
            if (bottom || right || diagonal)
                image.setPixel(x, y, red);
        }
    }
    return image;
}

QIcon applicationIcon() {
    // QPixmap needs the application object to exist first.
    return QIcon(QPixmap::fromImage(applicationIconImage()));
}

// Writes the application's icon for the desktop's icon theme in the sizes a
// desktop asks for, from the same drawing the program sets on its windows.
//   make_icon DIRECTORY SIZE...   writes DIRECTORY/<SIZE>x<SIZE>/apps/quarrow.png

#include "application/appicon.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

// The drawing is pixel art: whole multiples of its side repeat its pixels,
// so its edges stay sharp; other sides are resampled.
QImage iconOfSide(int side) {
    const QImage drawing = applicationIconImage();
    const auto mode =
        side % drawing.width() == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
    return drawing.scaled(side, side, Qt::IgnoreAspectRatio, mode);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icon DIRECTORY SIZE...\n");
        return 2;
    }
    const QString directory = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int side = std::atoi(argv[i]);
        if (side <= 0) {
            std::fprintf(stderr, "make_icon: %s is no size\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(directory).arg(side);
        const QString file = folder + QStringLiteral("/quarrow.png");
        if (!QDir().mkpath(folder) || !iconOfSide(side).save(file, "PNG")) {
            std::fprintf(stderr, "make_icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}

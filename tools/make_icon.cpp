// Writes the application's icon as a PNG for the desktop's icon theme, from
// the same drawing the program sets on its windows.
//   make_icon resources/quarrow.png

#include "application/appicon.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.png\n");
        return 2;
    }
    if (!ApplicationIconImage().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

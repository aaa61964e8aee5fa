// The program's entry: start-up, the message loop, shutdown.

#include "application/startup.h"
#include "platform/application.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Without a display Qt would abort with a long message; say it plainly.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "quarrow: no display found (DISPLAY is not set); "
                             "run it on a desktop, or as: xvfb-run -a build/quarrow\n");
        return 1;
    }
    // Under a file size limit (ulimit -f) a write past it would end the
    // process with SIGXFSZ; ignored, the write fails with EFBIG and the save
    // reports it like any other write error, keeping the file that was there.
    std::signal(SIGXFSZ, SIG_IGN);
    TApplication application(argc, argv);
    StartUp(application);
    application.Run();
    return 0;
}

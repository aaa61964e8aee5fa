// The program's entry: start-up, the message loop, shutdown.

#include "application/startup.h"
#include "downloading/endingsignals.h"
#include "platform/application.h"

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
    // From the start, before any thread or file: a signal that would end the
    // program removes a body's hidden name first, and a file size limit
    // fails a write instead of ending it.
    prepareForEndingSignals();
    TApplication application(argc, argv);
    startUp(application);
    application.Run();
    return 0;
}

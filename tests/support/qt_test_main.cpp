// Main of every Qt test: one application object for the whole process, on
// Qt's offscreen platform unless a display was chosen.

#include "platform/application.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Without XDG_RUNTIME_DIR Qt makes /tmp/runtime-$USER, which outlives
    // the test: a directory of the test's own instead (mkdtemp makes it
    // private, as Qt wants).
    const TemporaryDirectory runtime;
    if (!std::getenv("XDG_RUNTIME_DIR"))
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

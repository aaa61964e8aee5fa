#!/usr/bin/env bash
# Runs a test program on Qt's X11 platform on an Xvfb of its own, with an
# accessibility bus of its own that Qt tells its changes on. Skipped (77),
# with the reason, where that bus cannot start.
#   on_a11y_bus.sh TEST_BINARY [ARGUMENTS...]
set -uo pipefail

quarrow=
shots=
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/../e2e/a11y_bus.sh"
require Xvfb openbox xdotool dbus-daemon
start_x
unset WAYLAND_DISPLAY
start_a11y_bus || { echo "SKIPPED: no accessibility bus"; exit 77; }
QT_QPA_PLATFORM=xcb "$@"
exit $?

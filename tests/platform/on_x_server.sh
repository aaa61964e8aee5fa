#!/usr/bin/env bash
# Runs a test program on Qt's X11 platform on an Xvfb of its own with a
# window manager, where windows really become active and modal.
#   on_x_server.sh TEST_BINARY [ARGUMENTS...]
set -uo pipefail

quarrow=
shots=
source "$(dirname "$0")/../e2e/lib.sh"
require Xvfb openbox xdotool
start_x
unset WAYLAND_DISPLAY
QT_QPA_PLATFORM=xcb "$@"
exit $?

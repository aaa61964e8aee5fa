#!/usr/bin/env bash
# What a screen reader reads of every window, on the road a blind user takes:
# the program on its own Xvfb with openbox, at-spi2-core's accessibility bus
# on a session bus of the test's own, the tree read over AT-SPI by
# a11y_reader.py (its tables say what each window must read as). The
# address window, the progress window while a body arrives and once it has,
# the about window and its link; the finished panel told once as it comes;
# the bar's value told at a pace; Tab round every window; the tray icon's
# tooltip in an X notification area and at a StatusNotifier host. Skipped,
# with the reason, where the accessibility bus cannot start.
#   a11y_test.sh QUARROW_BINARY
set -uo pipefail

quarrow=$(realpath "$1")
shots=
here=$(dirname "$(realpath "$0")")
source "$here/lib.sh"
require Xvfb openbox xdotool xclip xwininfo trayer dbus-daemon cmp
[ -x /usr/libexec/at-spi-bus-launcher ] && [ -x /usr/libexec/at-spi2-registryd ] ||
    { echo "missing at-spi2-core: run ./build.sh test to install it"; exit 1; }
bounded 30 /usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
    { echo "missing python3-pyatspi: run ./build.sh test to install it"; exit 1; }

export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
source "$here/a11y_bus.sh"
reader() { bounded 60 /usr/bin/python3 "$here/a11y_reader.py" "$@"; }

# The desktop's opener records what it was asked to open.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<STUB
#!/bin/sh
printf '%s\n' "\$@" >>"$work/opened"
STUB
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

start_x

start_a11y_bus || { echo "SKIPPED: no accessibility bus to read the program over"; exit 77; }

# A server that holds the body in the middle until the test has read the
# window while it arrives.
head -c 4000000 /dev/urandom >"$work/file.bin"
bounded 150 /usr/bin/python3 "$here/a11y_reader.py" serve "$work/file.bin" "$work/port" "$work/gate" \
    >"$work/server.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/port" || { echo "the test's server did not start"; exit 1; }
base="http://127.0.0.1:$(cat "$work/port")"

# --- 1. one download read from start to end, with a notification area ----
start_tray
run="$(realpath "$work")/run"
mkdir -p "$run/sub"
address="$base/file.bin"
start_quarrow "$run" "$address"
wait_window form1 15 '^Quarrow beta by Tillane$'
check "the address window comes up and settles" wait_settled "$form1"
check "the program is on the accessibility bus" reader wait-app
check "the address window reads its controls by the lines that stand for them" \
    reader rows address address="$address"
bounded_x 10 xdotool windowactivate --sync "$form1" >/dev/null 2>&1
check "Tab goes round the address window: address, OK, list, About, drive, Close" \
    reader walk address

# A directory chosen from the keyboard: below the open one, Space enters it.
reader tab-to list "Then select the path.*" && bounded_x 10 xdotool key Down space
check "Space enters the directory highlighted in the list" \
    wait_for 5 cwd_is "$run/sub"

# About from the keyboard: Tab to it, Space.
reader tab-to "push button" About && bounded_x 10 xdotool key space
check "About opens from the keyboard" wait_window about 10 '^Quarrow beta release$'
check "the about window reads its banner's words and its link" reader rows about
check "the link is pressed by a screen reader as a click presses it" reader link
check "and opens the maker's site" wait_for 5 grep -qx 'http://[^ /]*/' "$work/opened"
bounded_x 10 xdotool windowactivate --sync "$about" >/dev/null 2>&1
bounded_x 10 xdotool key alt+F4
check "Alt+F4 hides the about window" \
    wait_for 5 unmapped "$about"

# Told once as it happens: listening from before OK.
reader listen "$work/heard" 90 &
listener=$!
pids+=($listener)
bounded_x 10 xdotool windowactivate --sync "$form1" >/dev/null 2>&1
# The listener is heard once the program tells it a focus.
for _ in $(seq 20); do
    grep -q ready "$work/heard" 2>/dev/null && break
    bounded_x 10 xdotool key Tab
    wait_caught_up
    wait_for 1 grep -q ready "$work/heard"
done
check "the listener is registered with the program" grep -q ready "$work/heard"
enter_address_and_press_enter
check "the progress window shows the body arriving" wait_window progress 15 '^\[[0-9]+%\]'
check "while the body arrives: the lines name the values, the bar is named and described" \
    reader rows arriving address="$address" to="$run/sub/file.bin"
bounded_x 10 xdotool windowactivate --sync "$progress" >/dev/null 2>&1
check "Tab goes round Cancel and Minimize while the body arrives" reader walk arriving
wait_for 10 tray_icon
icon=$(tray_icon)
# A hover: two moves over the icon, the second once the program has taken
# the first in.
bounded_x 10 xdotool mousemove --window "$icon" 8 8
wait_caught_up
bounded_x 10 xdotool mousemove --window "$icon" 9 9
check "the tray icon's tooltip tells the progress caption (X notification area)" reader tooltip
bounded_x 10 xdotool mousemove --window "$progress" 150 50

touch "$work/gate"
check "the body arrives and the window finishes" \
    wait_for 60 window_named '^\[100%\] 3906kB of 3906kB$'
check "into the directory chosen from the keyboard" cmp -s "$work/file.bin" "$run/sub/file.bin"
bounded 30 tail --pid="$listener" -f /dev/null
check "the finished panel is told once: Download has finished" \
    test "$(grep -c '^announce .* Download has finished$' "$work/heard")" = 1
check "nothing else was announced" test "$(grep -c '^announce' "$work/heard")" = 1
# The bar's value as heard: at most one new value a second (with the first
# and the full one told at once), moving, and full at the end.
heard_values() {
    awk -v ready="$(awk '/^ready/ { print $2; exit }' "$work/heard")" '
        /^announce/ { end = $2 }
        /^value/ && $3 != last { changes++; last = $3; max = $4;
                                 if ($3 > 0 && $3 < $4) between++ }
        END { seconds = end - ready
              printf "%d values in %.1f s, %d between, last %s of %s\n", changes, seconds, between, last, max
              exit !(changes <= seconds + 3 && between >= 1 && last == max && max > 0) }' \
        "$work/heard"
}
check "the bar's value is told at a pace a screen reader can follow, and ends full" heard_values
check "once finished: the panel in view, Cancel disabled, the bar full" \
    reader rows finished address="$address" to="$run/sub"
bounded_x 10 xdotool windowactivate --sync "$progress" >/dev/null 2>&1
check "Tab goes round the finished panel's buttons and Minimize" reader walk finished
# The panel's Close from the keyboard: Tab until it has the focus, Space.
reader tab-to "push button" Close && bounded_x 10 xdotool key space
stop_within 10
check "the panel's Close, reached by Tab, ends the program with status 0" test "$status" = 0
stop_tray

# --- 2. the tray icon at a StatusNotifier host -----------------------------
rm "$work/gate"
reader statusnotifier "$work/notifier" 60 &
notifier=$!
pids+=($notifier)
wait_for 10 grep -q ready "$work/notifier"
run2="$work/run2"
mkdir -p "$run2"
start_quarrow "$run2" "$address"
wait_for 15 window_named '^Quarrow beta by Tillane$'
enter_address_and_press_enter
bounded 40 tail --pid="$notifier" -f /dev/null
wait "$notifier"
notified=$?
check "the tray item's tooltip tells the progress caption (StatusNotifier host)" test "$notified" = 0
cat "$work/notifier"
kill "$qpid" 2>/dev/null
stop_within 5

finish

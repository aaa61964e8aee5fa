#!/usr/bin/env bash
# The program on Qt's Wayland platform under a real compositor: weston's X11
# backend inside an Xvfb of the test's own gives a seat with a keyboard and a
# pointer, wl-copy puts the address on the clipboard, xdotool on that Xvfb
# types, and weston-screenshooter shows what is on the screen. The address
# is pasted at the window's first activation, Enter saves the file
# byte-exact, Minimize without a notification area goes and comes back, a
# failure shows the failure box over its window, and a large body from a
# server that holds each connection back comes over several at once.
#   wayland_test.sh QUARROW_BINARY [SCREENSHOT_DIR]
set -uo pipefail

quarrow=$(realpath "$1")
shots=${2:-}
source "$(dirname "$0")/lib.sh"
require Xvfb weston weston-screenshooter wl-copy xdotool nginx cmp convert

# The screen of weston's output, in pixels, and the face colour of Qt's
# windows there: a screen with many such pixels shows a window.
readonly kScreenWidth=1000 kScreenHeight=740
readonly kFace='srgb(239,239,239)'
readonly kWindowPixels=20000

# start_weston: an Xvfb without a window manager, weston in it; exports
# WAYLAND_DISPLAY for the clients (XDG_RUNTIME_DIR is the test's own), DISPLAY for xdotool.
start_weston() {
    start_xvfb
    export WAYLAND_DISPLAY=quarrow-test
    weston --backend=x11-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 \
        --width=$kScreenWidth --height=$kScreenHeight --debug --use-pixman \
        >"$work/weston.log" 2>&1 &
    weston_pid=$!
    pids+=($weston_pid)
    wait_for 10 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || { echo "weston did not start"; exit 1; }
    # The desktop shell's panel is drawn once the shell client is up.
    wait_for 10 screenshot ready
    # Keys go to the window under the pointer: weston's output.
    xdotool mousemove $((kScreenWidth / 2)) $((kScreenHeight - 20))
}

# screenshot NAME: the compositor's screen into $work/NAME.png.
screenshot() {
    mkdir -p "$work/shots"
    rm -f "$work"/shots/wayland-screenshot*.png
    (cd "$work/shots" && bounded 10 weston-screenshooter) >/dev/null 2>&1 || return 1
    mv "$work"/shots/wayland-screenshot*.png "$work/$1.png" 2>/dev/null
}
# face_pixels NAME: how many pixels of the screenshot have the face colour.
face_pixels() {
    convert "$work/$1.png" -fill black +opaque "$kFace" -fill white -opaque "$kFace" \
        -format '%[fx:round(mean*w*h)]' info:
}
window_on_screen() { screenshot on && [ "$(face_pixels on)" -ge $kWindowPixels ]; }
no_window_on_screen() { screenshot off && [ "$(face_pixels off)" -lt $kWindowPixels ]; }
keep_shot() { [ -n "$shots" ] && cp "$work/$1.png" "$shots/$2.png"; return 0; }

# start_wayland_quarrow DIR ADDRESS: the address on the Wayland clipboard,
# the program in DIR on the Wayland platform alone.
start_wayland_quarrow() {
    # wl-copy (wl-clipboard 2.1) keeps the text in a folder of its own,
    # /tmp/wl-copy-buffer-*, whatever TMPDIR says, and removes it only when
    # it ends by itself: a kill leaves the folder behind. weston keeps a copy
    # of every selection, read as soon as it is set: served once, to weston,
    # wl-copy ends at once and leaves nothing, and weston serves the paste.
    printf '%s' "$2" | bounded 120 wl-copy --foreground --paste-once &
    local clipboard=$!
    pids+=($clipboard)
    wait_for 10 gone "$clipboard" || { echo "weston did not take the clipboard from wl-copy"; return 1; }
    qlog="$work/quarrow-$(basename "$1").log"
    (cd "$1" && exec env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DEBUG="${3:-0}" "$quarrow") \
        >"$qlog" 2>&1 &
    qpid=$!
    pids+=($qpid)
}
press() { xdotool key "$@"; }
# settled: as a user waits before acting: the window is on the screen and
# the program has taken in all it was given so far.
settled() {
    mark_program
    wait_for 10 window_on_screen && wait_for 10 caught_up
}
not_in_log() { ! grep -Eq "$2" "$1"; }
# weston's window switcher: it also brings a minimized window back.
switch_window() {
    local mark
    mark=$(thread_sleeps "$weston_pid")
    xdotool keydown super key Tab
    # The switcher is up once weston has taken the keys in.
    wait_for 5 caught_up_since "$weston_pid" "$mark"
    xdotool keyup super
}

start_weston
start_nginx "location ~ ^/slow { limit_rate 200k; } $capped_location"
serve_capped
head -c 2000000 /dev/urandom >"$work/www/slow.bin"

# --- 1. the paste, Minimize without a tray and back, the file -------------
run1="$work/run1"
mkdir -p "$run1"
start_wayland_quarrow "$run1" "$base/slow.bin"
check "the address window comes on the screen" wait_for 15 window_on_screen
check "and settles" settled
keep_shot on wayland-address-window
# The focus is in the address box, which holds the pasted address: Enter
# presses OK.
press Return
check "the progress window comes on the screen" wait_for 10 window_on_screen
check "and settles" settled
# The focus is on Cancel; Tab goes past the disabled panel to Minimize.
press Tab space
check "Minimize takes the window off the screen" wait_for 5 no_window_on_screen
check "the program goes on" kill -0 "$qpid"
switch_window
check "the window switcher brings the progress window back" wait_for 5 window_on_screen
# A second Minimize works only if the program saw the window come back.
check "and it settles" settled
press space
check "after it came back Minimize works again" wait_for 5 no_window_on_screen
switch_window
wait_for 5 window_on_screen
check "the pasted address was downloaded byte-exact" \
    wait_for 30 cmp -s "$work/www/slow.bin" "$run1/slow.bin"
settled
screenshot finished
keep_shot finished wayland-finished-window
log="$work/quarrow-run1.log"
check "no warning about a tray that is not there" not_in_log "$log" 'systemTrayWindowChanged|No such signal'
check "no warning about placing or activating windows" not_in_log "$log" 'does not support'
kill "$qpid" 2>/dev/null
stop_within 5

# --- 2. the failure box over its window -----------------------------------
run2="$work/run2"
mkdir -p "$run2"
start_wayland_quarrow "$run2" "$base/missing.bin" client
wait_for 15 window_on_screen
settled
press Return
log="$work/quarrow-run2.log"
check "a 404 opens a window captioned Quarrow" \
    wait_for 15 grep -q 'set_title("Quarrow")' "$log"
box=$(grep -o 'xdg_toplevel@[0-9]*\.set_title("Quarrow")' "$log" | head -1 | cut -d. -f1)
progress=$(grep -o 'xdg_toplevel@[0-9]*\.set_title("Initializing download' "$log" | tail -1 | cut -d. -f1)
check "the failure box has the progress window as its parent" \
    grep -q "$box\.set_parent($progress)" "$log"
settled
screenshot failure
keep_shot failure wayland-failure-box
check "no file is left" test -z "$(ls -A "$run2")"
# Its one button has the focus: Enter closes it and the program goes on.
press Return
check "Enter closes the failure box" wait_for 5 grep -q "$box\.destroy()" "$log"
check "the program is still running" kill -0 "$qpid"
kill "$qpid" 2>/dev/null
stop_within 5

# --- 3. a server that holds each connection back: the body over several ---
run3="$work/run3"
mkdir -p "$run3"
start_wayland_quarrow "$run3" "$base/capped/capped.bin"
wait_for 15 window_on_screen
settled
press Return
check "the capped file lands byte-exact at its name" \
    wait_for 60 cmp -s "$work/www/capped/capped.bin" "$run3/capped.bin"
kill "$qpid" 2>/dev/null
stop_within 5
# Once nginx has quit, every request it served is in its log.
stop_nginx
check "the body came as one 200 and then 206 parts, over several connections" \
    served_in_parts "$capped_log"

finish

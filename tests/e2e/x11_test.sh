#!/usr/bin/env bash
# The whole road of one download as a user takes it, on a real X server:
# the address on the clipboard, Enter, the progress window growing, the file
# on disk, the failure box, Cancel, and Close; Minimize, the window manager's
# minimize and close, with and without a notification area; a link dragged
# from another window and dropped on the address window; a large body from a
# server that holds each connection back, fetched over several at once.
#   x11_test.sh QUARROW_BINARY [SCREENSHOT_DIR]
set -uo pipefail

quarrow=$(realpath "$1")
shots=${2:-}
source "$(dirname "$0")/lib.sh"
# A window to drag a link from, built beside the program.
drag_source=$(dirname "$quarrow")/link_drag_source
[ -x "$drag_source" ] || { echo "missing $drag_source: build the tests"; exit 1; }
require Xvfb openbox xdotool xclip xwininfo xprop wmctrl trayer nginx cmp
# The X11 platform even where Qt's Wayland platform is installed and a
# Wayland session is around.
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

not() { ! "$@"; }
# withdrawn ID: off the screen and no icon either: hidden into the tray.
withdrawn() { ! viewable "$1" && ! iconic "$1"; }
# restored ID: on the screen and the window manager says so.
restored() { viewable "$1" && xprop -id "$1" WM_STATE | grep -q 'window state: Normal'; }

start_x
start_nginx "location ~ ^/slow { limit_rate 200k; } $capped_location"
serve_capped
head -c 6000000 /dev/urandom >"$work/www/big.bin"
head -c 4000000 /dev/urandom >"$work/www/slow.bin"
head -c 2000000 /dev/urandom >"$work/www/slow-small.bin"
head -c 600000 /dev/urandom >"$work/www/dropped.bin"

# --- 1. a file of several megabytes, byte-exact ----------------------------
run1="$work/run1"
mkdir -p "$run1"
start_quarrow "$run1" "$base/big.bin"
wait_window address 15 '^Quarrow beta by Tillane$'
# Every step below first waits, as a user would, for the window it acts on
# to be on the screen, focused and settled (wait_settled).
check "the address window comes up and settles" wait_settled "$address"
shot "$address" address-window
# About, at 414,0 in the address window, shows the about window; a click on
# its banner hides it again.
xdotool mousemove --window "$address" $((414 + 26)) 11 click 1
check "About shows the about window" wait_window about 10 '^Quarrow beta release$'
check "the about window comes up and settles" wait_settled "$about"
shot "$about" about-window
xdotool mousemove --window "$about" 150 50 click 1
check "a click on the about window's banner hides it" \
    wait_for 5 unmapped "$about"
enter_address_and_press_enter
check "the progress caption is the final one" \
    wait_window progress 30 '^\[100%\] 5859kB of 5859kB$'
wait_for 10 test -f "$run1/big.bin"
check "the file lands byte-exact under the last segment of the address" \
    cmp -s "$work/www/big.bin" "$run1/big.bin"
check "the progress window grew by 58 pixels to 251" \
    wait_for 5 client_height_is "$progress" 251
wait_settled "$progress"
shot "$progress" finished-window
# The finished panel's Close: the panel lies at 8,192 and Close at 320,16 in it.
xdotool mousemove --window "$progress" $((8 + 320 + 20)) $((192 + 16 + 12)) click 1
stop_within 10
check "the panel's Close ends the process with status 0" test "$status" = 0

# --- 2. a 404 gives the failure box and no file ----------------------------
run2="$work/run2"
mkdir -p "$run2"
start_quarrow "$run2" "$base/missing.bin"
wait_for 15 window_named '^Quarrow beta by Tillane$'
enter_address_and_press_enter
check "a 404 shows the failure box captioned Quarrow" wait_window box 15 '^Quarrow$'
check "a 404 leaves no file" test -z "$(ls -A "$run2")"
wait_window progress 5 '^Initializing download'
# transient_for ID OWNER: the window manager keeps ID over OWNER.
transient_for() {
    [ -n "$2" ] && xprop -id "$1" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$2")"
}
check "the failure box belongs to the progress window" transient_for "$box" "$progress"
kill "$qpid" 2>/dev/null
stop_within 5

# --- 3. an existing file survives a cancelled download ---------------------
run3="$work/run3"
mkdir -p "$run3"
echo "the user's own file" >"$run3/slow.bin"
cp "$run3/slow.bin" "$work/original"
start_quarrow "$run3" "$base/slow.bin"
wait_for 15 window_named '^Quarrow beta by Tillane$'
enter_address_and_press_enter
wait_window progress 15 '^\[[0-9]+%\]'
wait_settled "$progress"
shot "$progress" progress-window
# Cancel lies at 312,160 in the progress window.
xdotool mousemove --window "$progress" $((312 + 30)) $((160 + 12)) click 1
stop_within 10
check "Cancel ends the process with status 0" test "$status" = 0
check "the existing file is byte-identical after the cancel" cmp -s "$work/original" "$run3/slow.bin"
check "no temporary file is left behind" test "$(ls -A "$run3")" = slow.bin

# --- 4. a file size limit below the body: a failure, not a killed process --
run4="$work/run4"
mkdir -p "$run4"
echo "the user's own file" >"$run4/big.bin"
start_quarrow "$run4" "$base/big.bin" 1024
wait_for 15 window_named '^Quarrow beta by Tillane$'
enter_address_and_press_enter
check "a write past the file size limit shows the failure box" wait_for 30 window_named '^Quarrow$'
check "the program is still running under the failure box" kill -0 "$qpid"
check "the existing file is byte-identical after the failed save" cmp -s "$work/original" "$run4/big.bin"
check "no temporary file is left behind the failed save" test "$(ls -A "$run4")" = big.bin
kill "$qpid" 2>/dev/null
stop_within 5

# --- 5. the window manager's close of the address window ends the program -
run5="$work/run5"
mkdir -p "$run5"
start_quarrow "$run5" "$base/big.bin"
wait_window address 15 '^Quarrow beta by Tillane$'
wait_settled "$address"
wmctrl -i -c "$address"
stop_within 10
check "the window manager's close of the address window ends the process with status 0" \
    test "$status" = 0
check "nothing was downloaded" test -z "$(ls -A "$run5")"

# --- 6. no notification area: Minimize goes to the taskbar ----------------
run6="$work/run6"
mkdir -p "$run6"
# Copied with a line break, as from a terminal: pasted up to it.
start_quarrow "$run6" "$base/slow-small.bin"$'\n'
wait_for 15 window_named '^Quarrow beta by Tillane$'
enter_address_and_press_enter
wait_window progress 15 '^\[[0-9]+%\]'
wait_settled "$progress"
# Minimize lies at 8,160 in the progress window.
xdotool mousemove --window "$progress" $((8 + 30)) $((160 + 12)) click 1
check "without a notification area Minimize makes the window an icon in the taskbar" \
    wait_for 5 iconic "$progress"
check "it stays in the window manager's list, as a taskbar shows it" managed "$progress"
check "no tray icon is made without a notification area" not tray_icon
wmctrl -i -a "$progress"
check "brought back from the taskbar, the window is on the screen" wait_for 5 restored "$progress"
# As a user would, once the window is back, has the focus and has settled:
# on a busy machine the program may still be taking the restore in.
wait_settled "$progress"
xdotool windowminimize "$progress"
check "the window manager's minimize makes it an icon too" wait_for 5 iconic "$progress"
wmctrl -i -a "$progress"
wait_settled "$progress"
# A second Minimize works only if the application knows it was restored.
xdotool mousemove --window "$progress" $((8 + 30)) $((160 + 12)) click 1
check "after a restore from the taskbar Minimize works again" wait_for 5 iconic "$progress"
wmctrl -i -a "$progress"
check "the download went on and finished: the window grew to 251" \
    wait_for 30 client_height_is "$progress" 251
check "the file is byte-exact" cmp -s "$work/www/slow-small.bin" "$run6/slow-small.bin"
wait_settled "$progress"
xdotool mousemove --window "$progress" $((8 + 320 + 20)) $((192 + 16 + 12)) click 1
stop_within 10
check "the panel's Close ends it with status 0" test "$status" = 0
check "no warning about a missing tray" not grep -qi tray "$work/quarrow-run6.log"

# --- 7. with a notification area: Minimize hides into the tray ------------
start_tray
run7="$work/run7"
mkdir -p "$run7"
start_quarrow "$run7" "$base/slow.bin"
wait_window address 15 '^Quarrow beta by Tillane$'
enter_address_and_press_enter
wait_window progress 15 '^\[[0-9]+%\]'
wait_settled "$progress"
xdotool mousemove --window "$progress" $((8 + 30)) $((160 + 12)) click 1
check "Minimize takes the progress window off the screen" \
    wait_for 5 withdrawn "$progress"
check "the tray icon is in the notification area" wait_for 5 tray_icon
icon=$(tray_icon)

wait_caught_up
xdotool mousemove --window "$icon" 8 8 mousedown 1
# Nothing is to happen: the check comes once the program has taken the
# press in.
wait_caught_up
check "a press on the tray icon alone restores nothing" not viewable "$progress"
xdotool mouseup 1
check "the release over the icon restores the progress window" wait_for 5 restored "$progress"
check "the address window stays hidden" not viewable "$address"
# As a user would, once the window is back and settled.
wait_settled "$progress"
xdotool windowminimize "$progress"
check "the window manager's minimize hides into the tray as Minimize does" \
    wait_for 5 withdrawn "$progress"
wait_for 5 tray_icon
icon=$(tray_icon)
wait_caught_up
xdotool mousemove --window "$icon" 8 8 click 1
check "the tray click brings it back" wait_for 5 restored "$progress"
wait_settled "$progress"
xdotool mousemove --window "$progress" $((8 + 30)) $((160 + 12)) click 1
wait_for 5 withdrawn "$progress"
stop_tray
check "a notification area that goes away leaves the window in the taskbar" \
    wait_for 5 iconic "$progress"
wmctrl -i -a "$progress"
check "and from there it comes back" wait_for 5 restored "$progress"
wait_settled "$progress"
# Cancel lies at 312,160 in the progress window.
xdotool mousemove --window "$progress" $((312 + 30)) $((160 + 12)) click 1
stop_within 10
check "Cancel ends it with status 0" test "$status" = 0

# --- 8. a link dragged from another window and dropped: a real drag (XDND)
# from a window of another program, the pointer moved by xdotool as a hand
# moves it, onto the address window's directory list.
run8="$work/run8"
mkdir -p "$run8"
# The clipboard's address is not the one downloaded: the dropped link replaces it.
start_quarrow "$run8" "$base/missing.bin"
wait_window address 15 '^Quarrow beta by Tillane$'
"$drag_source" "$base/dropped.bin" >"$work/drag.log" 2>&1 &
drag_pid=$!
pids+=($drag_pid)
source_window() { xdotool search --all --pid "$drag_pid" --name '^link drag source$'; }
source_shown() { viewable "$(source_window)"; }
wait_for 10 source_shown || echo "the drag source did not show: $(cat "$work/drag.log")"
xdotool mousemove --window "$(source_window)" 100 50 mousedown 1
wait_for 5 grep -q dragging "$work/drag.log"
# Over to the directory list, a step at a time as a hand goes, and let go.
for step in 1 2 3 4 5; do
    xdotool mousemove --window "$address" $((40 * step)) $((100 + 20 * step))
    sleep 0.1
done
xdotool mouseup 1
check "the address window takes the dropped link" wait_for 10 grep -q copied "$work/drag.log"
check "the address window has the focus after the drop" wait_for 5 active_is "$address"
# Enter goes to the address box, which holds the dropped link.
xdotool key Return
check "Enter downloads the dropped link, not the clipboard's" \
    wait_for 30 cmp -s "$work/www/dropped.bin" "$run8/dropped.bin"
wait_window progress 10 '^\[100%\]'
xdotool mousemove --window "$progress" $((8 + 320 + 20)) $((192 + 16 + 12)) click 1
stop_within 10
check "the panel's Close ends it with status 0" test "$status" = 0
kill "$drag_pid" 2>/dev/null
wait "$drag_pid" 2>/dev/null

# --- 9. a server that holds each connection back: the body over several ---
run9="$work/run9"
mkdir -p "$run9"
start_quarrow "$run9" "$base/capped/capped.bin"
enter_address_and_press_enter
check "the capped file is downloaded: the caption is the final one" \
    wait_window progress 60 '^\[100%\] 24576kB of 24576kB$'
check "and the finished panel is shown" wait_for 10 client_height_is "$progress" 251
check "the capped file lands byte-exact at its name" \
    wait_for 10 cmp -s "$work/www/capped/capped.bin" "$run9/capped.bin"
wait_settled "$progress"
xdotool mousemove --window "$progress" $((8 + 320 + 20)) $((192 + 16 + 12)) click 1
stop_within 10
check "the panel's Close ends it with status 0" test "$status" = 0
# Once nginx has quit, every request it served is in its log.
stop_nginx
check "the body came as one 200 and then 206 parts, over several connections" \
    served_in_parts "$capped_log"

finish

#!/usr/bin/env bash
# The finished window as a user meets it, on a real X server: a body of
# unknown length to its final figures with nothing left moving, Open file and
# Open directory through the desktop's opener (a stand-in on PATH records its
# arguments), and Download another file starting a new instance in the
# directory entered in the list, whose name is no UTF-8.
#   finish_test.sh QUARROW_BINARY [SCREENSHOT_DIR]
set -uo pipefail

quarrow=$(realpath "$1")
shots=${2:-}
source "$(dirname "$0")/lib.sh"
require Xvfb openbox xdotool xclip xwininfo nginx cmp import

# Qt would pick Wayland when it can; these checks drive X.
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# The desktop's opener, as the program looks it up: records each call's
# arguments, each ended by a NUL, since names need not be text.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<STUB
#!/bin/sh
printf '%s\0' "\$@" >>"$work/opened"
STUB
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

start_x
# SSI output has no length in advance: nginx sends it in chunks.
start_nginx 'location /unsized/ { ssi on; ssi_types *; }'
mkdir -p "$work/www/unsized"
# Random bytes that hold no SSI command, as SSI would run it.
head -c 300000 /dev/urandom | sed 's/<!--#/<!---/g' >"$work/www/unsized/file.bin"
printf '<!--# set var="nothing" value="" -->' >"$work/www/unsized/empty.bin"

# opened_was EXPECTED...: the opener was called with exactly these
# arguments, one call each, in this order.
opened_was() {
    [ -f "$work/opened" ] && cmp -s "$work/opened" <(printf '%s\0' "$@")
}
# frozen ID: two pictures of the window half a second apart are the same.
frozen() {
    import -window "$1" "rgb:$work/frame1" 2>/dev/null &&
        sleep 0.5 &&
        import -window "$1" "rgb:$work/frame2" 2>/dev/null &&
        cmp -s "$work/frame1" "$work/frame2"
}
# click_panel ID LEFT: a click on the finished panel's button that starts at
# LEFT within the panel (the panel lies at 8,192; its buttons at top 16).
click_panel() {
    xdotool mousemove --window "$1" $((8 + $2 + 20)) $((192 + 16 + 12)) click 1
}

# --- 1. a body in chunks, saved into a directory entered in the list -------
run="$(realpath "$work")/run"
named=$'caf\xe9'  # ISO 8859-1, no UTF-8
mkdir -p "$run/$named"
start_quarrow "$run" "$base/unsized/file.bin"
wait_window address 15 '^Quarrow beta by Tillane$'
check "the address window comes up and settles" wait_settled "$address"
# The list (at 8,96, rows 16 high) shows "/", one row per directory down to
# the open one, then the subdirectories: the only one comes next.
depth=$(tr -cd / <<<"$run" | wc -c)
row_y=$((96 + 2 + (depth + 1) * 16 + 8))
xdotool mousemove --window "$address" 60 "$row_y" click --repeat 2 --delay 100 1
# Entering a directory makes it the program's own.
check "a double-click enters the directory" wait_for 5 cwd_is "$run/$named"
enter_address_and_press_enter
check "a body of unknown length ends with the final figures in the caption" \
    wait_window progress 30 '^\[100%\] 292kB of 292kB$'
check "the body lands in the directory entered, byte-exact" \
    cmp -s "$work/www/unsized/file.bin" "$run/$named/file.bin"
check "the progress window grew to show the finished panel" \
    wait_for 5 client_height_is "$progress" 251
check "the finished window settles" wait_settled "$progress"
check "nothing moves in the finished window: no busy bar, no animation" frozen "$progress"
shot "$progress" finished-unknown-length

# Open file at 224 in the panel, Open directory at 128.
click_panel "$progress" 224
check "Open file opens the target path by its bytes" \
    wait_for 5 opened_was "$run/$named/file.bin"
click_panel "$progress" 128
check "Open directory opens the directory by its bytes" \
    wait_for 5 opened_was "$run/$named/file.bin" "$run/$named"

# Download another file, at 8 in the panel: a new instance, this one ends.
first=$qpid
click_panel "$progress" 8
stop_within 10
check "Download another file ends this instance with status 0" test "$status" = 0
newest() {
    local id
    for id in $(xdotool search --all --name '^Quarrow beta by Tillane$' 2>/dev/null); do
        qpid=$(xdotool getwindowpid "$id" 2>/dev/null) && [ "$qpid" != "$first" ] && return 0
    done
    return 1
}
# The instance the wait found is the one checked.
if check "a new instance shows its address window" wait_for 15 newest; then
    pids+=("$qpid")
    check "the new instance starts in the directory that was entered" cwd_is "$run/$named"
    kill "$qpid" 2>/dev/null
fi

# --- 2. an empty body in chunks --------------------------------------------
empty="$work/empty"
mkdir -p "$empty"
start_quarrow "$empty" "$base/unsized/empty.bin"
wait_for 15 window_named '^Quarrow beta by Tillane$'
enter_address_and_press_enter
check "an empty body ends with the final figures, not the first caption" \
    wait_window progress 30 '^\[100%\] 0kB of 0kB$'
check "the empty body gives an empty file" test -f "$empty/empty.bin" -a ! -s "$empty/empty.bin"
check "the window after an empty body is finished and still" \
    wait_for 5 client_height_is "$progress" 251
wait_settled "$progress"
check "nothing moves after an empty body" frozen "$progress"
kill "$qpid" 2>/dev/null
stop_within 5

finish

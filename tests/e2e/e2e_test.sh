#!/usr/bin/env bash
# The whole road of one download as a user takes it, on a real X server:
# the address on the clipboard, Enter, the progress window growing, the file
# on disk, the failure box, Cancel, and Close.
#   e2e_test.sh QUARROW_BINARY [SCREENSHOT_DIR]
set -uo pipefail

quarrow=$(realpath "$1")
shots=${2:-}
source "$(dirname "$0")/lib.sh"
require Xvfb openbox xdotool xclip xwininfo nginx cmp

start_x
start_nginx 'location = /slow.bin { limit_rate 200k; }'
head -c 6000000 /dev/urandom >"$work/www/big.bin"
head -c 4000000 /dev/urandom >"$work/www/slow.bin"

# --- 1. a file of several megabytes, byte-exact ----------------------------
run1="$work/run1"
mkdir -p "$run1"
start_quarrow "$run1" "$base/big.bin"
wait_for 15 window_named '^Quarrow beta by Tillane$'
address=$(window_named '^Quarrow beta by Tillane$')
shot "$address" address-window
# About, at 414,0 in the address window, shows the about window; a click on
# its banner hides it again.
timeout 5 xdotool mousemove --window "$address" $((414 + 26)) 11 click 1
wait_for 10 window_named '^Quarrow beta release$'
about=$(window_named '^Quarrow beta release$')
sleep 0.5
shot "$about" about-window
timeout 5 xdotool mousemove --window "$about" 150 50 click 1
check "a click on the about window's banner hides it" \
    wait_for 5 bash -c "xwininfo -id $about | grep -q IsUnMapped"
enter_address_and_press_enter
wait_for 30 window_named '^\[100%\] 5859kB of 5859kB$'
progress=$(window_named '^\[100%\] 5859kB of 5859kB$')
check "the progress caption is the final one" test -n "$progress"
wait_for 10 test -f "$run1/big.bin"
check "the file lands byte-exact under the last segment of the address" \
    cmp -s "$work/www/big.bin" "$run1/big.bin"
check "the progress window grew by 58 pixels to 251" \
    wait_for 5 test "$(client_height "$progress")" = 251
shot "$progress" finished-window
# The finished panel's Close: the panel lies at 8,192 and Close at 320,16 in it.
timeout 5 xdotool mousemove --window "$progress" $((8 + 320 + 20)) $((192 + 16 + 12)) click 1
stop_within 10
check "the panel's Close ends the process with status 0" test "$status" = 0

# --- 2. a 404 gives the failure box and no file ----------------------------
run2="$work/run2"
mkdir -p "$run2"
start_quarrow "$run2" "$base/missing.bin"
wait_for 15 window_named '^Quarrow beta by Tillane$'
enter_address_and_press_enter
check "a 404 shows the failure box captioned Quarrow" wait_for 15 window_named '^Quarrow$'
check "a 404 leaves no file" test -z "$(ls -A "$run2")"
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
wait_for 15 window_named '^\[[0-9]+%\]'
progress=$(window_named '^\[[0-9]+%\]')
shot "$progress" progress-window
# Cancel lies at 312,160 in the progress window.
timeout 5 xdotool mousemove --window "$progress" $((312 + 30)) $((160 + 12)) click 1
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

finish

#!/usr/bin/env bash
# The program ended without warning in the middle of a body, on a real X
# server: SIGKILL, SIGTERM, and last the X server itself going away. Each
# time the target directory, on the disk and on tmpfs, is left exactly as it
# was, with a file of the same name in it byte-identical.
#   kill_test.sh QUARROW_BINARY
set -uo pipefail

quarrow=$(realpath "$1")
shots=
source "$(dirname "$0")/lib.sh"
require Xvfb openbox xdotool xclip xwininfo nginx
shm=$(mktemp -d /dev/shm/quarrow-kill-e2e-XXXXXX)
watch_path "$shm"

start_x
# Slow enough that the middle of the body lasts for seconds.
start_nginx 'location = /body.bin { limit_rate 4m; }'
head -c 64000000 /dev/urandom >"$work/www/body.bin"

# What a directory holds: every name with its kind, size, mode and digest.
snapshot() {
    (cd "$1" && find . -mindepth 1 -printf '%p %y %s %m\n' | sort &&
        find . -type f -exec md5sum {} + | sort)
}

# killed_in_the_middle DIRECTORY HOW: a download into DIRECTORY over a file
# of the same name, ended by HOW (a signal name, or X) once the caption
# shows the body arriving.
killed_in_the_middle() {
    local directory=$1 how=$2
    mkdir -p "$directory"
    printf "the user's own file" >"$directory/body.bin"
    local before
    before=$(snapshot "$directory")
    start_quarrow "$directory" "$base/body.bin"
    wait_for 15 window_named '^Quarrow beta by Tillane$'
    enter_address_and_press_enter
    check "$how, $directory: the body is arriving" wait_for 20 window_named '^\[[1-9][0-9]?%\]'
    check "$how, $directory: nothing in the directory has a new name while it arrives" \
        test "$(snapshot "$directory")" = "$before"
    if [ "$how" = X ]; then
        kill "$xvfb_pid"
    else
        kill -s "$how" "$qpid"
    fi
    stop_within 10
    check "$how, $directory: the program ended ($status)" test "$status" != 124
    check "$how, $directory: the directory is exactly as it was" \
        test "$(snapshot "$directory")" = "$before"
}

for how in KILL TERM; do
    killed_in_the_middle "$work/disk-$how" "$how"
    killed_in_the_middle "$shm/$how" "$how"
done
# Last: without its X server no later run could start.
killed_in_the_middle "$work/disk-X" X

finish

#!/usr/bin/env bash
# The whole road of one download as a user takes it, on a real X server:
# the address on the clipboard, Enter, the progress window growing, the file
# on disk, the failure box, Cancel, and Close.
#   e2e_test.sh QUARROW_BINARY [SCREENSHOT_DIR]
set -uo pipefail

quarrow=$(realpath "$1")
shots=${2:-}
for tool in Xvfb openbox xdotool xclip xwininfo nginx cmp; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
        { echo "missing $tool: run ./build.sh test to install it"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    sleep 0.5
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    if [ "${failures:-0}" -gt 0 ]; then
        echo "--- the program's output:"
        cat "$work"/quarrow-*.log 2>/dev/null | tail -20
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
passed=0
check() { # check NAME CONDITION...
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
        passed=$((passed + 1))
    else
        echo "FAILED: $name"
        failures=$((failures + 1))
    fi
}

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

# --- X server and window manager --------------------------------------
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 10 xdotool getactivewindow || sleep 1

# --- HTTP server ---------------------------------------------------------
# nginx's workers run as an unprivileged user: they must reach the files.
chmod 755 "$work"
mkdir -p "$work/www"
head -c 6000000 /dev/urandom >"$work/www/big.bin"
head -c 4000000 /dev/urandom >"$work/www/slow.bin"
port=$((20000 + RANDOM % 20000))
cat >"$work/nginx.conf" <<CONF
daemon on;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
worker_processes 1;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $work/tmp-body;
    proxy_temp_path $work/tmp-proxy;
    fastcgi_temp_path $work/tmp-fastcgi;
    uwsgi_temp_path $work/tmp-uwsgi;
    scgi_temp_path $work/tmp-scgi;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        sendfile on;
        location = /slow.bin { limit_rate 200k; }
    }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" 2>"$work/nginx-start.log" ||
    { echo "nginx did not start:"; cat "$work/nginx-start.log"; exit 1; }
base="http://127.0.0.1:$port"

# --- helpers for one run of the program ----------------------------------
# start_quarrow DIR ADDRESS [FILE_SIZE_LIMIT]: the address on the clipboard,
# the program in DIR (under `ulimit -f FILE_SIZE_LIMIT` when given).
start_quarrow() {
    printf '%s' "$2" | xclip -selection clipboard -loops 1 &
    pids+=($!)
    sleep 0.3
    (cd "$1" && ulimit -f "${3:-unlimited}" && exec "$quarrow") \
        >"$work/quarrow-$(basename "$1").log" 2>&1 &
    qpid=$!
    pids+=($qpid)
}
# window_named PATTERN: the id of the program's window whose name matches;
# fails while there is none.
window_named() {
    local id
    id=$(xdotool search --all --pid "$qpid" --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && echo "$id"
}
client_height() { xwininfo -id "$1" | awk '/Height:/ { print $2 }'; }
# enter_address_and_press_enter: a click in the address window's address box
# (at 8,24, 449 x 21) activates the window and focuses the box; Enter then
# goes, as a user's would, to the focus, and presses OK.
enter_address_and_press_enter() {
    local id
    id=$(window_named '^Quarrow beta by Tillane$') || return 1
    timeout 5 xdotool mousemove --window "$id" 200 34 click 1
    timeout 5 xdotool windowactivate "$id" >/dev/null 2>&1
    wait_for 5 test "$(xdotool getactivewindow 2>/dev/null)" = "$id" || return 1
    timeout 5 xdotool key Return
}
# stop_within SECONDS: waits for the program to end and sets $status to its
# exit status (124 when it had to be killed). Not in a subshell: only this
# shell can reap the program.
stop_within() {
    local deadline=$((SECONDS + $1))
    while kill -0 "$qpid" 2>/dev/null; do
        if [ $SECONDS -ge $deadline ]; then
            kill "$qpid" 2>/dev/null
            wait "$qpid" 2>/dev/null
            status=124
            return
        fi
        sleep 0.1
    done
    wait "$qpid"
    status=$?
}
shot() { [ -n "$shots" ] && timeout 10 import -window "$1" "$shots/$2.png" 2>/dev/null; return 0; }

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

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]

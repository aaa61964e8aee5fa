# Shared by the end-to-end scripts: a real X server with a window manager, a
# real nginx, the program started as a user starts it, and the checks.
# Source it after setting `quarrow` (the binary) and `shots` (a folder for
# screenshots, or empty); it makes `$work` and cleans it up on exit.

# require TOOL...: every tool is on PATH (or in /usr/sbin).
require() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
            { echo "missing $tool: run ./build.sh test to install it"; exit 1; }
    done
}

work=$(mktemp -d)
pids=()
failures=0
passed=0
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

# finish: the closing line and the exit status.
finish() {
    echo "$passed passed, $failures failed"
    [ "$failures" -eq 0 ]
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

# start_xvfb: an Xvfb of our own, without a window manager; exports DISPLAY.
start_xvfb() {
    exec 5>"$work/display"
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for 10 test -s "$work/display" || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=":$(head -1 "$work/display")"
}

# start_x: an Xvfb of our own with openbox on it; exports DISPLAY.
start_x() {
    start_xvfb
    openbox >"$work/openbox.log" 2>&1 &
    pids+=($!)
    wait_for 10 xdotool getactivewindow || sleep 1
}

# start_nginx [SERVER_DIRECTIVES]: nginx on a random loopback port serving
# $work/www; sets $base to its address.
start_nginx() {
    # nginx's workers run as an unprivileged user: they must reach the files.
    chmod 755 "$work"
    mkdir -p "$work/www"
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
        ${1:-}
    }
}
CONF
    nginx -c "$work/nginx.conf" -p "$work" 2>"$work/nginx-start.log" ||
        { echo "nginx did not start:"; cat "$work/nginx-start.log"; exit 1; }
    base="http://127.0.0.1:$port"
}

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

# start_tray: a notification area (trayer) on the display; stop_tray ends it.
start_tray() {
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 \
        --SetDockType true --expand false >"$work/trayer.log" 2>&1 &
    tray_pid=$!
    pids+=($tray_pid)
    # The notification area is there once it owns the tray selection.
    wait_for 10 bash -c 'xwininfo -root -tree | grep -q "(\"panel\" \"trayer\")"'
}
stop_tray() {
    kill "$tray_pid" 2>/dev/null
    wait "$tray_pid" 2>/dev/null
}
# viewable ID: the window is mapped and on the screen.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# iconic ID: the window manager holds the window as an icon (in the taskbar).
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
# managed ID: the window is in the window manager's client list, which is
# what a taskbar shows.
managed() { xprop -root _NET_CLIENT_LIST | tr -c '0-9a-fx\n' ' ' | grep -qiw "$(printf '0x%x' "$1")"; }
# tray_icon: the program's icon in the notification area: a small window of
# the program's class, on the screen, that is no client of the window manager
# (the notification area holds it).
tray_icon() {
    local id
    for id in $(xwininfo -root -tree | awk '/\("quarrow" "Quarrow"\)/ { print $1 }'); do
        viewable "$id" && ! managed "$id" &&
            [ "$(xwininfo -id "$id" | awk '/Width:/ { print $2 }')" -le 64 ] &&
            { echo "$id"; return 0; }
    done
    return 1
}

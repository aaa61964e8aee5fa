# Shared by the end-to-end scripts: a real X server with a window manager, a
# real nginx, the program started as a user starts it, and the checks.
# Source it after setting `quarrow` (the binary) and `shots` (a folder for
# screenshots, or empty); it makes `$work` and cleans it up on exit.
#
# However the script ends, nothing it started outlives it: everything runs
# in the script's own process group, in the foreground (no daemons), and a
# watchdog outside that group and outside the script's process tree ends the
# group and removes $work once the script is gone, also when ctest killed it
# with SIGKILL at its time limit, where no trap runs. Every X tool is bounded
# by a timeout and refuses an empty argument: `xwininfo -id ""` would wait
# for a mouse click for ever.

# A process group of the script's own, led by the script: the same process
# (setsid does not fork here), so whoever waits for it still does.
# The group is read from /proc (procps may be missing), and only once: a
# setsid that failed to make a group must not start the script for ever.
if [ "$(awk '{ sub(/.*\) /, ""); print $3 }' /proc/$$/stat)" != "$$" ] &&
    [ -z "${QUARROW_OWN_GROUP:-}" ]; then
    export QUARROW_OWN_GROUP=1
    exec setsid "$BASH" "$0" "$@"
fi

# require TOOL...: every tool is on PATH (or in /usr/sbin).
require() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
            { echo "missing $tool: run ./build.sh test to install it"; exit 1; }
    done
}

work=$(mktemp -d)
# Qt and the buses keep their sockets here, not in /tmp/runtime-$USER.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
failures=0
passed=0

# The watchdog: polls for the script's end (the same process: its start
# time is part of the test), then ends the script's group, politely and then
# for sure, and removes $work and every path listed in $work/watched. It is
# started in a session of its own from a subshell that ends at once, so that
# neither ctest's kill of the script's process tree nor a signal to the
# group reaches it, and it holds none of the script's output.
start_watchdog() {
    local started
    started=$(awk '{ sub(/.*\) /, ""); print $20 }' /proc/$$/stat)
    # shellcheck disable=SC2016
    (setsid "$BASH" -c '
        script=$1 started=$2 work=$3
        alive() {
            local stat
            stat=$(cat /proc/$script/stat 2>/dev/null) || return 1
            set -- ${stat##*) }
            [ "$1" != Z ] && [ "${20}" = "$started" ]
        }
        while alive; do sleep 0.5; done
        kill -TERM -- "-$script" 2>/dev/null && sleep 1
        kill -KILL -- "-$script" 2>/dev/null
        # An X server killed outright leaves its socket in /tmp: removed
        # unless a server (a later one of that number) listens on it.
        if [ -s "$work/display" ]; then
            socket=/tmp/.X11-unix/X$(head -1 "$work/display")
            ss -xlH | grep -qF " $socket " || rm -f "$socket" "/tmp/.X${socket##*X}-lock"
        fi
        if [ -f "$work/watched" ]; then
            while IFS= read -r path; do rm -rf -- "$path"; done <"$work/watched"
        fi
        rm -rf -- "$work"
    ' watchdog $$ "$started" "$work" </dev/null >/dev/null 2>&1 &)
}
start_watchdog

# watch_path PATH: a scratch path outside $work, removed with it.
watch_path() { printf '%s\n' "$1" >>"$work/watched"; }

cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    sleep 0.5
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    if [ "${failures:-0}" -gt 0 ]; then
        echo "--- the program's output:"
        cat "$work"/quarrow-*.log 2>/dev/null | tail -20
    fi
    if [ -f "$work/watched" ]; then
        while IFS= read -r path; do rm -rf -- "$path"; done <"$work/watched"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# bounded SECONDS COMMAND...: the command, killed when it takes longer. It
# stays in the script's group (--foreground), so the watchdog reaches it.
bounded() { timeout --foreground -k 2 "$@"; }

# The X tools by these names: bounded, and refusing an empty argument (a
# window that was not found) with a message instead of asking for a click.
# bounded_x SECS TOOL ARGS...: the same within SECS seconds.
bounded_x() {
    local seconds=$1 tool=$2 argument
    shift 2
    for argument in "$@"; do
        if [ -z "$argument" ]; then
            echo "$tool refused an empty argument (a window not found?): $tool $*" >&2
            return 2
        fi
    done
    bounded "$seconds" "$tool" "$@"
}
x_tool() { bounded_x 10 "$@"; }
xdotool() { x_tool xdotool "$@"; }
xwininfo() { x_tool xwininfo "$@"; }
xprop() { x_tool xprop "$@"; }
wmctrl() { x_tool wmctrl "$@"; }
import() { x_tool import "$@"; }
convert() { x_tool convert "$@"; }

# seen: what is on the display now and what the program said, for a failure.
seen() {
    [ -n "${DISPLAY:-}" ] || return 0
    echo "--- the named windows on $DISPLAY now:"
    xwininfo -root -tree 2>&1 | grep -E '^ +0x[0-9a-f]+ "' | head -30
    if [ -n "${qlog:-}" ] && [ -f "$qlog" ]; then
        echo "--- the last lines of $(basename "$qlog"):"
        tail -10 "$qlog"
    fi
}

# check NAME CONDITION...: counts and tells the condition's outcome, and
# gives it back.
check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
        passed=$((passed + 1))
    else
        echo "FAILED: $name"
        failures=$((failures + 1))
        seen
        return 1
    fi
}

# finish: the closing line and the exit status.
finish() {
    echo "$passed passed, $failures failed"
    [ "$failures" -eq 0 ]
}

# wait_for SECONDS COMMAND...: polls until the command succeeds. The command
# runs anew at each poll: a "$(...)" among its words would not, so conditions
# that read the display are functions.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

# is_port_open PORT: something accepts on the loopback port.
is_port_open() { bounded 2 "$BASH" -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }

# start_xvfb: an Xvfb of our own, without a window manager; exports DISPLAY.
start_xvfb() {
    exec 5>"$work/display"
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    pids+=($xvfb_pid)
    exec 5>&-
    wait_for 10 test -s "$work/display" || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
    export DISPLAY=":$(head -1 "$work/display")"
}

# wm_running: a window manager has said so on the root window.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# start_x: an Xvfb of our own with openbox on it; exports DISPLAY.
start_x() {
    start_xvfb
    openbox >"$work/openbox.log" 2>&1 &
    pids+=($!)
    wait_for 10 wm_running || { echo "openbox did not start:"; cat "$work/openbox.log"; exit 1; }
}

# start_nginx [SERVER_DIRECTIVES]: nginx on a random loopback port serving
# $work/www; sets $base to its address and $nginx_pid. In the foreground, a
# child of ours. It logs nothing, but a location may log its requests in
# the format `connections`: a line a request, with the serial number of its
# connection, its status, when it ended and how long it took (seconds),
# which `served_in_parts` reads.
start_nginx() {
    # nginx's workers run as an unprivileged user: they must reach the files.
    chmod 755 "$work"
    mkdir -p "$work/www"
    local attempt
    for attempt in 1 2 3; do
        port=$((20000 + RANDOM % 20000))
        cat >"$work/nginx.conf" <<CONF
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
worker_processes 1;
events { worker_connections 64; }
http {
    access_log off;
    log_format connections '\$connection \$status \$msec \$request_time';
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
        nginx -c "$work/nginx.conf" -p "$work" >"$work/nginx-start.log" 2>&1 &
        nginx_pid=$!
        pids+=($nginx_pid)
        if wait_for 10 is_port_open "$port" && kill -0 "$nginx_pid" 2>/dev/null; then
            base="http://127.0.0.1:$port"
            return 0
        fi
        kill "$nginx_pid" 2>/dev/null
        wait "$nginx_pid" 2>/dev/null
    done
    echo "nginx did not start:"
    cat "$work/nginx-start.log" "$work/nginx-error.log" 2>/dev/null
    exit 1
}

# capped_location: a location for start_nginx's directives, /capped/, where
# nginx holds each connection to 4 MiB/s and logs its requests into
# $capped_log; serve_capped puts a body there that one connection takes 6 s
# for: $work/www/capped/capped.bin, 24 MiB.
capped_log="$work/capped.log"
capped_location="location /capped/ { limit_rate 4m; access_log $capped_log connections; }"
serve_capped() {
    mkdir -p "$work/www/capped"
    head -c $((24 * 1024 * 1024)) /dev/urandom >"$work/www/capped/capped.bin"
}

# stop_nginx: nginx ends as it does when asked to quit: once the requests it
# is serving are over (a client that left ends them at nginx's next write),
# and so with all of them in its logs. Killed after 10 s.
stop_nginx() {
    kill -QUIT "$nginx_pid" 2>/dev/null
    wait_for 10 gone "$nginx_pid" || { echo "nginx did not quit"; kill -9 "$nginx_pid" 2>/dev/null; }
    wait "$nginx_pid" 2>/dev/null
}
# gone PID: the process has ended.
gone() { ! kill -0 "$1" 2>/dev/null; }

# served_in_parts LOG: the requests in LOG (in the format `connections`),
# taken in the order they started, are one answered 200 (the body) and then
# only 206 (its parts), over more than one connection. Says what it found.
served_in_parts() {
    local found
    found=$(awk '{ printf "%.3f %s %s\n", $3 - $4, $2, $1 }' "$1" | sort -n | awk '
        !($3 in seen) { seen[$3] = 1; connections++ }
        { statuses = statuses " " $2 }
        NR == 1 && $2 != 200 || NR > 1 && $2 != 206 { wrong = 1 }
        END { print NR " requests over " connections + 0 " connections, by their start:" statuses
              exit wrong || connections < 2 }')
    local outcome=$?
    echo "$found"
    return $outcome
}

# start_quarrow DIR ADDRESS [FILE_SIZE_LIMIT]: the address on the clipboard,
# the program in DIR (under `ulimit -f FILE_SIZE_LIMIT` when given); its
# output goes to $qlog.
start_quarrow() {
    [ -n "$2" ] || { echo "start_quarrow: no address given"; return 1; }
    # Served once; the bound only keeps a clipboard nobody asked for from
    # outliving the test. xclip says when it holds the clipboard, and only
    # then is there something to paste.
    local clipboard_log="$work/xclip-$(basename "$1").log"
    printf '%s' "$2" | bounded 120 xclip -selection clipboard -loops 1 -verbose >"$clipboard_log" 2>&1 &
    pids+=($!)
    wait_for 10 grep -q 'Waiting for one selection request' "$clipboard_log" ||
        { echo "xclip did not take the clipboard:"; cat "$clipboard_log"; return 1; }
    qlog="$work/quarrow-$(basename "$1").log"
    (cd "$1" && ulimit -f "${3:-unlimited}" && exec "$quarrow") >"$qlog" 2>&1 &
    qpid=$!
    pids+=($qpid)
}
# window_named PATTERN: the id of the program's window whose name matches;
# fails while there is none, and says so when there are several. A search
# that a window going away broke (xdotool then dies of an X error) is tried
# again: it is no answer.
window_named() {
    local found attempt
    for attempt in 1 2 3 4 5; do
        if found=$(xdotool search --all --pid "$qpid" --name "$1" 2>"$work/search.err"); then
            if [ "$(wc -l <<<"$found")" -gt 1 ]; then
                echo "several windows named $1:" $found >&2
                return 1
            fi
            echo "$found"
            return 0
        fi
        [ -s "$work/search.err" ] || return 1
    done
    return 1
}
# wait_window VARIABLE SECONDS PATTERN: waits for the program's window named
# by PATTERN and sets VARIABLE to the id it found: the window waited for is
# the one used afterwards. VARIABLE is emptied while none is found.
wait_window() {
    local -n found_window=$1
    local deadline=$((SECONDS + $2)) id
    found_window=
    until id=$(window_named "$3"); do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
    found_window=$id
}
# The main thread of process PID: its state ("S" while it waits for
# messages or for the socket, "R" while it works or waits for a core), and
# how often it has gone to sleep so far.
thread_state() { awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$1/task/$1/stat" 2>/dev/null; }
thread_sleeps() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/task/$1/status" 2>/dev/null; }
# caught_up_since PID MARK: the main thread has gone back to waiting twice
# since it had slept MARK times, and waits now: whatever the X server or the
# compositor had for it at the mark it has taken in, however busy the
# machine.
caught_up_since() {
    local now
    now=$(thread_sleeps "$1") && [ -n "$now" ] && [ -n "$2" ] &&
        [ "$now" -ge $(($2 + 2)) ] && [ "$(thread_state "$1")" = S ]
}
# mark_program, caught_up: the same for the program, from the mark on.
mark_program() { program_mark=$(thread_sleeps "$qpid"); }
caught_up() { caught_up_since "$qpid" "${program_mark:-}"; }
# geometry ID: where the window stands on the screen, and its size.
geometry() {
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left [XY]:|Width:|Height:/ { printf "%s ", $NF }'
}
# normal ID: the window manager holds the window as a normal, shown window.
normal() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; }
# wait_settled ID [SECONDS]: waits as a user waits before acting on a window:
# until it is on the screen as the window manager's normal window, has the
# input focus, stands where it stood at the look before (placed by the
# window manager, centred by the program), and the program has taken in all
# it was given meanwhile. Says which of these never came.
wait_settled() {
    local id=$1 deadline=$((SECONDS + ${2:-15})) before="" now missing
    [ -n "$id" ] || { echo "wait_settled: no window given (a window not found?)"; return 2; }
    mark_program
    while :; do
        missing=""
        viewable "$id" || missing="on the screen"
        [ -z "$missing" ] && ! normal "$id" && missing="a normal window of the window manager"
        [ -z "$missing" ] && ! active_is "$id" && missing="the input focus"
        if [ -z "$missing" ]; then
            now=$(geometry "$id")
            if [ "$now" != "$before" ]; then
                missing="standing still"
                before=$now
                mark_program
            elif ! caught_up; then
                missing="the program caught up"
            else
                return 0
            fi
        else
            before=""
            mark_program
        fi
        if [ $SECONDS -ge $deadline ]; then
            echo "window $id did not settle within ${2:-15} s: not $missing"
            return 1
        fi
        sleep 0.1
    done
}
# wait_caught_up [SECONDS]: waits until the program has taken in what it was
# given so far: after an action whose effect is that nothing happens.
wait_caught_up() {
    mark_program
    wait_for "${1:-10}" caught_up || { echo "the program did not catch up"; return 1; }
}
client_height() { xwininfo -id "$1" | awk '/Height:/ { print $2 }'; }
client_height_is() { test "$(client_height "$1")" = "$2"; }
# active_is ID: the window has the input focus.
active_is() { test "$(xdotool getactivewindow 2>/dev/null)" = "$1"; }
# cwd_is DIRECTORY: the program's working directory.
cwd_is() { test "$(readlink "/proc/$qpid/cwd")" = "$1"; }
# enter_address_and_press_enter: a click in the address window's address box
# (at 8,24, 449 x 21) activates the window and focuses the box; Enter then
# goes, as a user's would, to the focus, and presses OK.
enter_address_and_press_enter() {
    local form1
    wait_window form1 15 '^Quarrow beta by Tillane$' || { echo "no address window"; return 1; }
    wait_settled "$form1" || return 1
    xdotool mousemove --window "$form1" 200 34 click 1
    xdotool windowactivate "$form1" >/dev/null 2>&1
    wait_for 5 active_is "$form1" || { echo "the address window did not become active"; return 1; }
    xdotool key Return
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
shot() { [ -n "$shots" ] && import -window "$1" "$shots/$2.png" 2>/dev/null; return 0; }

# start_tray: a notification area (trayer) on the display; stop_tray ends it.
# Read whole (grep -c, not -q): a grep that leaves early breaks the pipe of
# a long window list, and the scripts' pipefail then fails the pipeline.
tray_up() { xwininfo -root -tree | grep -cF '("panel" "trayer")' >/dev/null; }
start_tray() {
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 \
        --SetDockType true --expand false >"$work/trayer.log" 2>&1 &
    tray_pid=$!
    pids+=($tray_pid)
    # The notification area is there once it owns the tray selection.
    wait_for 10 tray_up || { echo "trayer did not start:"; cat "$work/trayer.log"; }
}
stop_tray() {
    kill "$tray_pid" 2>/dev/null
    wait "$tray_pid" 2>/dev/null
}
# viewable ID: the window is mapped and on the screen.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# unmapped ID: the window is off the screen.
unmapped() { xwininfo -id "$1" 2>/dev/null | grep -q IsUnMapped; }
# iconic ID: the window manager holds the window as an icon (in the taskbar).
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
# managed ID: the window is in the window manager's client list, which is
# what a taskbar shows.
managed() {
    [ -n "$1" ] || return 2
    xprop -root _NET_CLIENT_LIST | tr -c '0-9a-fx\n' ' ' | grep -ciw "$(printf '0x%x' "$1")" >/dev/null
}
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

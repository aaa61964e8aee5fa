#!/usr/bin/env bash
# The real program on the user's road, beside curl, and the table of it.
#
# A desktop of the benchmark's own: Xvfb with openbox and trayer (a window
# manager and a notification area), and for Wayland an Xvfb with weston in
# it, as the end-to-end test runs it. Each run of the program starts
# build/quarrow afresh in the target directory with the address on the
# clipboard; the address window pastes it, Enter is pressed, and the file is
# watched for from outside until it is complete at its name. What a user
# would pick instead downloads into the same directory in turn with it (the
# order rotates every run): curl -o on every road, aria2c -x8 -s8 where a
# server caps each connection; and where none does, the program held to one
# connection (build/quarrow-one-connection), to show that several cost
# nothing there. nginx on loopback serves from /dev/shm, over http and over
# https with a throwaway certificate authority (trusted by the program
# through SSL_CERT_FILE, by curl and aria2 through their options): 512 MiB
# without a limit, and on the capped roads 256 MiB under /capped/ with
# `limit_rate 8m` per connection.
#
# Per road and tool it reports medians of:
#   - wall time, Enter to the file complete at its name (curl, aria2: exec
#     to exit);
#   - CPU seconds in that time of the tool and of every process of the
#     desktop (X server, window manager, tray; compositor), read from
#     /proc/PID/task/*/schedstat; curl's and aria2's own from their rusage;
#   - the connections and requests nginx logged, and when each connection
#     opened (seconds after the first; of the run with the median time);
#   - start-up, from the exec to the address window viewable on the X server
#     (X11 only: a Wayland window is not on an X server), and the CPU time
#     the program spent in it;
#   - the program's peak anonymous resident memory, sampled every 5 ms.
# Then, unless OFFSCREEN=0, a second line from build/progress_bench: the same
# window on Qt's offscreen platform, which leaves out the X server, the
# window manager, the tray and every round trip to them; it also gives the
# longest time the window went without processing messages.
#
#   bench/desktop_bench.sh [BUILD_DIR] [RUNS] [DISK_DIRECTORY]
#
# Environment: ROADS (default "x11-disk x11-shm x11-https-shm x11-capped-shm
# x11-capped-https-shm wayland-disk wayland-shm wayland-capped-shm
# wayland-capped-https-shm"; a capped road takes about 4 minutes, curl's one
# connection most of it), QUARROW (the program, build/quarrow), MEBIBYTES
# (512), CAPPED_MEBIBYTES (256), OPEN_TOOLS ("ours ours-one curl"),
# CAPPED_TOOLS ("ours curl aria2"), OFFSCREEN (1), PERF_DIR (when set, one more run of the program on each road
# runs under `perf record -g` (the program and the desktop's processes) from Enter to
# the file, and a report of where the CPU went is written there; that run
# counts in no figure).
#
# Every process it starts is tethered to it and ends with it, however it
# ends; its files live in /dev/shm and DISK_DIRECTORY and are removed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-5}
disk_parent=${3:-/var/tmp}
roads=${ROADS:-x11-disk x11-shm x11-https-shm x11-capped-shm x11-capped-https-shm wayland-disk wayland-shm wayland-capped-shm wayland-capped-https-shm}
mebibytes=${MEBIBYTES:-512}
capped_mebibytes=${CAPPED_MEBIBYTES:-256}
read -r -a open_tools <<<"${OPEN_TOOLS:-ours ours-one curl}"
read -r -a capped_tools <<<"${CAPPED_TOOLS:-ours curl aria2}"
quarrow=$(realpath "${QUARROW:-$build/quarrow}")
one_connection="$build/quarrow-one-connection"
probe="$build/desktop_probe"
readonly title='Quarrow beta by Tillane'

for binary in "$quarrow" "$one_connection" "$probe"; do
    [ -x "$binary" ] || { echo "build $binary first: cmake -S . -B $build -DQUARROW_BENCH=ON && cmake --build $build" >&2; exit 1; }
done
for tool in /usr/sbin/nginx curl openssl Xvfb openbox trayer xdotool xclip xwininfo cmp; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: ./build.sh test installs it" >&2; exit 1; }
done
case " $roads ${capped_tools[*]} " in *capped*aria2*)
    command -v aria2c >/dev/null || { echo "aria2c is missing: ./build.sh bench installs it" >&2; exit 1; } ;;
esac
case " $roads " in *" wayland"*)
    for tool in weston weston-screenshooter wl-copy convert; do
        command -v "$tool" >/dev/null || { echo "$tool is missing: ./build.sh test installs it" >&2; exit 1; }
    done ;;
esac

work=$(mktemp -d /dev/shm/quarrow-desktop-bench-XXXXXX)
disk=$(mktemp -d "$disk_parent/quarrow-desktop-bench-XXXXXX")
started=()
nginx_pid=""
cleanup() {
    local pid
    for pid in "${started[@]}" $nginx_pid; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}" $nginx_pid; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work" "$disk"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
source bench/lib.sh

# forget PID: the process has ended and been reaped; its id may be reused.
forget() {
    local kept=() pid
    for pid in "${started[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
    started=("${kept[@]}")
}
# end PID: ends a process this script started, by its id, and forgets it.
end() {
    stop_pid "$1"
    forget "$1"
}
# Runs a command in the background, tethered; its pid is in $last.
tethered() {
    "$probe" tethered "$@" &
    last=$!
    started+=("$last")
}
wait_for() { # wait_for SECONDS COMMAND...
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.02
    done
}
has_line() { grep -q "^$2" "$1" 2>/dev/null; }
ended() { ! kill -0 "$1" 2>/dev/null; }
value_of() { awk -v key="$2" '$1 == key { print $2 }' "$1"; }

mkdir -p "$work/www/capped" "$work/shm" "$work/runtime" "$work/logs" "$disk/target"
chmod 700 "$work/runtime"
# Qt's runtime directory, never one in /tmp.
export XDG_RUNTIME_DIR="$work/runtime"
head -c $((mebibytes * 1024 * 1024)) /dev/urandom >"$work/www/body.bin"
case " $roads " in *capped*)
    head -c $((capped_mebibytes * 1024 * 1024)) /dev/urandom >"$work/www/capped/body.bin" ;;
esac
make_authority "$work/tls"
access_log="$work/logs/access.log"
touch "$access_log"
nginx_http=$parts_log_format
nginx_server="access_log $access_log parts;
        location /capped/ { limit_rate 8m; access_log $access_log parts; }"
start_nginx "$work/www" "$work/tls" "$probe" tethered
export SSL_CERT_FILE="$work/tls/ca.pem"

# --- the desktops -------------------------------------------------------------
# A session bus, as every desktop session has: without one each start of the
# program would launch a bus of its own.
"$probe" tethered dbus-daemon --session --nofork --address="unix:path=$work/bus" \
    --print-address=6 6>"$work/bus.address" 2>"$work/logs/dbus.log" &
started+=("$!")
wait_for 10 test -s "$work/bus.address" || { echo "dbus-daemon did not start" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"

# Names of the desktop's processes and their pids, in the same order.
desktop_names=()
desktop_pids=()

start_xvfb() {
    tethered Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>"$work/logs/xvfb.log"
    desktop_names+=(x_server)
    desktop_pids+=("$last")
    wait_for 10 test -s "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -1 "$work/display")"
    rm "$work/display"
}

start_x11_desktop() {
    start_xvfb
    tethered openbox >"$work/logs/openbox.log" 2>&1
    desktop_names+=(openbox)
    desktop_pids+=("$last")
    wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "openbox did not start" >&2; exit 1; }
    tethered trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 \
        --SetDockType true --expand false >"$work/logs/trayer.log" 2>&1
    desktop_names+=(trayer)
    desktop_pids+=("$last")
    wait_for 10 bash -c 'timeout 5 xwininfo -root -tree | grep -q "(\"panel\" \"trayer\")"' ||
        { echo "trayer did not start" >&2; exit 1; }
}

start_wayland_desktop() {
    start_xvfb
    export WAYLAND_DISPLAY=quarrow-bench
    tethered weston --backend=x11-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 \
        --width=1000 --height=740 --debug --use-pixman >"$work/logs/weston.log" 2>&1
    desktop_names+=(weston)
    desktop_pids+=("$last")
    wait_for 10 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || { echo "weston did not start" >&2; exit 1; }
    wait_for 10 screenshot
    # Keys go to the window under the pointer: weston's output.
    timeout 5 xdotool mousemove 500 720
}

stop_desktop() {
    local pid
    for pid in "${desktop_pids[@]}"; do end "$pid"; done
    desktop_names=()
    desktop_pids=()
    unset WAYLAND_DISPLAY
}

# weston's screen in $work/screen.png, and whether a window of the program's
# face colour covers a good part of it.
screenshot() {
    rm -f "$work"/wayland-screenshot*.png
    (cd "$work" && timeout 10 weston-screenshooter) >/dev/null 2>&1 &&
        mv "$work"/wayland-screenshot*.png "$work/screen.png"
}
wayland_window_up() {
    screenshot || return 1
    [ "$(convert "$work/screen.png" -fill black +opaque 'srgb(239,239,239)' -fill white \
        -opaque 'srgb(239,239,239)' -format '%[fx:round(mean*w*h)]' info:)" -ge 20000 ]
}

# CPU nanoseconds of each given process, all its threads, one a line.
cpu_ns() {
    local files=() pid
    for pid in "$@"; do files+=("/proc/$pid/task/"*/schedstat); done
    awk '{ split(FILENAME, path, "/"); ns[path[3]] += $1 }
        END { for (i = 1; i < ARGC; i++) { split(ARGV[i], path, "/"); if (!(path[3] in seen)) { seen[path[3]] = 1; print path[3], ns[path[3]] } } }' \
        "${files[@]}"
}
# cpu_ms_between BEFORE AFTER PID: the milliseconds PID spent between two
# cpu_ns samples.
cpu_ms_between() {
    awk -v pid="$3" 'FNR == 1 { file++ } $1 == pid { v[file] = $2 } END { printf "%.1f", (v[2] - v[1]) / 1e6 }' "$1" "$2"
}

# --- one run each -------------------------------------------------------------
results="$work/results"
: >"$results"

# record ROAD WHO WALL_MS CPU_MS DESKTOP_CPU_MS STARTUP_MS ANON_KIB BREAKDOWN
#        CONNECTIONS REQUESTS OPENED_AT
record() { echo "$*" >>"$results"; }

desktop_cpu() { # desktop_cpu BEFORE AFTER: the desktop's milliseconds, and by process
    local total=0 each="" name ms i
    for i in "${!desktop_pids[@]}"; do
        name=${desktop_names[$i]}
        ms=$(cpu_ms_between "$1" "$2" "${desktop_pids[$i]}")
        total=$(awk -v a="$total" -v b="$ms" 'BEGIN { printf "%.1f", a + b }')
        each="$each$name=$ms,"
    done
    echo "$total ${each%,}"
}

# served FROM: what nginx logged for the download since line FROM of its
# log: "CONNECTIONS REQUESTS OPENED_AT".
served() {
    local requests
    requests=$(logged_since "$access_log" "$1" "$size")
    echo "$(echo "$requests" | connections_of) $(echo "$requests" | opened_at)"
}
log_line() { echo $(($(wc -l <"$access_log") + 1)); }

run_other() { # run_other ROAD WHO(curl|aria2) DIRECTORY URL
    local road=$1 who=$2 directory=$3 url=$4
    local file="$directory/$who.bin" command=()
    case $who in
    curl) command=(curl -s --cacert "$SSL_CERT_FILE" -o "$file" "$url") ;;
    aria2) command=(aria2c --no-conf -q -x8 -s8 --allow-overwrite=true --auto-file-renaming=false
        --ca-certificate="$SSL_CERT_FILE" -d "$directory" -o "$who.bin" "$url") ;;
    *) echo "unknown tool $who" >&2; exit 2 ;;
    esac
    rm -f "$file"
    local before="$work/cpu.before" after="$work/cpu.after" times="$work/other.times" from
    from=$(log_line)
    cpu_ns "${desktop_pids[@]}" >"$before"
    local start=$EPOCHREALTIME
    TIMEFORMAT='%3U %3S'
    { time "${command[@]}"; } 2>"$times" || { echo "$who failed on $road" >&2; exit 1; }
    local end=$EPOCHREALTIME
    cpu_ns "${desktop_pids[@]}" >"$after"
    local wall_ms cpu_ms desktop connections
    wall_ms=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    cpu_ms=$(awk '{ printf "%.1f", ($1 + $2) * 1000 }' "$times")
    desktop=$(desktop_cpu "$before" "$after")
    cmp -s "$original" "$file" || { echo "$who's file differs" >&2; exit 1; }
    rm -f "$file"
    connections=$(served "$from")
    record "$road" "$who" "$wall_ms" "$cpu_ms" ${desktop% *} - - ${desktop#* } $connections
    printf '  %-8s %7.0f ms, CPU %5.0f ms (desktop %s), connections, requests, opened at: %s\n' \
        "$who" "$wall_ms" "$cpu_ms" "${desktop#* }" "$connections"
}

run_ours() { # run_ours ROAD WHO(ours|ours-one) DIRECTORY URL PROFILE(0|1)
    local road=$1 who=$2 directory=$3 url=$4 profile=$5 wayland=0 program=$quarrow
    [ "$who" = ours-one ] && program=$one_connection
    [[ $road == wayland* ]] && wayland=1
    rm -f "$directory/body.bin"
    local report="$work/launch" arrival="$work/arrival" clipboard
    rm -f "$report" "$arrival"
    if [ $wayland -eq 1 ]; then
        # wl-copy (wl-clipboard 2.1) keeps the text in a folder of its own,
        # /tmp/wl-copy-buffer-*, whatever TMPDIR says, and removes it only
        # when it ends by itself: ended by the tether or a signal, it leaves
        # the folder behind. weston keeps a copy of every selection, read as
        # soon as it is set: served once, to weston, wl-copy ends at once
        # and leaves nothing, and weston serves the program's paste.
        printf '%s' "$url" | "$probe" tethered wl-copy --foreground --paste-once &
        clipboard=$!
        started+=("$clipboard")
        wait_for 10 ended "$clipboard" || { echo "weston did not take the clipboard from wl-copy" >&2; exit 1; }
        wait "$clipboard" || true
        forget "$clipboard"
        clipboard=""
        (cd "$directory" && exec "$probe" launch "" "$report" \
            env -u DISPLAY QT_QPA_PLATFORM=wayland "$program") >"$work/logs/quarrow.log" 2>&1 &
    else
        printf '%s' "$url" | "$probe" tethered xclip -quiet -selection clipboard >/dev/null 2>&1 &
        clipboard=$!
        started+=("$clipboard")
        wait_for 5 bash -c '[ "$(timeout 1 xclip -o -selection clipboard)" = "$0" ]' "$url" ||
            { echo "the clipboard holds no address" >&2; exit 1; }
        (cd "$directory" && exec "$probe" launch "$title" "$report" \
            env QT_QPA_PLATFORM=xcb "$program") >"$work/logs/quarrow.log" 2>&1 &
    fi
    local launcher=$!
    started+=("$launcher")
    wait_for 10 has_line "$report" pid || { echo "the program did not start" >&2; exit 1; }
    local qpid startup=- window
    qpid=$(value_of "$report" pid)
    if [ $wayland -eq 1 ]; then
        wait_for 20 wayland_window_up || { echo "no address window on weston" >&2; exit 1; }
    else
        wait_for 20 has_line "$report" mapped_us || { echo "no address window mapped" >&2; exit 1; }
        startup=$(awk '$1 == "mapped_us" { printf "%.1f/%.1f", $2 / 1000, $6 / 1000 }' "$report")
        window=$(awk '$1 == "mapped_us" { print $4 }' "$report")
        [ -n "$window" ] && timeout 5 xdotool windowactivate --sync "$window" >/dev/null 2>&1
    fi
    # A user reads the window before pressing Enter: the start-up's last
    # work is not the transfer's.
    sleep 0.5
    "$probe" arrival "$directory" body.bin "$size" 120 >"$arrival" &
    local watcher=$!
    started+=("$watcher")
    wait_for 5 has_line "$arrival" ready || { echo "the arrival watch did not start" >&2; exit 1; }
    local before="$work/cpu.before" after="$work/cpu.after" perf_pid="" from
    if [ "$profile" -eq 1 ]; then
        # The program and the desktop alone: other work on the machine is
        # not theirs.
        tethered perf record -g -e cpu-clock -F 2000 -o "$PERF_DIR/$road.data" \
            -p "$(IFS=,; echo "$qpid,${desktop_pids[*]}")" >/dev/null 2>&1
        perf_pid=$last
        sleep 1
    fi
    from=$(log_line)
    cpu_ns "$qpid" "${desktop_pids[@]}" >"$before"
    local start=$EPOCHREALTIME
    timeout 5 xdotool key Return
    wait "$watcher" || { echo "the file did not arrive complete: $(tail -3 "$work/logs/quarrow.log")" >&2; exit 1; }
    forget "$watcher"
    cpu_ns "$qpid" "${desktop_pids[@]}" >"$after"
    if [ -n "$perf_pid" ]; then
        kill -INT "$perf_pid"
        wait "$perf_pid" || true
        forget "$perf_pid"
    fi
    local wall_ms program_ms desktop
    wall_ms=$(awk -v a="$start" '$1 == "arrived_us" { printf "%.1f", ($2 / 1e6 - a) * 1000 }' "$arrival")
    program_ms=$(cpu_ms_between "$before" "$after" "$qpid")
    desktop=$(desktop_cpu "$before" "$after")
    # The program is the launcher's child: the launcher reaps it and ends.
    kill "$qpid" 2>/dev/null || true
    wait "$launcher" || true
    forget "$launcher"
    [ -n "$clipboard" ] && end "$clipboard"
    local anon
    anon=$(value_of "$report" anon_peak_kib)
    cmp -s "$original" "$directory/body.bin" || { echo "the program's file differs" >&2; exit 1; }
    rm -f "$directory/body.bin"
    local connections
    connections=$(served "$from")
    record "$road" "$who" "$wall_ms" "$program_ms" ${desktop% *} "$startup" "$anon" ${desktop#* } $connections
    printf '  %-8s %7.0f ms, CPU %5.0f ms + desktop %s, start-up %s ms (wall/CPU), anon peak %s KiB, connections, requests, opened at: %s\n' \
        "$who" "$wall_ms" "$program_ms" "${desktop#* }" "$startup" "$anon" "$connections"
}

run_one() { # run_one ROAD WHO DIRECTORY URL
    case $2 in
    ours | ours-one) run_ours "$@" 0 ;;
    *) run_other "$@" ;;
    esac
}

run_road() { # run_road ROAD
    local road=$1 directory=$disk/target scheme=http host=127.0.0.1:$port place=body.bin tools
    tools=("${open_tools[@]}")
    original=$work/www/body.bin
    [[ $road == *shm ]] && directory=$work/shm
    [[ $road == *https* ]] && scheme=https host=localhost:$https_port
    if [[ $road == *capped* ]]; then
        tools=("${capped_tools[@]}")
        original=$work/www/capped/body.bin place=capped/body.bin
    fi
    size=$(stat -c %s "$original")
    local url="$scheme://$host/$place"
    echo "$road: $url into $directory"
    road_tools[$road]="${tools[*]}"
    # A warm-up: page cache, fonts, the server's first answer (and on an
    # open road each tool's own).
    run_ours "$road" ours "$directory" "$url" 0 >/dev/null
    if [[ $road != *capped* ]]; then
        local who
        for who in "${tools[@]}"; do [ "$who" = ours ] || run_one "$road" "$who" "$directory" "$url" >/dev/null; done
    fi
    sed -i "/^$road /d" "$results"
    local run i
    for run in $(seq "$runs"); do
        for i in "${!tools[@]}"; do
            run_one "$road" "${tools[$(((run + i) % ${#tools[@]}))]}" "$directory" "$url"
        done
    done
    # A run of its own under the profiler, which slows what it watches: it
    # counts in no median.
    if [ -n "${PERF_DIR:-}" ]; then
        echo "  (profiled run, not counted:)"
        run_ours "$road" ours "$directory" "$url" 1
        sed -i '$d' "$results"
        perf report -i "$PERF_DIR/$road.data" --no-children --sort comm,dso --stdio -g none 2>/dev/null |
            grep -v '^#' | grep -v '^$' | head -40 >"$PERF_DIR/$road.by-process.txt" || true
        perf report -i "$PERF_DIR/$road.data" --no-children --sort comm,symbol --stdio -g none 2>/dev/null |
            grep -v '^#' | grep -v '^$' | head -80 >"$PERF_DIR/$road.by-symbol.txt" || true
    fi
}

declare -A road_tools
[ -n "${PERF_DIR:-}" ] && mkdir -p "$PERF_DIR"
desktop=""
for road in $roads; do
    case $road in
    x11-*) [ "$desktop" = x11 ] || { stop_desktop; start_x11_desktop; desktop=x11; } ;;
    wayland-*) [ "$desktop" = wayland ] || { stop_desktop; start_wayland_desktop; desktop=wayland; } ;;
    *) echo "unknown road $road" >&2; exit 2 ;;
    esac
    run_road "$road"
done
stop_desktop

# --- the table ----------------------------------------------------------------
echo
echo "From nginx on loopback: $mebibytes MiB without a limit, $capped_mebibytes MiB capped at 8 MiB/s a connection;" \
    "medians of $runs runs each, the tools in turn into the same directory, the order rotating"
machine
echo
echo "| road | tool | wall time | Quarrow / it | CPU, tool + desktop | connections (requests), opened at (s) | anon peak |"
echo "|---|---|---|---|---|---|---|"
for road in $roads; do
    ours=$(column_median "$road" ours 3)
    for who in ${road_tools[$road]}; do
        wall=$(column_median "$road" "$who" 3)
        cpu=$(awk -v road="$road" -v who="$who" '$1 == road && $2 == who { print $4 + $5 }' "$results" | median)
        # The run with the median time says when its connections opened.
        opened=$(awk -v road="$road" -v who="$who" '$1 == road && $2 == who { print $3, $11 }' "$results" |
            sort -n | awk '{ v[NR] = $2 } END { print v[int((NR + 1) / 2)] }')
        anon=$(awk -v road="$road" -v who="$who" '$1 == road && $2 == who && $7 != "-" { print $7 }' "$results" | sort -n | tail -1)
        awk -v road="$road" -v who="$who" -v wall="$wall" -v ours="$ours" -v cpu="$cpu" \
            -v tool="$(column_median "$road" "$who" 4)" -v desk="$(column_median "$road" "$who" 5)" \
            -v connections="$(column_median "$road" "$who" 9)" -v requests="$(column_median "$road" "$who" 10)" \
            -v opened="$opened" -v anon="${anon:-}" 'BEGIN {
            printf "| %s | %s | %.2f s | %s | %.2f s (%.2f + %.2f) | %s (%s), %s | %s |\n", road, who, wall / 1000,
                (who == "ours" ? "-" : sprintf("%.2f", ours / wall)), cpu / 1000, tool / 1000, desk / 1000,
                connections, requests, opened, (anon == "" ? "-" : sprintf("%.1f MiB", anon / 1024)) }'
    done
done
echo
echo "Start-up of the program on X11, exec to the address window viewable (its CPU in it), medians:"
for road in $roads; do
    [[ $road == x11* ]] || continue
    startup=$(awk -v road="$road" '$1 == road && $2 == "ours" && $6 != "-" { split($6, s, "/"); print s[1] }' "$results" | median)
    startup_cpu=$(awk -v road="$road" '$1 == road && $2 == "ours" && $6 != "-" { split($6, s, "/"); print s[2] }' "$results" | median)
    printf '  %s: %.0f ms (CPU %.0f ms)\n' "$road" "$startup" "$startup_cpu"
done
echo
echo "The desktop's CPU by process during the program's runs, medians (ms):"
for road in $roads; do
    line="$road:"
    breakdowns=$(awk -v road="$road" '$1 == road && $2 == "ours" { print $8 }' "$results" | tr ',' '\n')
    for name in $(echo "$breakdowns" | cut -d= -f1 | sort -u); do
        line="$line $name $(echo "$breakdowns" | awk -F= -v name="$name" '$1 == name { print $2 }' | median)"
    done
    echo "$line"
done

if [ "${OFFSCREEN:-1}" != 0 ] && [ -x "$build/progress_bench" ]; then
    echo
    echo "Second line, Qt's offscreen platform (no X server, no window manager, no tray, no round trips; OK to the saved file, whole process):"
    "$build/progress_bench" --rounds "$runs" --mebibytes "$mebibytes" --disk "$disk_parent" 2>&1 |
        grep -E '^(disk|shm) |^  (wall time|longest gap)' | sed 's/^/  /'
fi

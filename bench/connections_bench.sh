#!/usr/bin/env bash
# Where a server holds each connection back, several connections win: this
# benchmark measures by how much. nginx on loopback serves, from /dev/shm
# (with an ETag and "Accept-Ranges: bytes", as it serves every static file),
# a file under /capped/ with `limit_rate 8m` per connection, and a larger
# one without a limit. On each road the HTTP client (build/transfer_bench,
# the progress window's get with its events wired to no-ops, saving into a
# file as the program saves), `curl -o` and `aria2c -x8 -s8` (Debian package
# aria2) download it in turn, the order rotating every run; each file is
# checked byte for byte. nginx logs every request with the number of its
# connection, so the table says how many connections and requests each tool
# used.
#
#   bench/connections_bench.sh [BUILD_DIR] [RUNS] [DISK_DIRECTORY]
#
# Roads (ROADS, default all): capped-http, capped-https (into /dev/shm),
# open-http, open-https (into /dev/shm), open-disk (http into a directory
# on the disk, /var/tmp unless given).
#
# Environment: MEBIBYTES (the capped file, 64; one connection takes about
# MEBIBYTES / 8 seconds), OPEN_MEBIBYTES (the file without a limit, 512),
# ROADS, TOOLS (default "quarrow curl aria2"; "aria2-1m" is aria2c -x8 -s8
# -k1M, which cuts the file into pieces as small as 1 MiB where aria2 by
# default cuts none below 20 MiB), SCALING (1: also k curl processes at once, each
# asking for 1/k of the file, for k in SCALING_COUNTS, default "1 2 3 4 6
# 8": the rates the client's rule for one more connection is set by; 0:
# not), QUARROW_MAX_CONNECTIONS (handed to the client: a test seam that caps
# the connections it may open, for tests and benchmarks only; 1 holds it to
# one connection), TRUST ("authority", the default: every tool trusts the
# bench's authority alone; "system": the system's store as well, as a
# user's tools do, so each reads a trust store of that size).
#
# Every run prints when each connection opened (from nginx's log, seconds
# after the first). Per road it reports medians of the wall time (exec to
# exit), of the CPU seconds (user and system, from the rusage) and of the
# connections and requests, the ratios of the client's time to aria2's and to curl's, and
# the client's peak anonymous resident memory. Every process it starts ends
# with it; its files live in /dev/shm and DISK_DIRECTORY and are removed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
disk_parent=${3:-/var/tmp}
mebibytes=${MEBIBYTES:-64}
open_mebibytes=${OPEN_MEBIBYTES:-512}
roads=${ROADS:-capped-http capped-https open-http open-https open-disk}
read -r -a tools <<<"${TOOLS:-quarrow curl aria2}"
bench="$build/transfer_bench"

[ -x "$bench" ] || { echo "build $bench first: cmake --build $build --target transfer_bench" >&2; exit 1; }
for tool in /usr/sbin/nginx curl aria2c /usr/bin/time openssl cmp; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: ./build.sh bench installs it" >&2; exit 1; }
done

work=$(mktemp -d /dev/shm/quarrow-connections-bench-XXXXXX)
disk=$(mktemp -d "$disk_parent/quarrow-connections-bench-XXXXXX")
nginx_pid=""
parts=()
cleanup() {
    local pid
    for pid in "${parts[@]}"; do stop_pid "$pid"; done
    stop_pid "$nginx_pid"
    rm -rf "$work" "$disk"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
source bench/lib.sh

mkdir -p "$work/www/capped" "$work/target" "$work/nginx"
head -c $((mebibytes * 1024 * 1024)) /dev/urandom >"$work/www/capped/body.bin"
head -c $((open_mebibytes * 1024 * 1024)) /dev/urandom >"$work/www/body.bin"
make_authority "$work/tls"
access_log="$work/nginx/access.log"
nginx_http=$parts_log_format
nginx_server="access_log $access_log parts;
        location /capped/ { limit_rate 8m; access_log $access_log parts; }"
start_nginx "$work/www" "$work/tls"
export SSL_CERT_FILE="$work/tls/ca.pem"
case ${TRUST:-authority} in
authority) ;;
system)
    cat /etc/ssl/certs/ca-certificates.crt "$work/tls/ca.pem" >"$work/tls/trust.pem"
    SSL_CERT_FILE="$work/tls/trust.pem" ;;
*) echo "TRUST is authority or system" >&2; exit 2 ;;
esac
[ -n "${QUARROW_MAX_CONNECTIONS:-}" ] && export QUARROW_MAX_CONNECTIONS
touch "$access_log"

# run_tool ROAD WHO URL SOURCE DIRECTORY: one download into DIRECTORY,
# checked against SOURCE, and one line of results: road, who, wall ms, CPU
# ms, peak RSS KiB, connections, requests, anon KiB, and when each
# connection opened.
run_tool() {
    local road=$1 who=$2 url=$3 source=$4 directory=$5 from anon=-
    local file="$directory/$who.bin"
    size=$(stat -c %s "$source")
    rm -f "$file"
    from=$(($(wc -l <"$access_log") + 1))
    local command=()
    case $who in
    quarrow) command=("$bench" "$url" "$file") ;;
    curl) command=(curl -s --cacert "$SSL_CERT_FILE" -o "$file" "$url") ;;
    aria2 | aria2-1m)
        command=(aria2c --no-conf -q -x8 -s8 --allow-overwrite=true --auto-file-renaming=false
            --ca-certificate="$SSL_CERT_FILE" -d "$directory" -o "$who.bin" "$url")
        [ "$who" = aria2-1m ] && command+=(-k1M) ;;
    *) echo "unknown tool $who" >&2; exit 2 ;;
    esac
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f "%M %U %S" -o "$work/rusage" "${command[@]}" >"$work/stdout" ||
        { echo "$who failed on $road: $(cat "$work/stdout")" >&2; exit 1; }
    end=$(date +%s%N)
    cmp -s "$source" "$file" || { echo "$who's file differs on $road" >&2; exit 1; }
    rm -f "$file"
    if [ "$who" = quarrow ]; then
        grep -q "bytes=$size .*complete=1" "$work/stdout" ||
            { echo "incomplete download: $(cat "$work/stdout")" >&2; exit 1; }
        anon=$(sed -E 's/.*anon_kib=([0-9]+).*/\1/' "$work/stdout")
    fi
    local requests
    requests=$(logged_since "$access_log" "$from" "$size")
    awk -v road="$road" -v who="$who" -v ms="$(((end - start) / 1000000))" -v anon="$anon" \
        -v connections="$(echo "$requests" | connections_of | cut -d' ' -f1)" \
        -v requests="$(echo "$requests" | connections_of | cut -d' ' -f2)" -v opened="$(echo "$requests" | opened_at)" \
        '{ printf "%s %s %d %.0f %d %d %d %s %s\n", road, who, ms, ($2 + $3) * 1000, $1, connections, requests, anon, opened }' \
        "$work/rusage"
}

# scale_once URL SOURCE K: K curl processes at once, each asking for 1/K of
# the file with a Range; prints the milliseconds until the last has it all.
scale_once() {
    local url=$1 source=$2 k=$3 i first last start end
    size=$(stat -c %s "$source")
    local part=$(((size + k - 1) / k))
    parts=()
    start=$(date +%s%N)
    for ((i = 0; i < k; i++)); do
        first=$((i * part))
        last=$((first + part - 1 < size - 1 ? first + part - 1 : size - 1))
        curl -s --cacert "$SSL_CERT_FILE" -r "$first-$last" -o "$work/target/part.$i" "$url" &
        parts+=("$!")
    done
    for i in "${!parts[@]}"; do
        wait "${parts[$i]}" || { echo "curl failed on part $i of $k" >&2; exit 1; }
    done
    end=$(date +%s%N)
    parts=()
    for ((i = 0; i < k; i++)); do cat "$work/target/part.$i"; done | cmp -s - "$source" ||
        { echo "the $k parts differ from the file" >&2; exit 1; }
    rm -f "$work"/target/part.*
    echo $(((end - start) / 1000000))
}

results="$work/results"
: >"$results"
for road in $roads; do
    directory=$work/target source=$work/www/body.bin
    case $road in
    capped-http) url="http://127.0.0.1:$port/capped/body.bin" source=$work/www/capped/body.bin ;;
    capped-https) url="https://localhost:$https_port/capped/body.bin" source=$work/www/capped/body.bin ;;
    open-http) url="http://127.0.0.1:$port/body.bin" ;;
    open-https) url="https://localhost:$https_port/body.bin" ;;
    open-disk) url="http://127.0.0.1:$port/body.bin" directory=$disk ;;
    *) echo "unknown road $road" >&2; exit 2 ;;
    esac
    echo "$road: $url into $directory"
    # A warm-up of each: page cache, the server's first answer.
    for who in "${tools[@]}"; do run_tool "$road" "$who" "$url" "$source" "$directory" >/dev/null; done
    for run in $(seq "$runs"); do
        for i in "${!tools[@]}"; do
            who=${tools[$(((run + i) % ${#tools[@]}))]}
            run_tool "$road" "$who" "$url" "$source" "$directory" | tee -a "$results" |
                awk '{ printf "  %-8s %7.3f s, CPU %6.3f s, %d connections (opened at %s s), %d requests\n", $2, $3 / 1000, $4 / 1000, $6, $9, $7 }'
        done
    done
done

scaling="$work/scaling"
: >"$scaling"
if [ "${SCALING:-1}" != 0 ]; then
    for road in capped open; do
        url="http://127.0.0.1:$port/body.bin" source=$work/www/body.bin
        [ $road = capped ] && url="http://127.0.0.1:$port/capped/body.bin" source=$work/www/capped/body.bin
        echo "$road, k curl processes at once, each a Range of 1/k: $url"
        scale_once "$url" "$source" 1 >/dev/null # warm-up
        for run in $(seq "$runs"); do
            for k in ${SCALING_COUNTS:-1 2 3 4 6 8}; do
                ms=$(scale_once "$url" "$source" "$k")
                echo "$road $k $ms $(stat -c %s "$source")" >>"$scaling"
                printf '  %d at once: %7.3f s\n' "$k" "$(awk -v ms="$ms" 'BEGIN { print ms / 1000 }')"
            done
        done
    done
fi

echo
echo "From nginx on loopback: $mebibytes MiB capped, $open_mebibytes MiB open; into /dev/shm, open-disk into $disk_parent;" \
    "medians of $runs runs, the order rotating; QUARROW_MAX_CONNECTIONS=${QUARROW_MAX_CONNECTIONS:-unset}, TRUST=${TRUST:-authority}"
machine
echo
echo "| road | tool | wall time | Quarrow's client / it | CPU | connections (requests) | peak RSS |"
echo "|---|---|---|---|---|---|---|"
for road in $roads; do
    ours=$(column_median "$road" quarrow 3)
    for who in "${tools[@]}"; do
        wall=$(column_median "$road" "$who" 3)
        memory="$(column_median "$road" "$who" 5) KiB"
        # The client's own figure: its anonymous memory, the body being in
        # its file.
        [ "$who" = quarrow ] &&
            memory="anon $(awk -v road="$road" '$1 == road && $2 == "quarrow" { print $8 }' "$results" | sort -n | tail -1) KiB"
        awk -v road="$road" -v who="$who" -v wall="$wall" -v ours="$ours" -v cpu="$(column_median "$road" "$who" 4)" \
            -v connections="$(column_median "$road" "$who" 6)" -v requests="$(column_median "$road" "$who" 7)" \
            -v memory="$memory" 'BEGIN {
            printf "| %s | %s | %.2f s | %s | %.2f s | %s (%s) | %s |\n", road, who, wall / 1000,
                (ours > 0 && wall > 0 ? sprintf("%.2f", ours / wall) : "-"), cpu / 1000, connections, requests, memory }'
    done
done

if [ -s "$scaling" ]; then
    echo
    echo "k curl processes at once, each asking for 1/k of the file (http), medians of $runs; the gain is what each"
    echo "connection added beyond the last count brought, in shares of an average connection of that count:"
    echo
    echo "| road | connections | time | total rate | gain of each added connection |"
    echo "|---|---|---|---|---|"
    for road in capped open; do
        before_k="" before_rate=""
        for k in ${SCALING_COUNTS:-1 2 3 4 6 8}; do
            ms=$(awk -v road="$road" -v k="$k" '$1 == road && $2 == k { print $3 }' "$scaling" | median)
            bytes=$(awk -v road="$road" '$1 == road { print $4; exit }' "$scaling")
            rate=$(awk -v ms="$ms" -v bytes="$bytes" 'BEGIN { printf "%.1f", bytes / 1048576 / (ms / 1000) }')
            gain=$(awk -v k="$k" -v bk="$before_k" -v r="$rate" -v br="$before_rate" 'BEGIN {
                if (bk == "") print "-"; else printf "%.2f", (r - br) / (k - bk) / (br / bk) }')
            printf '| %s | %d | %.3f s | %s MiB/s | %s |\n' "$road" "$k" "$(awk -v ms="$ms" 'BEGIN { print ms / 1000 }')" "$rate" "$gain"
            before_k=$k before_rate=$rate
        done
    done
fi

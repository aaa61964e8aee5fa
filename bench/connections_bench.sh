#!/usr/bin/env bash
# Where a server holds each connection back, several connections win: this
# benchmark measures by how much. nginx on loopback serves one file (with its
# ETag and "Accept-Ranges: bytes", as nginx serves every static file) from
# /dev/shm twice: under /capped/ with `limit_rate 8m` per connection, and
# without a limit. On each road the HTTP client (build/transfer_bench, the
# progress window's get with its events wired to no-ops, saving into a file
# as the program saves), `curl -o` and `aria2c -x8 -s8` (Debian package
# aria2) download it into /dev/shm in turn, the order rotating every run;
# each file is checked byte for byte. nginx logs every request with the
# number of its connection, so the table says how many connections and
# requests each tool used.
#
#   bench/connections_bench.sh [BUILD_DIR] [RUNS]
#
# Environment: MEBIBYTES (64; each run of one connection on a capped road
# takes about MEBIBYTES / 8 seconds), ROADS (default "capped-http
# capped-https open-http open-https"), QUARROW_MAX_CONNECTIONS (handed to
# the client: a test seam that caps the connections it may open, for tests
# and benchmarks only; the client does not read it yet and fetches over one
# connection).
#
# Per road it reports medians of the wall time (exec to exit), of the CPU
# seconds (user and system, from the rusage) and of the connections and
# requests, the ratios of the client's time to aria2's and to curl's, and
# the client's peak anonymous resident memory. Every process it starts ends
# with it; its files live in /dev/shm and are removed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
mebibytes=${MEBIBYTES:-64}
roads=${ROADS:-capped-http capped-https open-http open-https}
size=$((mebibytes * 1024 * 1024))
bench="$build/transfer_bench"

[ -x "$bench" ] || { echo "build $bench first: cmake --build $build --target transfer_bench" >&2; exit 1; }
for tool in /usr/sbin/nginx curl aria2c /usr/bin/time openssl cmp; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: ./build.sh bench installs it" >&2; exit 1; }
done

work=$(mktemp -d /dev/shm/quarrow-connections-bench-XXXXXX)
nginx_pid=""
cleanup() {
    stop_pid "$nginx_pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
source bench/lib.sh

mkdir -p "$work/www" "$work/target" "$work/nginx"
head -c "$size" /dev/urandom >"$work/www/body.bin"
make_authority "$work/tls"
access_log="$work/nginx/access.log"
# One line a request: its connection's serial number, status, body bytes.
nginx_http='log_format parts "$connection $status $body_bytes_sent";'
nginx_server="access_log $access_log parts;
        location /capped/ { alias $work/www/; limit_rate 8m; access_log $access_log parts; }"
start_nginx "$work/www" "$work/tls"
export SSL_CERT_FILE="$work/tls/ca.pem"
[ -n "${QUARROW_MAX_CONNECTIONS:-}" ] && export QUARROW_MAX_CONNECTIONS
touch "$access_log"

# The requests nginx logged from line FROM on, once their bodies add up to
# the file (a log line is written as its response ends, which may come a
# moment after the client has all it needs); at most 2 s.
logged_since() {
    local from=$1 deadline=$((SECONDS + 2))
    until [ "$(tail -n +"$from" "$access_log" | awk '{ sum += $3 } END { print sum + 0 }')" -ge "$size" ] ||
        [ $SECONDS -ge $deadline ]; do
        sleep 0.02
    done
    tail -n +"$from" "$access_log"
}

# run_tool ROAD WHO URL: one download, checked, and one line of results:
# road, who, wall ms, CPU ms, peak RSS KiB, connections, requests, anon KiB.
run_tool() {
    local road=$1 who=$2 url=$3 file="$work/target/$2.bin" from anon=-
    rm -f "$file"
    from=$(($(wc -l <"$access_log") + 1))
    local command=()
    case $who in
    quarrow) command=("$bench" "$url" "$file") ;;
    curl) command=(curl -s --cacert "$SSL_CERT_FILE" -o "$file" "$url") ;;
    aria2) command=(aria2c --no-conf -q -x8 -s8 --allow-overwrite=true --auto-file-renaming=false
        --ca-certificate="$SSL_CERT_FILE" -d "$work/target" -o aria2.bin "$url") ;;
    esac
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f "%M %U %S" -o "$work/rusage" "${command[@]}" >"$work/stdout" ||
        { echo "$who failed on $road: $(cat "$work/stdout")" >&2; exit 1; }
    end=$(date +%s%N)
    cmp -s "$work/www/body.bin" "$file" || { echo "$who's file differs on $road" >&2; exit 1; }
    rm -f "$file"
    if [ "$who" = quarrow ]; then
        grep -q "bytes=$size .*complete=1" "$work/stdout" ||
            { echo "incomplete download: $(cat "$work/stdout")" >&2; exit 1; }
        anon=$(sed -E 's/.*anon_kib=([0-9]+).*/\1/' "$work/stdout")
    fi
    local requests
    requests=$(logged_since "$from")
    awk -v road="$road" -v who="$who" -v ms="$(((end - start) / 1000000))" -v anon="$anon" \
        -v connections="$(echo "$requests" | awk 'NF { print $1 }' | sort -u | wc -l)" \
        -v requests="$(echo "$requests" | awk 'NF' | wc -l)" \
        '{ printf "%s %s %d %.0f %d %d %d %s\n", road, who, ms, ($2 + $3) * 1000, $1, connections, requests, anon }' \
        "$work/rusage"
}

results="$work/results"
: >"$results"
tools=(quarrow curl aria2)
for road in $roads; do
    case $road in
    capped-http) url="http://127.0.0.1:$port/capped/body.bin" ;;
    capped-https) url="https://localhost:$https_port/capped/body.bin" ;;
    open-http) url="http://127.0.0.1:$port/body.bin" ;;
    open-https) url="https://localhost:$https_port/body.bin" ;;
    *) echo "unknown road $road" >&2; exit 2 ;;
    esac
    echo "$road: $url"
    # A warm-up of each: page cache, the server's first answer.
    for who in "${tools[@]}"; do run_tool "$road" "$who" "$url" >/dev/null; done
    for run in $(seq "$runs"); do
        for i in 0 1 2; do
            who=${tools[$(((run + i) % 3))]}
            run_tool "$road" "$who" "$url" | tee -a "$results" |
                awk '{ printf "  %-7s %7.3f s, CPU %6.3f s, %d connections, %d requests\n", $2, $3 / 1000, $4 / 1000, $6, $7 }'
        done
    done
done

column_median() { # column_median ROAD WHO FIELD
    awk -v road="$1" -v who="$2" -v field="$3" '$1 == road && $2 == who && $field != "-" { print $field }' "$results" | median
}
echo
echo "$mebibytes MiB from nginx on loopback into /dev/shm, medians of $runs runs, the order rotating;" \
    "QUARROW_MAX_CONNECTIONS=${QUARROW_MAX_CONNECTIONS:-unset}"
echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), Linux $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| road | Quarrow's client | curl -o | aria2c -x8 -s8 | client / aria2 | client / curl | CPU client, curl, aria2 | connections (requests): client, curl, aria2 | client's anon peak |"
echo "|---|---|---|---|---|---|---|---|---|"
for road in $roads; do
    line="| $road"
    for who in "${tools[@]}"; do
        declare "wall_$who=$(column_median "$road" "$who" 3)"
        declare "cpu_$who=$(column_median "$road" "$who" 4)"
        declare "conn_$who=$(column_median "$road" "$who" 6)"
        declare "req_$who=$(column_median "$road" "$who" 7)"
    done
    anon=$(awk -v road="$road" '$1 == road && $2 == "quarrow" { print $8 }' "$results" | sort -n | tail -1)
    awk -v road="$road" -v q="$wall_quarrow" -v c="$wall_curl" -v a="$wall_aria2" \
        -v qc="$cpu_quarrow" -v cc="$cpu_curl" -v ac="$cpu_aria2" -v an="$anon" \
        -v conn="$conn_quarrow ($req_quarrow), $conn_curl ($req_curl), $conn_aria2 ($req_aria2)" 'BEGIN {
        printf "| %s | %.2f s | %.2f s | %.2f s | %.2f | %.2f | %.2f, %.2f, %.2f s | %s | %.1f MiB |\n",
            road, q / 1000, c / 1000, a / 1000, q / a, q / c, qc / 1000, cc / 1000, ac / 1000, conn, an / 1024 }'
done

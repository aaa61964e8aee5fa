#!/usr/bin/env bash
# Downloads a 512 MiB file from nginx on loopback, alternately with our HTTP
# client (into memory, events wired to a no-op pump) and with curl (to
# /dev/null), and reports median wall time and peak memory as ratios.
#
#   bench/transfer_bench.sh [BUILD_DIR] [RUNS]
#
# The file lives in /dev/shm, so no disk is measured. Needs nginx, curl and
# GNU time (/usr/bin/time).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-9}
bench="$build/transfer_bench"
size=$((512 * 1024 * 1024))

[ -x "$bench" ] || { echo "build $bench first: cmake --build $build --target transfer_bench" >&2; exit 1; }
for tool in /usr/sbin/nginx curl /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /dev/shm/quarrow-transfer-bench-XXXXXX)
nginx_pid=""
cleanup() {
    if [ -n "$nginx_pid" ]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/nginx"
head -c "$size" /dev/urandom >"$work/www/body.bin"

temp_paths="client_body_temp_path $work/nginx/body;"
for module in proxy fastcgi uwsgi scgi; do
    /usr/sbin/nginx -V 2>&1 | grep -q -- "--without-http_${module}_module" ||
        temp_paths="$temp_paths ${module}_temp_path $work/nginx/$module;"
done

# Starts nginx on a random loopback port; false when it does not come up
# (the port may be taken), with nginx stopped again.
start_nginx() {
    port=$((20000 + RANDOM % 30000))
    cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    $temp_paths
    server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
    /usr/sbin/nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
    nginx_pid=$!
    url="http://127.0.0.1:$port/body.bin"
    for _ in $(seq 100); do
        kill -0 "$nginx_pid" 2>/dev/null || break
        curl -s -o /dev/null -r 0-0 "$url" && return 0
        sleep 0.05
    done
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
    return 1
}
started=0
for _ in 1 2 3 4 5; do
    start_nginx && { started=1; break; }
done
[ "$started" -eq 1 ] || { echo "nginx did not start:" >&2; cat "$work/nginx/error.log" >&2; exit 1; }

# One run: wall seconds and peak RSS in KiB, appended to the named file.
measure() {
    local out=$1
    shift
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/rss" "$@" >"$work/stdout"
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $(cat "$work/rss")" >>"$out"
}

: >"$work/client" ; : >"$work/curl"
measure "$work/client" "$bench" "$url" # warm-up, page cache and all
for run in $(seq "$runs"); do
    if [ $((run % 2)) -eq 1 ]; then
        measure "$work/client" "$bench" "$url"
        grep -q "bytes=$size .*complete=1" "$work/stdout" || { echo "incomplete download: $(cat "$work/stdout")" >&2; exit 1; }
        measure "$work/curl" curl -s -o /dev/null "$url"
    else
        measure "$work/curl" curl -s -o /dev/null "$url"
        measure "$work/client" "$bench" "$url"
        grep -q "bytes=$size .*complete=1" "$work/stdout" || { echo "incomplete download: $(cat "$work/stdout")" >&2; exit 1; }
    fi
done
sed -i 1d "$work/client"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
client_us=$(cut -d' ' -f1 "$work/client" | median)
curl_us=$(cut -d' ' -f1 "$work/curl" | median)
client_kib=$(cut -d' ' -f2 "$work/client" | median)
curl_kib=$(cut -d' ' -f2 "$work/curl" | median)
body_kib=$((size / 1024))

awk -v cu="$client_us" -v ku="$curl_us" -v ck="$client_kib" -v kk="$curl_kib" -v bk="$body_kib" -v runs="$runs" 'BEGIN {
    printf "512 MiB from nginx on loopback, median of %d alternating runs\n", runs
    printf "  our client (into memory): %.3f s, peak RSS %.1f MiB\n", cu / 1e6, ck / 1024
    printf "  curl -o /dev/null:        %.3f s, peak RSS %.1f MiB\n", ku / 1e6, kk / 1024
    printf "  wall time ratio (client / curl): %.2f   (target <= 1.20)\n", cu / ku
    printf "  peak memory over the body: %.1f MiB   (target <= 32 MiB)\n", (ck - bk) / 1024
}'
echo "  every run (client, curl), seconds:"
paste -d' ' <(cut -d' ' -f1 "$work/client") <(cut -d' ' -f1 "$work/curl") |
    awk '{ printf "    %.3f %.3f\n", $1 / 1e6, $2 / 1e6 }'

#!/usr/bin/env bash
# Downloads a 512 MiB file from nginx on loopback, over http and then over
# https, alternately with our HTTP client (into memory, events wired to a
# no-op pump) and with curl (to /dev/null), and reports median wall time and
# peak memory as ratios. For https the script makes a throwaway certificate
# authority with the openssl tool; our client trusts it through
# SSL_CERT_FILE, curl through --cacert.
#
#   bench/transfer_bench.sh [BUILD_DIR] [RUNS]
#
# The file lives in /dev/shm, so no disk is measured. Needs nginx, curl and
# GNU time (/usr/bin/time) and openssl.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-9}
bench="$build/transfer_bench"
size=$((512 * 1024 * 1024))

[ -x "$bench" ] || { echo "build $bench first: cmake --build $build --target transfer_bench" >&2; exit 1; }
for tool in /usr/sbin/nginx curl /usr/bin/time openssl; do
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

# The authority and a certificate it signed for "localhost".
tls="$work/tls"
mkdir -p "$tls"
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $ec -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 1 \
    -subj "/CN=Quarrow bench authority" 2>/dev/null
openssl req $ec -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n' >"$tls/server.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
    -CAcreateserial -days 1 -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null

temp_paths="client_body_temp_path $work/nginx/body;"
for module in proxy fastcgi uwsgi scgi; do
    /usr/sbin/nginx -V 2>&1 | grep -q -- "--without-http_${module}_module" ||
        temp_paths="$temp_paths ${module}_temp_path $work/nginx/$module;"
done

# Starts nginx on a random loopback port; false when it does not come up
# (the port may be taken), with nginx stopped again.
start_nginx() {
    port=$((20000 + RANDOM % 30000))
    https_port=$((port + 1))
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
    server {
        listen 127.0.0.1:$https_port ssl;
        ssl_certificate $tls/server.pem;
        ssl_certificate_key $tls/server.key;
        root $work/www;
    }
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

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare NAME URL CURL_OPTIONS...: the alternating runs on one URL.
compare() {
    local name=$1 target=$2
    shift 2
    : >"$work/client" ; : >"$work/curl"
    measure "$work/client" "$bench" "$target" # warm-up, page cache and all
    for run in $(seq "$runs"); do
        if [ $((run % 2)) -eq 1 ]; then
            measure "$work/client" "$bench" "$target"
            grep -q "bytes=$size .*complete=1" "$work/stdout" || { echo "incomplete download: $(cat "$work/stdout")" >&2; exit 1; }
            measure "$work/curl" curl -s "$@" -o /dev/null "$target"
        else
            measure "$work/curl" curl -s "$@" -o /dev/null "$target"
            measure "$work/client" "$bench" "$target"
            grep -q "bytes=$size .*complete=1" "$work/stdout" || { echo "incomplete download: $(cat "$work/stdout")" >&2; exit 1; }
        fi
    done
    sed -i 1d "$work/client"

    local client_us curl_us client_kib curl_kib body_kib
    client_us=$(cut -d' ' -f1 "$work/client" | median)
    curl_us=$(cut -d' ' -f1 "$work/curl" | median)
    client_kib=$(cut -d' ' -f2 "$work/client" | median)
    curl_kib=$(cut -d' ' -f2 "$work/curl" | median)
    body_kib=$((size / 1024))

    awk -v name="$name" -v cu="$client_us" -v ku="$curl_us" -v ck="$client_kib" -v kk="$curl_kib" -v bk="$body_kib" -v runs="$runs" 'BEGIN {
        printf "512 MiB from nginx on loopback over %s, median of %d alternating runs\n", name, runs
        printf "  our client (into memory): %.3f s, peak RSS %.1f MiB\n", cu / 1e6, ck / 1024
        printf "  curl -o /dev/null:        %.3f s, peak RSS %.1f MiB\n", ku / 1e6, kk / 1024
        printf "  wall time ratio (client / curl): %.2f   (target <= 1.20)\n", cu / ku
        printf "  peak memory over the body: %.1f MiB   (target <= 32 MiB)\n", (ck - bk) / 1024
    }'
    echo "  every run (client, curl), seconds:"
    paste -d' ' <(cut -d' ' -f1 "$work/client") <(cut -d' ' -f1 "$work/curl") |
        awk '{ printf "    %.3f %.3f\n", $1 / 1e6, $2 / 1e6 }'
}

compare http "$url"
SSL_CERT_FILE="$tls/ca.pem" compare https "https://localhost:$https_port/body.bin" --cacert "$tls/ca.pem"

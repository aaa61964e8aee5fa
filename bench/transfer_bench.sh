#!/usr/bin/env bash
# Downloads a 512 MiB file from nginx on loopback, alternately with our HTTP
# client (events wired to a no-op pump) and with curl, on five roads: into
# memory over http and over https (curl to /dev/null), into a file in a
# directory on the disk over http, and into a file in /dev/shm over http and
# over https (curl -o into the same directory); reports median wall time as ratios, and the memory: peak RSS,
# and for our client the peaks of RssAnon, RssFile and RssShmem. For https
# the script makes a throwaway certificate authority with the openssl tool;
# our client trusts it through SSL_CERT_FILE, curl through --cacert.
#
#   bench/transfer_bench.sh [BUILD_DIR] [RUNS] [DISK_DIRECTORY]
#
# The served file lives in /dev/shm. Needs nginx, curl, GNU time
# (/usr/bin/time) and openssl.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-9}
disk_parent=${3:-/var/tmp}
bench="$build/transfer_bench"
size=$((512 * 1024 * 1024))

[ -x "$bench" ] || { echo "build $bench first: cmake -S . -B $build -DQUARROW_BENCH=ON && cmake --build $build --target transfer_bench" >&2; exit 1; }
for tool in /usr/sbin/nginx curl /usr/bin/time openssl; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /dev/shm/quarrow-transfer-bench-XXXXXX)
disk=$(mktemp -d "$disk_parent/quarrow-transfer-bench-XXXXXX")
nginx_pid=""
cleanup() {
    stop_pid "$nginx_pid"
    rm -rf "$work" "$disk"
}
trap cleanup EXIT
source bench/lib.sh

mkdir -p "$work/www"
head -c "$size" /dev/urandom >"$work/www/body.bin"

make_authority "$work/tls"
tls="$work/tls"
start_nginx "$work/www" "$tls"
url="http://127.0.0.1:$port/body.bin"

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

# One run of our client: as measure, then its own memory peaks appended to
# "$out.memory", after checking that the body came whole.
measure_client() {
    local out=$1
    shift
    measure "$out" "$bench" "$address" "$@"
    grep -q "bytes=$size .*complete=1" "$work/stdout" || { echo "incomplete download: $(cat "$work/stdout")" >&2; exit 1; }
    sed -E 's/.*anon_kib=([0-9]+) file_kib=([0-9]+) shmem_kib=([0-9]+).*/\1 \2 \3/' "$work/stdout" >>"$out.memory"
}

# run_target KEY NAME DIRECTORY ADDRESS [CURL_OPTIONS...]: alternating runs
# from ADDRESS into DIRECTORY (or into memory when it is empty), then the
# medians.
run_target() {
    local name=$2 directory=$3 client=$work/client-$1 curl=$work/curl-$1
    address=$4
    shift 4
    local ours=() theirs=(/dev/null)
    if [ -n "$directory" ]; then
        ours=("$directory/client.bin")
        theirs=("$directory/curl.bin")
    fi
    : >"$client"; : >"$client.memory"; : >"$curl"
    measure_client "$client" "${ours[@]}" # warm-up, page cache and all
    for run in $(seq "$runs"); do
        rm -f "${ours[@]}" "$directory/curl.bin"
        if [ $((run % 2)) -eq 1 ]; then
            measure_client "$client" "${ours[@]}"
            measure "$curl" curl -s "$@" -o "${theirs[0]}" "$address"
        else
            measure "$curl" curl -s "$@" -o "${theirs[0]}" "$address"
            measure_client "$client" "${ours[@]}"
        fi
    done
    rm -f "${ours[@]}" "$directory/curl.bin"
    sed -i 1d "$client"
    sed -i 1d "$client.memory"
    local client_us curl_us client_kib curl_kib anon file shmem
    client_us=$(cut -d' ' -f1 "$client" | median)
    curl_us=$(cut -d' ' -f1 "$curl" | median)
    client_kib=$(cut -d' ' -f2 "$client" | median)
    curl_kib=$(cut -d' ' -f2 "$curl" | median)
    anon=$(cut -d' ' -f1 "$client.memory" | median)
    file=$(cut -d' ' -f2 "$client.memory" | median)
    shmem=$(cut -d' ' -f3 "$client.memory" | median)
    awk -v name="$name" -v cu="$client_us" -v ku="$curl_us" -v ck="$client_kib" -v kk="$curl_kib" \
        -v an="$anon" -v fi="$file" -v sh="$shmem" -v runs="$runs" 'BEGIN {
        printf "%s: 512 MiB from nginx on loopback, median of %d alternating runs\n", name, runs
        printf "  our client: %.3f s, VmHWM %.1f MiB (RssAnon %.1f, RssFile %.1f, RssShmem %.1f MiB)\n", cu / 1e6, ck / 1024, an / 1024, fi / 1024, sh / 1024
        printf "  curl:       %.3f s, VmHWM %.1f MiB\n", ku / 1e6, kk / 1024
        printf "  wall time ratio (client / curl): %.2f\n", cu / ku
    }'
    echo "  every run (client, curl), seconds:"
    paste -d' ' <(cut -d' ' -f1 "$client") <(cut -d' ' -f1 "$curl") |
        awk '{ printf "    %.3f %.3f\n", $1 / 1e6, $2 / 1e6 }'
}

# Our client trusts the throwaway authority as it would the system's.
export SSL_CERT_FILE="$tls/ca.pem"
mkdir -p "$work/target"
run_target memory "http into memory (curl -o /dev/null)" "" "$url"
run_target https "https into memory (curl -o /dev/null)" "" \
    "https://localhost:$https_port/body.bin" --cacert "$tls/ca.pem"
run_target disk "http into a file on the disk ($disk)" "$disk" "$url"
run_target shm "http into a file in /dev/shm" "$work/target" "$url"
run_target https-shm "https into a file in /dev/shm" "$work/target" \
    "https://localhost:$https_port/body.bin" --cacert "$tls/ca.pem"

# Shared by the benchmark scripts: a throwaway certificate authority, nginx
# in the foreground on a random loopback port over http and https, medians.
# Source it after setting `work` (a directory the caller removes).

# make_authority DIR: a certificate authority (DIR/ca.pem) and a certificate
# it signed for "localhost" (DIR/server.pem, DIR/server.key).
make_authority() {
    local tls=$1
    local ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
    mkdir -p "$tls"
    openssl req -x509 $ec -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 1 \
        -subj "/CN=Quarrow bench authority" 2>/dev/null
    openssl req $ec -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=localhost" 2>/dev/null
    printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n' >"$tls/server.ext"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
        -CAcreateserial -days 1 -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
}

# start_nginx WWW TLS [LAUNCHER...]: nginx in the foreground serving WWW on
# a random loopback port, over http at $port and over https at $https_port
# with TLS's certificate; sets nginx_pid, port and https_port. LAUNCHER, when
# given, runs nginx (a tether). Tries a few ports; fails when none works.
# The caller may set nginx_http (directives for the http block) and
# nginx_server (for both server blocks, locations for instance).
start_nginx() {
    local www=$1 tls=$2
    shift 2
    local conf_dir="$work/nginx"
    mkdir -p "$conf_dir"
    local temp_paths="client_body_temp_path $conf_dir/body;"
    for module in proxy fastcgi uwsgi scgi; do
        /usr/sbin/nginx -V 2>&1 | grep -q -- "--without-http_${module}_module" ||
            temp_paths="$temp_paths ${module}_temp_path $conf_dir/$module;"
    done
    for _ in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 30000))
        https_port=$((port + 1))
        cat >"$conf_dir/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $conf_dir/nginx.pid;
error_log $conf_dir/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    $temp_paths
    ${nginx_http:-}
    server { listen 127.0.0.1:$port; root $www; ${nginx_server:-} }
    server {
        listen 127.0.0.1:$https_port ssl;
        ssl_certificate $tls/server.pem;
        ssl_certificate_key $tls/server.key;
        root $www;
        ${nginx_server:-}
    }
}
CONF
        "$@" /usr/sbin/nginx -p "$conf_dir" -e "$conf_dir/error.log" -c "$conf_dir/nginx.conf" &
        nginx_pid=$!
        for _ in $(seq 100); do
            kill -0 "$nginx_pid" 2>/dev/null || break
            # Any answer at all, a 404 too, says it listens.
            curl -s -o /dev/null -m 1 "http://127.0.0.1:$port/" && return 0
            sleep 0.05
        done
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
        nginx_pid=""
    done
    echo "nginx did not start:" >&2
    cat "$conf_dir/error.log" >&2
    return 1
}

# stop_pid PID: ends a process the script started, by its id, and reaps it.
stop_pid() {
    [ -n "${1:-}" ] || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# An nginx log format of one line a request: its connection's serial number,
# status, body bytes, when it ended and how long it took (seconds). Hand it
# to start_nginx in nginx_http and name it in an access_log directive.
# shellcheck disable=SC2016
parts_log_format='log_format parts "$connection $status $body_bytes_sent $msec $request_time";'

# logged_since LOG FROM BYTES: the requests nginx logged in LOG from line
# FROM on, once their bodies add up to BYTES (a log line is written as its
# response ends, which may come a moment after the client has all it
# needs); at most 2 s.
logged_since() {
    local log=$1 from=$2 bytes=$3 deadline=$((SECONDS + 2))
    until [ "$(tail -n +"$from" "$log" | awk '{ sum += $3 } END { print sum + 0 }')" -ge "$bytes" ] ||
        [ $SECONDS -ge $deadline ]; do
        sleep 0.02
    done
    tail -n +"$from" "$log"
}

# opened_at: from logged requests on standard input, when each connection's
# first request began, in seconds after the first one's, comma-separated.
opened_at() {
    awk 'NF { start = $4 - $5; if (!($1 in first) || start < first[$1]) first[$1] = start }
        END { for (c in first) printf "%.3f\n", first[c] }' | sort -n |
        awk 'NR == 1 { zero = $1 } { printf "%s%.2f", (NR > 1 ? "," : ""), $1 - zero }'
}

# connections_of: the number of connections among logged requests on
# standard input, and of requests: "CONNECTIONS REQUESTS".
connections_of() { awk 'NF { n++; if (!($1 in seen)) { seen[$1] = 1; c++ } } END { print c + 0, n + 0 }'; }

# median: the median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# column_median ROAD WHO FIELD: the median of FIELD over the lines of the
# file $results whose first two fields are ROAD and WHO ("-" counts not).
column_median() {
    awk -v road="$1" -v who="$2" -v field="$3" '$1 == road && $2 == who && $field != "-" { print $field }' "$results" | median
}

# machine: the line that says what the figures were measured on.
machine() {
    echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), Linux $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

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

#!/usr/bin/env bash
# A local cluster on loopback: one private-server database, three application servers on it, and
# HAProxy in front of them (deploy/haproxy/dadaz.cfg).
#
#   scripts/cluster.sh start DIR              start everything; DIR/cluster.env tells where it is
#   scripts/cluster.sh stop DIR               stop everything that start DIR started
#   scripts/cluster.sh run DIR -- COMMAND...  start, run COMMAND with DIR/cluster.env in its
#                                             environment, stop (also when COMMAND fails); exits
#                                             with COMMAND's status
#   scripts/cluster.sh hosts DIR              what the balancer's checks say of each host:
#                                             "hostN STATUS CHECK" (UP L7OK, DOWN L4CON, ...)
#
# DIR holds the database (or the scratch PostgreSQL), the logs and the process ids; it is created
# when missing. A start that fails stops whatever it had started. Every address is 127.0.0.1 and
# every port is picked free at run time.
#
# Settings (environment):
#   BUILD                  build folder of the programs (default build)
#   DADAZ_CLUSTER_DB       postgres, sqlite or auto (default): auto takes PostgreSQL through
#                          scripts/pg-scratch.sh when PostgreSQL is installed, else one SQLite file
#                          for all hosts
#   DADAZ_CLUSTER_HOSTS    number of application servers, 1 to 3 (default 3)
#   DADAZ_LB_TCP_CHECK     set: the balancer only opens a TCP connection to check a host (also
#                          chosen, with a message, when the first host does not answer gRPC's
#                          health service)
#   DADAZ_LB_QUIET         set: the balancer logs no line per call
#   DADAZ_LB_TLS_CERT      PEM file (certificate chain and key): the balancer serves grpcs://;
#                          "auto" (with DADAZ_CLUSTER_TLS=1): with the cluster's own balancer
#                          certificate, which clients verify with DADAZ_CLUSTER_TLS_CA
#   DADAZ_LB_CLIENT_CA     with DADAZ_LB_TLS_CERT: clients may present certificates of these CAs,
#                          whose names the balancer forwards to the hosts
#   DADAZ_CLUSTER_TLS      1 (default): TLS with client certificates between the balancer and the
#                          hosts, certificates made by openssl in DIR/tls; the hosts trust the
#                          balancer by its certificate (--trusted-proxy dadaz-balancer) and
#                          serve grpcs:// only. 0: plain h2c, and the hosts trust the balancer by
#                          its address 127.0.0.1, which only suits a machine where nothing else
#                          runs
#   DADAZ_CLUSTER_PROMETHEUS  set: a Prometheus scrapes the hosts and the balancer
#                          (scripts/cluster-prometheus.sh)
#   DADAZ_CLUSTER_HOST_CPUS   CPU list (taskset -c form, such as 6-7 or 2,4): every host runs on
#                          these CPUs only; unset: wherever the scheduler puts them
#   DADAZ_CLUSTER_LB_CPUS  CPU list: the balancer runs on these CPUs only, with one thread per CPU
#                          (HAProxy starts as many threads as it may use CPUs)
#   DADAZ_CLUSTER_HOST_OPTIONS  more options for every host, split at spaces (such as
#                          "--client-share 1" for a load from one machine with one certificate)
#
# DIR/cluster.env sets DADAZ_CLUSTER_LB (grpc://127.0.0.1:PORT of the balancer),
# DADAZ_CLUSTER_DB_URI (what --db takes), DADAZ_CLUSTER_DB_KIND, DADAZ_CLUSTER_HOSTS and for
# each host N: DADAZ_CLUSTER_HOSTN (grpcs://127.0.0.1:PORT, or grpc:// without TLS) and
# DADAZ_CLUSTER_HOSTN_PID; with TLS also DADAZ_CLUSTER_TLS_CA and a client certificate
# (DADAZ_CLUSTER_CLIENT_CERT, DADAZ_CLUSTER_CLIENT_KEY, name dadaz-client) for calls straight to
# a host, which take them as DADAZ_TLS_CA_FILE, DADAZ_TLS_CERT_FILE and DADAZ_TLS_KEY_FILE; for each
# host DADAZ_CLUSTER_HOSTN_METRICS (http://127.0.0.1:PORT, its metrics address);
# DADAZ_CLUSTER_LB_METRICS (the balancer's exporter) and DADAZ_CLUSTER_PROMETHEUS with a Prometheus.
# DIR/haproxy.log has one line per call: back-end host, {session header}, HTTP status.
# Everything in DIR is readable by its owner only (the balancer's log holds session keys, DIR/tls
# the private keys).
set -euo pipefail
umask 077

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
DADAZ=${DADAZ_CLI:-$BUILD/bin/dadaz}
HAPROXY=${HAPROXY:-haproxy}
START_TIMEOUT=${DADAZ_CLUSTER_START_TIMEOUT:-30}

say() { echo "cluster: $*" >&2; }
# shellcheck source=scripts/cluster-prometheus.sh
. "$ROOT/scripts/cluster-prometheus.sh"
die() { say "$*"; exit 1; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# alive PID: the process runs (and is no zombie).
alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

# started_at PID: the process's start time (clock ticks since boot), which tells it apart from a
# later process that got the same id.
started_at() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $20 }'; }

# remember PID FILE: FILE keeps the id and the start time of the process.
remember() { echo "$1 $(started_at "$1")" >"$2"; }

# stop_file FILE NAME: stops the process that FILE remembers, if it is still that process.
stop_file() {
  local pid start
  read -r pid start <"$1" || return 0
  if [ -n "$start" ] && [ "$(started_at "$pid")" = "$start" ]; then stop_pid "$pid" "$2"; fi
}

# stop_pid PID NAME: SIGTERM, up to 10 s for a clean exit, then SIGKILL.
stop_pid() {
  local pid=$1 name=$2 i
  alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 100); do
    alive "$pid" || return 0
    sleep 0.1
  done
  say "$name (pid $pid) did not stop on SIGTERM: SIGKILL"
  kill -KILL "$pid" 2>/dev/null || true
}

# wait_line FILE PATTERN PID: waits until FILE has a line matching PATTERN, while PID runs.
wait_line() {
  local file=$1 pattern=$2 pid=$3 i
  for i in $(seq $((START_TIMEOUT * 10))); do
    grep -qE "$pattern" "$file" 2>/dev/null && return 0
    alive "$pid" || return 1
    sleep 0.1
  done
  return 1
}

# lb_command DIR COMMAND: one command on the balancer's administration socket.
lb_command() {
  python3 - "$1/haproxy.sock" "$2" <<'EOF'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
out = b""
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    out += chunk
sys.stdout.write(out.decode())
EOF
}

# make_certs DIR: a certificate authority of this cluster and, signed by it, certificates for the
# hosts, the balancer and a client (each name dadaz-NAME, valid for 127.0.0.1 and localhost too),
# in DIR/tls; NAME.pem holds certificate and key, as HAProxy reads them.
make_certs() {
  local d=$1/tls name
  mkdir -p "$d"
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -days 7 -subj /CN=dadaz-cluster-ca -keyout "$d/ca.key" -out "$d/ca.crt" 2>/dev/null ||
    die "openssl could not make the cluster's certificate authority"
  for name in host balancer client; do
    printf 'subjectAltName=DNS:dadaz-%s,DNS:localhost,IP:127.0.0.1\n' "$name" >"$d/$name.ext"
    openssl req "${ec[@]}" -subj "/CN=dadaz-$name" -keyout "$d/$name.key" -out "$d/$name.csr" 2>/dev/null &&
      openssl x509 -req -in "$d/$name.csr" -CA "$d/ca.crt" -CAkey "$d/ca.key" -CAcreateserial -days 7 \
        -extfile "$d/$name.ext" -out "$d/$name.crt" 2>/dev/null ||
      die "openssl could not make the certificate of dadaz-$name"
    cat "$d/$name.crt" "$d/$name.key" >"$d/$name.pem"
  done
  TLS_DIR=$d
}

start_database() {
  local dir=$1 kind=${DADAZ_CLUSTER_DB:-auto}
  if [ "$kind" = auto ]; then
    kind=sqlite
    if [ ! -f "$ROOT/scripts/pg-scratch.sh" ]; then
      say "scripts/pg-scratch.sh is not there: the hosts share one SQLite file"
    elif ! compgen -G '/usr/lib/postgresql/*/bin/initdb' >/dev/null; then
      say "PostgreSQL is not installed (scripts/install-deps.sh): the hosts share one SQLite file"
    else
      kind=postgres
    fi
  fi
  case "$kind" in
    postgres)
      [ -f "$ROOT/scripts/pg-scratch.sh" ] || die "DADAZ_CLUSTER_DB=postgres needs scripts/pg-scratch.sh"
      # The server's own user passes through DIR to its folder, and reads nothing else here.
      chmod 0711 "$dir"
      echo postgres >"$dir/db.kind"
      local uri
      uri=$(bash "$ROOT/scripts/pg-scratch.sh" start "$dir/pg" | grep -E '^postgres(ql)?://' | tail -n 1) ||
        die "the scratch PostgreSQL did not start"
      [ -n "$uri" ] || die "scripts/pg-scratch.sh printed no connection URI"
      DB_URI=$uri
      ;;
    sqlite)
      echo sqlite >"$dir/db.kind"
      DB_URI="$dir/private.db"
      ;;
    *) die "DADAZ_CLUSTER_DB must be postgres, sqlite or auto, not $kind" ;;
  esac
  DB_KIND=$kind
  # The schema exists before the first host opens the database.
  if "$DADAZ" user --help 2>/dev/null | grep -qE '^ +init( |$)'; then
    "$DADAZ" user init --db "$DB_URI" >/dev/null
  fi
}

# pin_command VARIABLE SETTING: sets the array VARIABLE to the taskset prefix that confines a
# command to the CPUs that the environment variable SETTING lists, or to nothing when SETTING is
# unset or empty; a list that is malformed or names CPUs this process may not use stops the start.
pin_command() {
  local -n pin=$1
  local list=${!2:-}
  pin=()
  [ -n "$list" ] || return 0
  [[ "$list" =~ ^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$ ]] || die "$2 is not a CPU list such as 4-5 or 2,6: $list"
  command -v taskset >/dev/null || die "taskset is not installed (util-linux)"
  taskset -c "$list" true 2>/dev/null || die "$2: cannot run on CPUs $list (not on this machine, or not allowed here)"
  pin=(taskset -c "$list")
}

# The host program: dadaz-appserver with the private server's and the demo's order server's
# plugins when both are built, else `dadaz appserver`, which has both built in.
host_command() {
  local program plugins=("$BUILD/libdadaz_private_server.so" "$BUILD/libdadaz_demo_orders.so")
  for program in "$BUILD/bin/dadaz-appserver" "$BUILD/appserver/dadaz-appserver"; do
    if [ -x "$program" ] && [ -f "${plugins[0]}" ] && [ -f "${plugins[1]}" ]; then
      HOST_COMMAND=("$program" --plugin "${plugins[0]}" --plugin "${plugins[1]}")
      return
    fi
  done
  HOST_COMMAND=("$DADAZ" appserver --db "$DB_URI")
}

start_host() {  # start_host DIR N
  local dir=$1 n=$2 pid address trust metrics
  if [ -n "$TLS_DIR" ]; then
    trust=(--tls-cert "$TLS_DIR/host.crt" --tls-key "$TLS_DIR/host.key" --tls-client-ca "$TLS_DIR/ca.crt"
      --trusted-proxy dadaz-balancer)
  else
    trust=(--trusted-proxy 127.0.0.1)  # by address: only where nothing else runs on this machine
  fi
  local options=()
  read -r -a options <<<"${DADAZ_CLUSTER_HOST_OPTIONS:-}"
  DADAZ_PRIVATE_DB="$DB_URI" "${PIN_HOSTS[@]}" "${HOST_COMMAND[@]}" --listen 127.0.0.1:0 --shutdown-grace 5 "${trust[@]}" "${options[@]}" \
    --metrics-listen 127.0.0.1:0 >"$dir/host$n.out" 2>"$dir/host$n.log" </dev/null &
  pid=$!
  remember "$pid" "$dir/host$n.pid"
  wait_line "$dir/host$n.out" '^listening on ' "$pid" || die "host $n did not start: $(tail -n 5 "$dir/host$n.log")"
  address=$(sed -n 's/^listening on \([^ ]*\).*/\1/p' "$dir/host$n.out" | head -n 1)
  wait_line "$dir/host$n.out" '^metrics on ' "$pid" || die "host $n serves no metrics: $(tail -n 5 "$dir/host$n.log")"
  metrics=$(sed -n 's|^metrics on http://\([^ ]*\).*|\1|p' "$dir/host$n.out" | head -n 1)
  eval "HOST${n}=\$address HOST${n}_PID=\$pid HOST${n}_METRICS=\$metrics"
}

start_balancer() {
  local dir=$1 attempt port pid
  for attempt in 1 2 3; do
    port=$(free_port)
    LB_METRICS=127.0.0.1:$(free_port)
    # A host that is not started (fewer than three) stays a server line the checks keep down.
    local tls=()
    [ -z "$TLS_DIR" ] || tls=(DADAZ_LB_HOST_CERT="$TLS_DIR/balancer.pem" DADAZ_LB_HOST_CA="$TLS_DIR/ca.crt")
    "${PIN_LB[@]}" env DADAZ_LB_LISTEN="127.0.0.1:$port" DADAZ_LB_STATS="$dir/haproxy.sock" DADAZ_LB_METRICS="$LB_METRICS" "${tls[@]}" \
      DADAZ_HOST1="${HOST1:-127.0.0.1:1}" DADAZ_HOST2="${HOST2:-127.0.0.1:1}" DADAZ_HOST3="${HOST3:-127.0.0.1:1}" \
      "$HAPROXY" -db -f "$ROOT/deploy/haproxy/dadaz.cfg" >"$dir/haproxy.log" 2>&1 </dev/null &
    pid=$!
    remember "$pid" "$dir/haproxy.pid"
    local i
    for i in $(seq $((START_TIMEOUT * 10))); do
      alive "$pid" || break
      if [ -S "$dir/haproxy.sock" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        LB="127.0.0.1:$port"
        LB_PID=$pid
        return 0
      fi
      sleep 0.1
    done
    stop_pid "$pid" haproxy
    grep -q 'cannot bind' "$dir/haproxy.log" || break  # only a lost race for the port is tried again
  done
  die "the balancer did not start: $(tail -n 5 "$dir/haproxy.log")"
}

# lb_hosts DIR: "NAME STATUS CHECK" for each host the balancer knows (from "show stat").
lb_hosts() {
  lb_command "$1" "show stat" | python3 -c '
import csv, sys
rows = list(csv.reader(line.lstrip("# ") for line in sys.stdin if line.strip()))
head = rows[0]
for r in rows[1:]:
    d = dict(zip(head, r))
    if d.get("pxname") == "dadaz_hosts" and d.get("svname", "").startswith("host"):
        print(d["svname"], d["status"], d.get("check_status", "").replace("* ", "") or "-")
'
}

# health_probe ADDRESS: asks a host the balancer's own health check (the bytes of
# deploy/haproxy/dadaz.cfg) and succeeds when the host answers SERVING.
health_probe() {
  python3 - "$1" "$ROOT/deploy/haproxy/dadaz.cfg" "$TLS_DIR" <<'EOF'
import re, socket, ssl, sys, time
host, port = sys.argv[1].rsplit(":", 1)
config = open(sys.argv[2]).read()
tls = sys.argv[3]
request = bytes.fromhex(re.search(r"tcp-check send-binary ([0-9a-f]+)", config).group(1))
expects = [bytes.fromhex(e) for e in re.findall(r"tcp-check expect (?:min-recv \d+ )?binary ([0-9a-f]+)", config)]
reply = b""
with socket.create_connection((host, int(port)), timeout=2) as raw:
    s = raw
    if tls:
        context = ssl.create_default_context(cafile=tls + "/ca.crt")
        context.load_cert_chain(tls + "/balancer.crt", tls + "/balancer.key")
        context.set_alpn_protocols(["h2"])
        s = context.wrap_socket(raw, server_hostname=host)
    s.sendall(request)
    end = time.time() + 2
    while not all(e in reply for e in expects) and time.time() < end:
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            break
        reply += chunk
sys.exit(0 if expects and all(e in reply for e in expects) else 1)
EOF
}

# Waits until a completed check has seen every started host up.
wait_hosts_up() {
  local dir=$1 deadline=$((SECONDS + START_TIMEOUT)) up
  while [ "$SECONDS" -le "$deadline" ]; do
    up=$(lb_hosts "$dir" | awk -v hosts="$HOSTS" \
      'substr($1, 5) + 0 <= hosts && $2 == "UP" && $3 ~ /^L[467]OK$/ { n++ } END { print n + 0 }')
    [ "$up" = "$HOSTS" ] && return 0
    sleep 0.2
  done
  die "the balancer does not see every host up: $(lb_hosts "$dir" | tr '\n' ';')"
}

write_env() {
  local dir=$1 n scheme=grpc
  [ -z "$TLS_DIR" ] || scheme=grpcs
  {
    echo "DADAZ_CLUSTER_LB=grpc${DADAZ_LB_TLS_CERT:+s}://$LB"
    echo "DADAZ_CLUSTER_LB_PID=$LB_PID"
    echo "DADAZ_CLUSTER_DB_URI=$DB_URI"
    echo "DADAZ_CLUSTER_DB_KIND=$DB_KIND"
    echo "DADAZ_CLUSTER_HOSTS=$HOSTS"
    echo "DADAZ_CLUSTER_DIR=$dir"
    if [ -n "$TLS_DIR" ]; then
      echo "DADAZ_CLUSTER_TLS_CA=$TLS_DIR/ca.crt"
      echo "DADAZ_CLUSTER_CLIENT_CERT=$TLS_DIR/client.crt"
      echo "DADAZ_CLUSTER_CLIENT_KEY=$TLS_DIR/client.key"
    fi
    echo "DADAZ_CLUSTER_LB_METRICS=http://$LB_METRICS"
    if [ -n "${PROMETHEUS_URL:-}" ]; then echo "DADAZ_CLUSTER_PROMETHEUS=$PROMETHEUS_URL"; fi
    for n in $(seq "$HOSTS"); do
      eval "echo DADAZ_CLUSTER_HOST$n=$scheme://\$HOST$n"
      eval "echo DADAZ_CLUSTER_HOST${n}_PID=\$HOST${n}_PID"
      eval "echo DADAZ_CLUSTER_HOST${n}_METRICS=http://\$HOST${n}_METRICS"
    done
  } >"$dir/cluster.env.tmp"
  mv "$dir/cluster.env.tmp" "$dir/cluster.env"
}

cmd_stop() {
  local dir=$1 f
  [ -d "$dir" ] || return 0
  stop_prometheus "$dir"
  if [ -f "$dir/haproxy.pid" ]; then stop_file "$dir/haproxy.pid" haproxy; rm -f "$dir/haproxy.pid"; fi
  for f in "$dir"/host*.pid; do
    [ -f "$f" ] || continue
    stop_file "$f" "$(basename "$f" .pid)"
    rm -f "$f"
  done
  if [ "$(cat "$dir/db.kind" 2>/dev/null)" = postgres ]; then
    bash "$ROOT/scripts/pg-scratch.sh" stop "$dir/pg" >/dev/null || say "the scratch PostgreSQL did not stop cleanly"
  fi
  rm -f "$dir/db.kind" "$dir/cluster.env"
  rm -rf "$dir/tls"
}

cmd_start() {
  local dir=$1 n
  HOSTS=${DADAZ_CLUSTER_HOSTS:-3}
  case "$HOSTS" in 1 | 2 | 3) ;; *) die "DADAZ_CLUSTER_HOSTS must be 1, 2 or 3" ;; esac
  [ -x "$DADAZ" ] || die "$DADAZ is not built (cmake --build $BUILD --target dadaz_cli)"
  command -v "$HAPROXY" >/dev/null || die "haproxy is not installed (scripts/install-deps.sh)"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [ ! -f "$dir/cluster.env" ] || die "$dir holds a running cluster: scripts/cluster.sh stop $dir first"
  # Whatever fails from here on leaves nothing running.
  STARTING=$dir
  trap 'status=$?; trap - EXIT; if [ $status != 0 ]; then cmd_stop "$STARTING"; fi; exit $status' EXIT
  trap 'exit 130' INT TERM
  TLS_DIR=
  case "${DADAZ_CLUSTER_TLS:-1}" in
    1) command -v openssl >/dev/null || die "openssl is not installed (scripts/install-deps.sh)"; make_certs "$dir" ;;
    0) ;;
    *) die "DADAZ_CLUSTER_TLS must be 1 or 0" ;;
  esac
  if [ "${DADAZ_LB_TLS_CERT:-}" = auto ]; then
    [ -n "$TLS_DIR" ] || die "DADAZ_LB_TLS_CERT=auto needs DADAZ_CLUSTER_TLS=1"
    export DADAZ_LB_TLS_CERT="$TLS_DIR/balancer.pem"
  fi
  pin_command PIN_HOSTS DADAZ_CLUSTER_HOST_CPUS
  pin_command PIN_LB DADAZ_CLUSTER_LB_CPUS
  start_database "$dir"
  host_command
  say "hosts: ${HOST_COMMAND[*]}"
  for n in $(seq "$HOSTS"); do start_host "$dir" "$n"; done
  if [ -z "${DADAZ_LB_TCP_CHECK:-}" ] && ! health_probe "$HOST1"; then
    say "the hosts do not answer the gRPC health service: the balancer only checks that they accept TCP"
    export DADAZ_LB_TCP_CHECK=1
  fi
  start_balancer "$dir"
  wait_hosts_up "$dir"
  if prometheus_wanted; then start_prometheus "$dir"; fi
  write_env "$dir"
  trap - EXIT INT TERM
  say "balancer grpc${DADAZ_LB_TLS_CERT:+s}://$LB in front of $HOSTS hosts on $DB_KIND ($DB_URI); stop with: scripts/cluster.sh stop $dir"
}

cmd_run() {
  local dir=$1 status=0
  shift
  [ "${1:-}" = -- ] && shift
  [ $# -gt 0 ] || die "run needs a command after --"
  (cmd_start "$dir") || exit 1
  dir=$(cd "$dir" && pwd)
  RUNNING=$dir
  trap 'cmd_stop "$RUNNING"' EXIT
  trap 'exit 130' INT TERM
  set -a
  # shellcheck disable=SC1091
  . "$dir/cluster.env"
  set +a
  "$@" || status=$?
  exit "$status"
}

case "${1:-}" in
  start) [ $# = 2 ] || die "usage: $0 start DIR"; cmd_start "$2" ;;
  stop) [ $# = 2 ] || die "usage: $0 stop DIR"; cmd_stop "$2" ;;
  run) [ $# -ge 3 ] || die "usage: $0 run DIR -- COMMAND..."; cmd_run "${@:2}" ;;
  hosts) [ $# = 2 ] || die "usage: $0 hosts DIR"; lb_hosts "$2" ;;
  *) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac

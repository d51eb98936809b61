#!/usr/bin/env bash
# The cluster test: three application servers on one database behind the balancer, on loopback.
#   1. the demo against the balancer;
#   2. 32 clients x 200 calls, each client a session of its own, spread over the hosts;
#   3. the same load again, with one host killed (SIGKILL) halfway: every client completes, or gets
#      one transport error and completes after creating its objects again on another host with
#      its log-on session (no new log-on); no client ever gets a reply meant for another;
#   4. every session the clients opened is in the database afterwards;
#   5. SIGTERM to another host: the balancer's health check takes it out, and new sessions work on
#      the host that is left;
#   6. a client straight on a host that claims to be others (x-forwarded-for, a client identity)
#      gets no benefit: its failed log-ons and its objects count against itself.
# The balancer speaks TLS with client certificates to the hosts (scripts/cluster.sh's default);
# DADAZ_CLUSTER_TLS=0 runs it without, where step 6 only reports what the spoofing client got.
# Usage: tests/cluster/cluster_test.sh [BUILD]   (BUILD: the build folder, default build)
# Stops every process it started, also on failure; bounded by timeouts at every step.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD=${1:-${BUILD:-build}}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
DADAZ="$BUILD/bin/dadaz"
LOAD="$BUILD/tests/cluster/dadaz_cluster_load"
SPOOF="$BUILD/tests/cluster/dadaz_spoof_client"
CLUSTER="$ROOT/scripts/cluster.sh"
CLIENTS=32
CALLS=200
USERS=33  # a user of its own for each client, and one for the client pinned to a host

say() { echo "cluster-test: $*"; }
fail() { say "FAILED: $*"; exit 1; }
for program in "$DADAZ" "$LOAD" "$SPOOF"; do [ -x "$program" ] || fail "$program is not built"; done

# A folder the postgres user can enter (the scratch PostgreSQL runs as that user).
DIR=$(mktemp -d /tmp/dadaz-cluster-XXXXXX)
chmod 755 "$DIR"
PINNED=
cleanup() {
  local status=$?
  if [ -n "$PINNED" ]; then kill "$PINNED" 2>/dev/null || true; fi
  bash "$CLUSTER" stop "$DIR/cluster" || true
  if [ "$status" = 0 ]; then rm -rf "$DIR"; else say "logs kept in $DIR"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Nothing of the user who runs the test is read or written.
export DADAZ_REGISTRY="$DIR/registry.reg" DADAZ_ERROR_LOG="$DIR/error.log"
: >"$DADAZ_REGISTRY"
export DADAZ_REMOTE_TIMEOUT_MS=60000

start_cluster() {
  timeout 120 bash "$CLUSTER" start "$DIR/cluster" || fail "the cluster did not start"
  set -a
  . "$DIR/cluster/cluster.env"
  set +a
  # A client straight on a host presents the cluster's client certificate, where the hosts need one.
  STRAIGHT=()
  if [ -n "${DADAZ_CLUSTER_TLS_CA:-}" ]; then
    STRAIGHT=(DADAZ_TLS_CA_FILE="$DADAZ_CLUSTER_TLS_CA" DADAZ_TLS_CERT_FILE="$DADAZ_CLUSTER_CLIENT_CERT"
      DADAZ_TLS_KEY_FILE="$DADAZ_CLUSTER_CLIENT_KEY")
  fi
}

# Users load-1 .. load-33 with one password; load-K holds the right LOAD.RK only, so that the
# rights answers of the users differ.
PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
seed_users() {
  local k
  for k in $(seq "$USERS"); do
    "$DADAZ" user add --db "$DADAZ_CLUSTER_DB_URI" "load-$k" <<<"$PASSWORD" >/dev/null || fail "user add load-$k"
  done
  for k in $(seq "$USERS"); do
    "$DADAZ" user grant --db "$DADAZ_CLUSTER_DB_URI" "load-$k" "LOAD.R$k" >/dev/null || fail "user grant load-$k"
  done
}

# sessions_per_host FROM: distinct session headers each host served in the balancer's log from
# line FROM on, as "host1 N host2 N host3 N".
sessions_per_host() {
  tail -n +"$1" "$DIR/cluster/haproxy.log" | awk '
    $1 ~ /^host[0-9]$/ && $2 != "{}" && !seen[$1 " " $2]++ { n[$1]++ }
    END { for (h = 1; h <= 3; h++) printf "host%d %d ", h, n["host" h] + 0 }'
}

log_lines() { wc -l <"$DIR/cluster/haproxy.log"; }

run_load() {  # run_load NAME [load options...]
  local name=$1
  shift
  say "$name: $CLIENTS clients x $CALLS calls"
  local status=0
  # Each client from a loopback address of its own, all logging on at once: the hosts trust the
  # balancer's x-forwarded-for, so none is refused for the others' log-ons under way.
  timeout 300 "$LOAD" --host "$DADAZ_CLUSTER_LB" --user-prefix load- --users "$CLIENTS" --clients "$CLIENTS" \
    --sources "$CLIENTS" --logons "$CLIENTS" --calls "$CALLS" "$@" <<<"$PASSWORD" >"$DIR/$name.out" 2>"$DIR/$name.err" || status=$?
  grep -E '^(summary|killed|last message)' "$DIR/$name.out" | sed 's/^/    /'
  if [ "$status" != 0 ]; then
    grep -v ' errors 0 first-error -$' "$DIR/$name.out" | grep '^client' | head -n 10 | sed 's/^/    /'
    tail -n 5 "$DIR/$name.err" | sed 's/^/    /'
    fail "$name: not every client completed (status $status)"
  fi
}

# check_sessions NAME: every session the clients of a run opened is in the database.
check_sessions() {
  local name=$1 list expected found
  list=$(awk '$1 == "client" && $6 != "-" { printf "%s'\''%s'\''", sep, $6; sep = "," }' "$DIR/$name.out")
  expected=$(grep -c '^client' "$DIR/$name.out")
  local query="SELECT count(*) FROM sessions WHERE guid IN ($list)"
  case "$DADAZ_CLUSTER_DB_KIND" in
    sqlite)
      sql() { python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute(sys.argv[2]).fetchone()[0])' "$@"; }
      found=$(sql "$DADAZ_CLUSTER_DB_URI" "$query")
      [ "$(sql "$DADAZ_CLUSTER_DB_URI" 'PRAGMA integrity_check')" = ok ] || fail "the SQLite database is damaged"
      ;;
    postgres) found=$(psql "$DADAZ_CLUSTER_DB_URI" -tAc "$query") ;;
  esac
  say "$name: $found of $expected sessions in the database ($DADAZ_CLUSTER_DB_KIND)"
  [ "$found" = "$expected" ] || fail "$name: acknowledged log-on sessions are missing from the database"
}

start_cluster
seed_users

# The balancer keeps a session on one host only when the client names its session in every call.
from=$(log_lines)
"$DADAZ" login --host "$DADAZ_CLUSTER_LB" --user load-1 <<<"$PASSWORD" >/dev/null || fail "log-on through the balancer"
sleep 0.5  # the log line of the last call
if ! tail -n +"$((from + 1))" "$DIR/cluster/haproxy.log" | awk '$1 ~ /^host/ && $2 != "{}" { ok = 1 } END { exit !ok }'; then
  say "SKIPPED: the client sends no dadaz-session header, so sessions cannot keep to one of several hosts;"
  say "         the demo and the load run against one host behind the balancer, without the host kill"
  bash "$CLUSTER" stop "$DIR/cluster"
  export DADAZ_CLUSTER_DB=$DADAZ_CLUSTER_DB_KIND DADAZ_CLUSTER_HOSTS=1
  start_cluster
  "$DADAZ" user list --db "$DADAZ_CLUSTER_DB_URI" | grep -q 'load-1' || seed_users  # a fresh scratch database
fi

say "demo against the balancer $DADAZ_CLUSTER_LB ($DADAZ_CLUSTER_HOSTS hosts, $DADAZ_CLUSTER_DB_KIND)"
timeout 300 "$DADAZ" demo --host "$DADAZ_CLUSTER_LB" --db "$DADAZ_CLUSTER_DB_URI" >"$DIR/demo.out" 2>&1 ||
  { tail -n 20 "$DIR/demo.out"; fail "the demo against the balancer"; }
grep '^figures' "$DIR/demo.out" | sed 's/^/    /'

from=$(($(log_lines) + 1))
run_load load
spread=$(sessions_per_host "$from")
say "load: sessions per host: $spread"
check_sessions load
if [ "$DADAZ_CLUSTER_HOSTS" -gt 1 ]; then
  used=$(awk '{ for (i = 2; i <= NF; i += 2) if ($i > 0) n++ } END { print n + 0 }' <<<"$spread")
  [ "$used" = "$DADAZ_CLUSTER_HOSTS" ] || fail "the sessions were not spread over the $DADAZ_CLUSTER_HOSTS hosts"
fi

if [ "$DADAZ_CLUSTER_HOSTS" -lt 3 ]; then
  say "SKIPPED: the host kill needs three hosts"
  say "PASSED (without the host kill)"
  exit 0
fi

from=$(($(log_lines) + 1))
run_load failover --kill-pid "$DADAZ_CLUSTER_HOST2_PID" --kill-after-call $((CALLS / 2))
say "failover: sessions seen per host (a session that moved counts on both): $(sessions_per_host "$from")"
grep -q '^killed pid.*while every client' "$DIR/failover.out" || fail "failover: host 2 was not killed in the middle of the load"
# Whoever lost its objects got one clear transport error: unreachable, object gone or no such object.
bad=$(awk '$1 == "client" && $10 > 0 && $12 !~ /^0x8004500[135]$/' "$DIR/failover.out")
[ -z "$bad" ] || { echo "$bad"; fail "failover: a client got another error than the host's loss"; }
recovered=$(awk '$1 == "client" && $10 > 0' "$DIR/failover.out" | wc -l)
say "failover: $recovered clients lost their host and went on with new objects on another host; their errors:"
awk '$1 == "client" && $10 > 0 { n[$12]++ } END { for (e in n) printf "    %s x %d\n", e, n[e] }' "$DIR/failover.out"
awk '$1 == "client" && $10 > 0 { $1 = $1; sub(/.*first-error /, ""); print "    e.g. " $0; exit }' "$DIR/failover.out"
[ "$recovered" -gt 0 ] || say "note: no session of this run was on host 2"
check_sessions failover

# A host that drains answers NOT_SERVING to the health check: the balancer stops sending it sessions.
# A client straight on host 3 keeps objects there, so that the host has something to finish.
env "${STRAIGHT[@]}" "$LOAD" --host "$DADAZ_CLUSTER_HOST3" --users 1 --first-user "$USERS" --clients 1 --calls 100000 <<<"$PASSWORD" >"$DIR/pinned.out" 2>&1 &
PINNED=$!
sleep 1
say "drain: SIGTERM to host 3"
kill -TERM "$DADAZ_CLUSTER_HOST3_PID"
started=$SECONDS
until bash "$CLUSTER" hosts "$DIR/cluster" | grep -q '^host3 DOWN'; do
  [ $((SECONDS - started)) -lt 15 ] || fail "drain: the balancer still sends sessions to host 3"
  sleep 0.1
done
say "drain: the balancer took host 3 out ($(bash "$CLUSTER" hosts "$DIR/cluster" | awk '$1 == "host3" { print $3 }'))"
CLIENTS=8 CALLS=20 run_load drained
grep -q '^summary clients 8 completed 8 ' "$DIR/drained.out" || fail "drain: a new session got an error"
started=$SECONDS
while kill -0 "$DADAZ_CLUSTER_HOST3_PID" 2>/dev/null; do
  [ $((SECONDS - started)) -lt 15 ] || fail "drain: host 3 did not exit after its grace period"
  sleep 0.1
done
say "drain: host 3 exited; its own client: $(grep '^client' "$DIR/pinned.out" | sed 's/.*first-error //')"
wait "$PINNED" || true
PINNED=

# A client on a machine that reaches the hosts, straight to host 1, claiming to be 60 other
# clients for its log-ons and 1500 for its objects.
env "${STRAIGHT[@]}" timeout 120 "$SPOOF" --host "$DADAZ_CLUSTER_HOST1" --attempts 60 --objects 1500 \
  >"$DIR/spoof.out" 2>"$DIR/spoof.err" || { cat "$DIR/spoof.err"; fail "spoof: the spoofing client did not run"; }
say "spoof: $(cat "$DIR/spoof.out")"
read -r _ _ checked _ _ _ held _ _ _ <"$DIR/spoof.out"
if [ -n "${DADAZ_CLUSTER_TLS_CA:-}" ]; then
  # Its own identity: 30 failed log-ons are free for one client, 1024 objects its quota.
  [ "$checked" -le 30 ] || fail "spoof: $checked of 60 passwords were checked for one client (30 allowed)"
  [ "$held" -le 1024 ] || fail "spoof: one client holds $held objects (1024 allowed)"
else
  say "note: without TLS the hosts trust any process on this machine as the balancer (DADAZ_CLUSTER_TLS=0)"
fi
say "PASSED"

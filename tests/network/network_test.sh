#!/usr/bin/env bash
# The network test bed: PostgreSQL, the balancer and three application servers each in a network
# namespace of its own, the clients in another, all on one bridge (10.231.0.0/24, which exists
# only inside these namespaces), set up as deploy/README.md sets up three machines: the
# balancer's server lines made from a list of hosts, and firewall rules that let only the
# balancer reach the hosts.
#   1. the demo through the balancer at 0, 5 and 20 ms one-way delay on every host's link (vde2's
#      wirefilter between two tap devices), with the round trip measured under load;
#   2. a partition between host 1 and PostgreSQL (nftables): the host turns NOT_SERVING, the
#      balancer sends new sessions elsewhere, no acknowledged log-on is lost, and the host serves
#      again once the link heals;
#   3. a partition between the balancer and host 2: the balancer takes it out like a killed host,
#      and sessions there move on after one error;
#   4. a client cut off in the middle of a call: the host frees its objects when their lease ends.
# Balancer and hosts speak TLS with client certificates (made by openssl at start, as
# scripts/cluster.sh makes them): the hosts trust the balancer by its certificate.
# Usage: tests/network/network_test.sh [BUILD]   (BUILD: the build folder, default build)
# Needs root with CAP_NET_ADMIN; without it, says so and runs the loopback cluster test instead.
# Every namespace, device and process it makes is removed on exit, also on failure or interrupt.
# Settings: DADAZ_NET_DELAYS (default "0 5 20"), DADAZ_NET_JITTER (percent of the delay, 10),
# DADAZ_NET_INITCWND (the first flight in segments on every link, 1000; 0: the kernel's own), DADAZ_NET_DEMO_ONLY=1 stops after the demo runs,
# DADAZ_NET_KEEP=1 keeps the logs of a passing run.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD=${1:-${BUILD:-build}}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
DADAZ="$BUILD/bin/dadaz"
LOAD="$BUILD/tests/cluster/dadaz_cluster_load"
DELAYS=${DADAZ_NET_DELAYS:-0 5 20}
JITTER=${DADAZ_NET_JITTER:-10}
INITCWND=${DADAZ_NET_INITCWND:-1000}
NET=10.231.0
PORT_HOST=48100
PORT_LB=48000
LEASE=6  # seconds: the hosts' idle lease, short so that step 4 sees it end

say() { echo "network-test: $*"; }
fail() { say "FAILED: $*"; exit 1; }

# ---- can this run make namespaces? ----
TAG=dz$(printf '%04x' $((RANDOM % 65536)))
if [ "$(id -u)" != 0 ] || ! ip netns add "$TAG-probe" 2>/dev/null; then
  say "SKIPPED: no CAP_NET_ADMIN (network namespaces cannot be made here): the loopback cluster test runs instead"
  exec bash "$ROOT/tests/cluster/cluster_test.sh" "$BUILD"
fi
ip netns del "$TAG-probe"
for tool in vde_switch wirefilter nft haproxy stdbuf openssl; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh)"
done
for program in "$DADAZ" "$LOAD" "$BUILD/appserver/dadaz-appserver" "$BUILD/libdadaz_private_server.so" \
  "$BUILD/libdadaz_demo_orders.so"; do
  [ -e "$program" ] || fail "$program is not built"
done

# A folder the postgres user can enter (the scratch PostgreSQL runs as that user).
DIR=$(mktemp -d /tmp/dadaz-network-XXXXXX)
chmod 755 "$DIR"
NAMESPACES=()

# on NODE COMMAND...: runs COMMAND in the namespace of NODE.
on() { local node=$1; shift; ip netns exec "$TAG-$node" "$@"; }

cleanup() {
  local status=$? ns pid
  trap - EXIT
  trap '' INT TERM  # a second signal does not cut the clean-up short
  if [ -f "$DIR/pg/port" ]; then on pg bash "$ROOT/scripts/pg-scratch.sh" stop "$DIR/pg" >/dev/null 2>&1 || true; fi
  # Every process this test started runs in one of its namespaces: TERM, then KILL what is left.
  for sig in TERM KILL; do
    for ns in "${NAMESPACES[@]}"; do
      for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -"$sig" "$pid" 2>/dev/null || true; done
    done
    [ "$sig" = KILL ] || for _ in $(seq 50); do
      local left=0
      for ns in "${NAMESPACES[@]}"; do [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] || left=1; done
      [ "$left" = 1 ] || break
      sleep 0.1
    done
  done
  # Deleting a namespace deletes its devices (veth ends, taps, bridges) with it.
  for ns in "${NAMESPACES[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  if [ "$status" = 0 ] && [ -z "${DADAZ_NET_KEEP:-}" ]; then rm -rf "$DIR"; else say "logs kept in $DIR"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- the network ----
# Nodes and their addresses. Host N is hN at $NET.1N.
declare -A ADDR=([lb]=$NET.2 [pg]=$NET.10 [h1]=$NET.11 [h2]=$NET.12 [h3]=$NET.13 [cl]=$NET.100)
NODES=(lb pg h1 h2 h3 cl)
HOSTS=(h1 h2 h3)

make_network() {
  local node
  ip netns add "$TAG-net" && NAMESPACES+=("$TAG-net")
  ip -n "$TAG-net" link set lo up
  ip -n "$TAG-net" link add br0 type bridge
  ip -n "$TAG-net" link set br0 up
  for node in "${NODES[@]}"; do
    ip netns add "$TAG-$node" && NAMESPACES+=("$TAG-$node")
    # The pair is made inside the namespaces: no device of this test ever exists outside them.
    ip -n "$TAG-net" link add "v$node" type veth peer name eth0 netns "$TAG-$node"
    ip -n "$TAG-net" link set "v$node" master br0 up
    ip -n "$TAG-$node" link set lo up
    ip -n "$TAG-$node" addr add "${ADDR[$node]}/24" dev eth0
    ip -n "$TAG-$node" link set eth0 up
    # As deploy/README.md sets up the hosts and the balancer: a large first flight, so that a block
    # of rows leaves in one round trip rather than waiting for the congestion window to grow.
    if [ "$INITCWND" != 0 ]; then
      ip -n "$TAG-$node" route change "$NET.0/24" dev eth0 proto kernel scope link src "${ADDR[$node]}" \
        initcwnd "$INITCWND" initrwnd "$INITCWND"
    fi
  done
  # Static neighbour entries: no ARP exchange crosses a delayed link in the middle of a call.
  local a b mac
  for a in "${NODES[@]}"; do
    mac=$(ip -n "$TAG-$a" -o link show eth0 | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p')
    for b in "${NODES[@]}"; do
      [ "$a" = "$b" ] || ip -n "$TAG-$b" neigh replace "${ADDR[$a]}" lladdr "$mac" dev eth0 nud permanent
    done
  done
}

# set_delay MS: every host's link gets MS ms of delay each way. Each host's veth end moves to a
# bridge of its own with tap A; vde_switch serves A as a hub, and wirefilter carries the frames
# between that hub and tap B on the main bridge, delayed (at 0 ms through the same path, so that
# the figures at each delay differ by the delay alone).
set_delay() {
  local ms=$1 n host delay
  for n in 1 2 3; do
    host=h$n
    if [ -f "$DIR/wire$n.pid" ]; then kill -- -"$(cat "$DIR/wire$n.pid")" 2>/dev/null || true; rm -f "$DIR/wire$n.pid"; fi
    if ! ip -n "$TAG-net" link show "bh$n" >/dev/null 2>&1; then
      ip -n "$TAG-net" link add "bh$n" type bridge
      ip -n "$TAG-net" link set "bh$n" up
      ip -n "$TAG-net" tuntap add dev "ta$n" mode tap
      ip -n "$TAG-net" tuntap add dev "tb$n" mode tap
      ip -n "$TAG-net" link set "ta$n" master "bh$n" up
      ip -n "$TAG-net" link set "tb$n" master br0 up
      ip -n "$TAG-net" link set "v$host" nomaster
      ip -n "$TAG-net" link set "v$host" master "bh$n"
      mkdir -p "$DIR/vde$n"
      on net vde_switch --daemon --hub --tap "ta$n" --sock "$DIR/vde$n/ctl" --pidfile "$DIR/vde$n.pid" \
        </dev/null >"$DIR/vde$n.log" 2>&1
    fi
    delay=0
    # Jitter: JITTER percent of the delay, at least 1 ms.
    [ "$ms" = 0 ] || delay="$ms+$(((ms * JITTER + 99) / 100))"
    [ "$ms" = 0 ] || [ "$JITTER" != 0 ] || delay=$ms
    # The shell that holds the pipe leads a process group of its own: killing the group ends both.
    on net setsid -f sh -c 'echo $$ >"$1"; sleep infinity | wirefilter -v "$2:tap://$3" -d "$4"' sh \
      "$DIR/wire$n.pid" "$DIR/vde$n/ctl" "tb$n" "$delay" </dev/null >"$DIR/wire$n.log" 2>&1
  done
  # Wait until every host answers through its new path.
  for n in 1 2 3; do
    local i
    for i in $(seq 100); do on cl ping -c 1 -W 1 "$NET.1$n" >/dev/null 2>&1 && break; sleep 0.1; done
    on cl ping -c 1 -W 1 "$NET.1$n" >/dev/null 2>&1 || fail "host $n is unreachable at $ms ms"
  done
}

# rtt NODE ADDRESS: the mean round trip in ms of 20 pings, one each 50 ms.
rtt() { on "$1" ping -q -c 20 -i 0.05 "$2" | sed -n 's/.*= [0-9.]*\/\([0-9.]*\)\/.*/\1/p'; }

# ---- firewall: the hosts take calls only from the balancer (deploy/README.md) ----
host_firewall() {  # host_firewall NODE
  on "$1" nft -f - <<EOF
table inet dadaz {
  chain input {
    type filter hook input priority 0; policy accept;
    tcp dport $PORT_HOST ip saddr != ${ADDR[lb]} drop
  }
}
EOF
}

# partition NODE PEER / heal NODE: drops everything between NODE and the address of PEER.
partition() {
  on "$1" nft -f - <<EOF
table inet dadaz_partition {
  chain input { type filter hook input priority -10; policy accept; ip saddr ${ADDR[$2]} drop; }
  chain output { type filter hook output priority -10; policy accept; ip daddr ${ADDR[$2]} drop; }
}
EOF
}
heal() { on "$1" nft delete table inet dadaz_partition; }

# ---- the services ----
# make_certs: a certificate authority of this run and, signed by it, the certificates of the hosts
# (dadaz-host) and the balancer (dadaz-balancer) in DIR/tls; NAME.pem holds certificate and key,
# as HAProxy reads them.
make_certs() {
  local d=$DIR/tls name ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  (umask 077 && mkdir -p "$d")
  openssl req -x509 "${ec[@]}" -days 1 -subj /CN=dadaz-network-ca -keyout "$d/ca.key" -out "$d/ca.crt" 2>/dev/null ||
    fail "openssl could not make the certificate authority"
  for name in host balancer; do
    printf 'subjectAltName=DNS:dadaz-%s\n' "$name" >"$d/$name.ext"
    openssl req "${ec[@]}" -subj "/CN=dadaz-$name" -keyout "$d/$name.key" -out "$d/$name.csr" 2>/dev/null &&
      openssl x509 -req -in "$d/$name.csr" -CA "$d/ca.crt" -CAkey "$d/ca.key" -CAcreateserial -days 1 \
        -extfile "$d/$name.ext" -out "$d/$name.crt" 2>/dev/null || fail "openssl could not make dadaz-$name"
    cat "$d/$name.crt" "$d/$name.key" >"$d/$name.pem"
  done
}

start_database() {
  DB_URI=$(on pg env PG_SCRATCH_LISTEN="${ADDR[pg]}" bash "$ROOT/scripts/pg-scratch.sh" start "$DIR/pg" |
    grep -E '^postgres(ql)?://' | tail -n 1) || fail "PostgreSQL did not start"
  on h1 "$DADAZ" user init --db "$DB_URI" >/dev/null 2>>"$DIR/users.log" || fail "user init: $(tail -n 1 "$DIR/users.log")"
}

start_host() {  # start_host N
  local n=$1
  on "h$n" env DADAZ_PRIVATE_DB="$DB_URI" "$BUILD/appserver/dadaz-appserver" \
    --plugin "$BUILD/libdadaz_private_server.so" --plugin "$BUILD/libdadaz_demo_orders.so" \
    --listen "$NET.1$n:$PORT_HOST" --tls-cert "$DIR/tls/host.crt" --tls-key "$DIR/tls/host.key" \
    --tls-client-ca "$DIR/tls/ca.crt" --trusted-proxy dadaz-balancer --lease "$LEASE" --shutdown-grace 5 \
    </dev/null >"$DIR/host$n.out" 2>"$DIR/host$n.log" &
  local i
  for i in $(seq 300); do grep -q '^listening on ' "$DIR/host$n.out" 2>/dev/null && return 0; sleep 0.1; done
  fail "host $n did not start: $(tail -n 3 "$DIR/host$n.log")"
}

start_balancer() {
  printf 'host%s %s:%s\n' 1 "$NET.11" "$PORT_HOST" 2 "$NET.12" "$PORT_HOST" 3 "$NET.13" "$PORT_HOST" >"$DIR/hosts.list"
  bash "$ROOT/deploy/haproxy/server-lines.sh" "$DIR/hosts.list" >"$DIR/haproxy.cfg"
  on lb env DADAZ_LB_LISTEN="${ADDR[lb]}:$PORT_LB" DADAZ_LB_STATS="$DIR/haproxy.sock" \
    DADAZ_LB_HOST_CERT="$DIR/tls/balancer.pem" DADAZ_LB_HOST_CA="$DIR/tls/ca.crt" \
    haproxy -db -f "$DIR/haproxy.cfg" </dev/null >"$DIR/haproxy.log" 2>&1 &
  LB="grpc://${ADDR[lb]}:$PORT_LB"
  wait_hosts "UP UP UP" 30 || fail "the balancer does not see the three hosts up: $(lb_hosts | tr '\n' ' ')"
}

lb_hosts() { bash "$ROOT/scripts/cluster.sh" hosts "$DIR" 2>/dev/null | awk '{ print $1, $2 }'; }
# wait_hosts "S1 S2 S3" SECONDS: until the balancer's states of host1..3 are S1 S2 S3.
wait_hosts() {
  local want=$1 until=$((SECONDS + $2)) now
  while [ "$SECONDS" -le "$until" ]; do
    now=$(lb_hosts | sort | awk '{ printf "%s%s", sep, $2; sep = " " }')
    [ "$now" = "$want" ] && return 0
    sleep 0.1
  done
  return 1
}

# ---- the runs ----
PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
USERS=0
add_users() {  # add_users N: users net-(USERS+1) .. net-(USERS+N)
  local k
  for k in $(seq $((USERS + 1)) $((USERS + $1))); do
    on cl "$DADAZ" user add --db "$DB_URI" "net-$k" <<<"$PASSWORD" >/dev/null 2>>"$DIR/users.log" ||
      fail "user add net-$k: $(tail -n 1 "$DIR/users.log")"
    on cl "$DADAZ" user grant --db "$DB_URI" "net-$k" "LOAD.R$k" >/dev/null 2>>"$DIR/users.log" ||
      fail "user grant net-$k: $(tail -n 1 "$DIR/users.log")"
  done
  FIRST_USER=$((USERS + 1))
  USERS=$((USERS + $1))
}

# load NAME CLIENTS CALLS [options]: clients from the client namespace through the balancer, as
# the users that the last add_users made; calls wait LOAD_TIMEOUT_MS (60000) at most.
load() {
  local name=$1 clients=$2 calls=$3
  shift 3
  local status=0
  on cl env DADAZ_REMOTE_TIMEOUT_MS="${LOAD_TIMEOUT_MS:-60000}" timeout 300 "$LOAD" --host "$LB" --user-prefix net- --users "$clients" --first-user "$FIRST_USER" \
    --clients "$clients" --calls "$calls" "$@" <<<"$PASSWORD" >"$DIR/$name.out" 2>"$DIR/$name.err" ||
    status=$?
  grep '^summary' "$DIR/$name.out" | sed 's/^/    /'
  return "$status"
}

# sessions_lost NAME: sessions the clients of a run were acknowledged that the database lacks.
sessions_lost() {
  local list expected found
  list=$(awk '$1 == "client" && $6 != "-" { printf "%s'\''%s'\''", sep, $6; sep = "," }' "$DIR/$1.out")
  expected=$(awk '$1 == "client" && $6 != "-"' "$DIR/$1.out" | wc -l)
  [ "$expected" -gt 0 ] || { echo 0; return; }
  found=$(on pg psql "$DB_URI" -tAc "SELECT count(*) FROM sessions WHERE guid IN ($list)")
  echo $((expected - found))
}

# The demo with a time stamp on each line of its output, so each step's time is known.
timed_demo() {  # timed_demo OUT [demo options]
  local out=$1
  shift
  on cl stdbuf -oL timeout 300 "$DADAZ" demo --host "$LB" --db "$DB_URI" "$@" 2>&1 |
    python3 -c '
import sys, time
start = time.monotonic()
for line in sys.stdin:
    print("%.4f %s" % (time.monotonic() - start, line.rstrip("\n")), flush=True)
' >"$out"
  grep -q '^[0-9.]* figures:' "$out"
}

# paging_seconds OUT: the paging time the demo's figures line reports.
paging_seconds() { sed -n 's/.* paging \([0-9.]*\) s.*/\1/p' "$1"; }

# step_times OUT: "S1 S2 ... S6 TOTAL": seconds from each numbered step's heading to the next.
step_times() {
  awk '$2 ~ /^[1-6]\.$/ { t[$2 + 0] = $1 } $2 == "figures:" { end = $1 }
       END { for (i = 1; i <= 6; i++) printf "%.3f ", ((i < 6 ? t[i + 1] : end) - t[i]); printf "%.3f\n", end }' "$1"
}

# Calls the balancer passed on since line FROM of its log.
calls_since() { tail -n +"$1" "$DIR/haproxy.log" | grep -c '^host[0-9] ' || true; }

say "namespaces $TAG-*: bridge $NET.0/24, balancer ${ADDR[lb]}, PostgreSQL ${ADDR[pg]}, hosts $NET.11-13, clients ${ADDR[cl]}"
make_network
make_certs
start_database
for n in 1 2 3; do start_host "$n"; host_firewall "h$n"; done
start_balancer
# The firewall holds: a client cannot reach a host directly, the balancer can.
if on cl timeout 3 bash -c "exec 3<>/dev/tcp/$NET.11/$PORT_HOST" 2>/dev/null; then fail "a client reached host 1 past the balancer"; fi
on lb timeout 3 bash -c "exec 3<>/dev/tcp/$NET.11/$PORT_HOST" 2>/dev/null || fail "the balancer cannot reach host 1"
say "firewall: hosts take calls from the balancer only"

# ---- 1. the demo at each delay ----
declare -A WALL RTT_CL RTT_PG STEPS CALLS PAGING
for ms in $DELAYS; do
  set_delay "$ms"
  from=$(($(wc -l <"$DIR/haproxy.log") + 1))
  # The round trips client -> host and host -> database, measured while the demo runs.
  rtt cl "$NET.11" >"$DIR/rtt-cl-$ms" &
  pings=$!
  rtt h1 "${ADDR[pg]}" >"$DIR/rtt-pg-$ms" &
  pings="$pings $!"
  timed_demo "$DIR/demo-$ms.out" || { tail -n 20 "$DIR/demo-$ms.out"; fail "the demo at $ms ms"; }
  # shellcheck disable=SC2086
  wait $pings
  RTT_CL[$ms]=$(cat "$DIR/rtt-cl-$ms")
  RTT_PG[$ms]=$(cat "$DIR/rtt-pg-$ms")
  CALLS[$ms]=$(calls_since "$from")
  STEPS[$ms]=$(step_times "$DIR/demo-$ms.out")
  WALL[$ms]=${STEPS[$ms]##* }
  say "demo at $ms ms one-way: whole demo ${WALL[$ms]} s, $((CALLS[$ms])) calls through the balancer; round trip client-host ${RTT_CL[$ms]} ms, host-database ${RTT_PG[$ms]} ms"
  say "    seconds per step (log-on, rights, paging, edit/find, from the end, rows): ${STEPS[$ms]% *}"
  if [ "$ms" = 0 ] || [ "$ms" = "${DELAYS##* }" ]; then
    for block in 1000 10000; do
      timed_demo "$DIR/demo-$ms-$block.out" --block "$block" || fail "the demo with blocks of $block at $ms ms"
      PAGING[$ms-$block]=$(paging_seconds "$DIR/demo-$ms-$block.out")
    done
  fi
done

# Round trips per step: the extra time of a step at the largest delay over its time at 0 ms,
# divided by the extra round trip client-host (which every call to a host crosses once).
last=${DELAYS##* }
if [ "$last" != 0 ] && [ -n "${STEPS[0]:-}" ]; then
  python3 - "${STEPS[0]}" "${STEPS[$last]}" "${RTT_CL[0]}" "${RTT_CL[$last]}" "$last" <<'EOF' | sed 's/^/    /'
import sys
zero, far = [list(map(float, s.split())) for s in sys.argv[1:3]]
extra = float(sys.argv[4]) - float(sys.argv[3])
names = ["log-on", "rights", "paging", "edit/find", "from the end", "rows"]
print("round trips per step at %s ms (extra time / extra round trip of %.1f ms):" % (sys.argv[5], extra))
for name, a, b in zip(names, zero, far):
    print("  %-13s %6.1f" % (name, (b - a) * 1000 / extra))
print("  %-13s %6.1f" % ("whole demo", (far[-1] - zero[-1]) * 1000 / extra))
EOF
fi
# Paging 100,000 rows: against its floor, the time at 0 ms (moving and handling the bytes) plus
# one extra round trip per block.
if [ "$last" != 0 ] && [ -n "${PAGING[0-1000]:-}" ]; then
  for block in 1000 10000; do
    python3 - "$block" "${PAGING[0-$block]}" "${PAGING[$last-$block]}" "${RTT_CL[0]}" "${RTT_CL[$last]}" "$last" <<'EOF' | sed 's/^/    /'
import math, sys
block = int(sys.argv[1]); zero, far = float(sys.argv[2]), float(sys.argv[3])
extra = (float(sys.argv[5]) - float(sys.argv[4])) / 1000
blocks = math.ceil(100000 / block)
floor = zero + blocks * extra
print("paging 100000 rows in blocks of %d at %s ms: %.3f s, floor %.3f s (%.3f s at 0 ms + %d blocks x %.1f ms): %.2f x the floor, %.2f round trips per block"
      % (block, sys.argv[6], far, floor, zero, blocks, extra * 1000, far / floor, (far - zero) / extra / blocks))
EOF
  done
fi
if [ -n "${DADAZ_NET_DEMO_ONLY:-}" ]; then say "PASSED (the demo only)"; exit 0; fi
set_delay "${DADAZ_NET_FAULT_DELAY:-5}"

# ---- 2. host 1 cut off from PostgreSQL ----
say "partition: host 1 <-> PostgreSQL"
partition h1 pg
started=$SECONDS
wait_hosts "DOWN UP UP" 30 || fail "partition: the balancer still sends new sessions to host 1: $(lb_hosts | tr '\n' ' ')"
say "partition: host 1 NOT_SERVING and out of the balancer after $((SECONDS - started)) s"
grep -q 'not ready' "$DIR/host1.log" || fail "partition: host 1 did not log why it is not ready"
add_users 12
load partition 12 20 || fail "partition: new sessions failed while host 1 was cut off from the database"
[ "$(sessions_lost partition)" = 0 ] || fail "partition: acknowledged log-ons are missing from the database"
heal h1
started=$SECONDS
wait_hosts "UP UP UP" 30 || fail "partition: host 1 did not come back after the link healed"
say "partition: healed; host 1 serving again after $((SECONDS - started)) s"
from=$(($(wc -l <"$DIR/haproxy.log") + 1))
add_users 12
load healed 12 20 || fail "healed: new sessions failed"
tail -n +"$from" "$DIR/haproxy.log" | grep -q '^host1 ' || fail "healed: host 1 got no new session"

# ---- 3. the balancer cut off from host 2 ----
# No answer and no reset come from host 2: a call under way there ends at its deadline, and the
# client's next creation goes to the host that takes the session over.
say "partition: balancer <-> host 2, in the middle of a load"
from=$(($(wc -l <"$DIR/haproxy.log") + 1))
add_users 16
LOAD_TIMEOUT_MS=15000 load cutoff 16 1500 &
LOADPID=$!
until [ "$(tail -n +"$from" "$DIR/haproxy.log" | grep -c '^host2 ')" -ge 100 ]; do
  kill -0 "$LOADPID" 2>/dev/null || fail "balancer partition: the load ended before host 2 had work"
  sleep 0.1
done
partition lb h2
started=$SECONDS
wait_hosts "UP DOWN UP" 30 || fail "balancer partition: host 2 is not taken out: $(lb_hosts | tr '\n' ' ')"
say "balancer partition: host 2 out of the balancer after $((SECONDS - started)) s"
wait "$LOADPID" || fail "balancer partition: not every client completed after at most one error"
recovered=$(awk '$1 == "client" && $10 > 0' "$DIR/cutoff.out" | wc -l)
say "balancer partition: $recovered clients lost host 2 and went on after one error; their errors:"
awk '$1 == "client" && $10 > 0 { n[$12]++ } END { for (e in n) printf "    %s x %d\n", e, n[e] }' "$DIR/cutoff.out"
[ "$(sessions_lost cutoff)" = 0 ] || fail "balancer partition: acknowledged log-ons are missing from the database"
heal lb
wait_hosts "UP UP UP" 30 || fail "balancer partition: host 2 did not come back"

# ---- 4. a client cut off mid-call: the host frees its objects at the end of their lease ----
say "client cut off in the middle of its calls"
add_users 1
from=$(($(wc -l <"$DIR/haproxy.log") + 1))
on cl "$LOAD" --host "$LB" --user-prefix net- --users 1 --first-user "$USERS" --clients 1 --calls 1000000 \
  <<<"$PASSWORD" >"$DIR/cut.out" 2>&1 &
CUTPID=$!
until [ "$(tail -n +"$from" "$DIR/haproxy.log" | grep -c '^host')" -ge 50 ]; do
  kill -0 "$CUTPID" 2>/dev/null || fail "client cut-off: the client ended early: $(tail -n 2 "$DIR/cut.out")"
  sleep 0.1
done
holder=$(tail -n 1 "$DIR/haproxy.log" | awk '{ print substr($1, 5) }')
lines=$(wc -l <"$DIR/host$holder.log")
partition cl lb
started=$SECONDS
until tail -n +"$((lines + 1))" "$DIR/host$holder.log" | grep -q 'idle lease'; do
  [ $((SECONDS - started)) -lt $((LEASE * 5 + 30)) ] || fail "client cut-off: host $holder did not free the objects of the client it lost"
  sleep 0.2
done
say "client cut-off: host $holder freed the lost client's objects $((SECONDS - started)) s after the cut (lease $LEASE s): $(tail -n +"$((lines + 1))" "$DIR/host$holder.log" | grep -m1 'idle lease' | sed 's/.*dadaz-appserver: //')"
kill "$CUTPID" 2>/dev/null || true
wait "$CUTPID" 2>/dev/null || true
heal cl

say "PASSED"

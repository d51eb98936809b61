#!/usr/bin/env bash
# CPUs of the cluster's processes (scripts/cluster.sh): DADAZ_CLUSTER_HOST_CPUS and
# DADAZ_CLUSTER_LB_CPUS confine the hosts and the balancer to the CPUs they list, the balancer
# starts one thread per CPU it may use, and calls cross it. A list
# that is malformed or names a CPU this process may not use stops the start with a message that
# names the setting, and leaves nothing running.
# Usage: tests/cluster/pinning_test.sh [BUILD]   (BUILD: the build folder, default build)
# Stops every process it started, also on failure.
set -euo pipefail
umask 077

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD=${1:-${BUILD:-build}}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
DADAZ="$BUILD/bin/dadaz"
CLUSTER="$ROOT/scripts/cluster.sh"

say() { echo "pinning-test: $*"; }
fail() { say "FAILED: $*"; exit 1; }
[ -x "$DADAZ" ] || fail "$DADAZ is not built"

DIR=$(mktemp -d /tmp/dadaz-pinning-XXXXXX)
cleanup() {
  local status=$?
  bash "$CLUSTER" stop "$DIR/cluster" || true
  if [ "$status" = 0 ]; then rm -rf "$DIR"; else say "logs kept in $DIR"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export DADAZ_REGISTRY="$DIR/registry.reg" DADAZ_ERROR_LOG="$DIR/error.log"
: >"$DADAZ_REGISTRY"

# The CPUs this test may use: the hosts get the first, the balancer the last (the same one on a
# machine of one CPU).
read -r -a ALLOWED <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
HOST_CPU=${ALLOWED[0]}
LB_CPU=${ALLOWED[${#ALLOWED[@]} - 1]}
OUTSIDE=$(python3 -c 'import os; print(max(os.sched_getaffinity(0)) + 4096)')

# cpus_of PID: the CPUs the kernel lets the process run on, as a list such as "3" or "2-5".
cpus_of() { sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' "/proc/$1/status"; }

for bad in "DADAZ_CLUSTER_LB_CPUS=1-x" "DADAZ_CLUSTER_HOST_CPUS=;true" "DADAZ_CLUSTER_LB_CPUS=$OUTSIDE"; do
  name=${bad%%=*}
  if env "$bad" DADAZ_CLUSTER_HOSTS=1 DADAZ_CLUSTER_DB=sqlite timeout 120 bash "$CLUSTER" start "$DIR/cluster" \
    >"$DIR/bad.out" 2>&1; then
    fail "a cluster started with $bad"
  fi
  grep -q "$name" "$DIR/bad.out" || fail "the refusal of $bad does not name $name: $(cat "$DIR/bad.out")"
  [ ! -e "$DIR/cluster/cluster.env" ] || fail "a refused start ($bad) left a cluster.env"
  for f in "$DIR"/cluster/*.pid; do
    [ -e "$f" ] || continue
    read -r pid _ <"$f"
    ! kill -0 "$pid" 2>/dev/null || fail "a refused start ($bad) left process $pid running"
  done
done
say "malformed and foreign CPU lists are refused"

DADAZ_CLUSTER_HOST_CPUS=$HOST_CPU DADAZ_CLUSTER_LB_CPUS=$LB_CPU DADAZ_CLUSTER_HOSTS=1 \
  DADAZ_CLUSTER_DB=sqlite DADAZ_LB_QUIET=1 timeout 120 bash "$CLUSTER" start "$DIR/cluster" ||
  fail "the cluster did not start"
set -a
. "$DIR/cluster/cluster.env"
set +a
[ "$(cpus_of "$DADAZ_CLUSTER_HOST1_PID")" = "$HOST_CPU" ] ||
  fail "the host runs on CPUs $(cpus_of "$DADAZ_CLUSTER_HOST1_PID"), not $HOST_CPU"
[ "$(cpus_of "$DADAZ_CLUSTER_LB_PID")" = "$LB_CPU" ] ||
  fail "the balancer runs on CPUs $(cpus_of "$DADAZ_CLUSTER_LB_PID"), not $LB_CPU"
threads=$(awk '/^Threads:/ { print $2 }' "/proc/$DADAZ_CLUSTER_LB_PID/status")
[ "$threads" = 1 ] || fail "the balancer on one CPU runs $threads threads"
say "the host on CPU $HOST_CPU, the balancer on CPU $LB_CPU with one thread"

# Calls cross the confined balancer.
for order in 3 4 5 6; do
  out=$(timeout 60 "$DADAZ" call --host "$DADAZ_CLUSTER_LB" Demo.OrderServer GetOrder "OrderNo:long=$order" 2>&1) ||
    fail "GetOrder $order through the balancer failed: $out"
  grep -q 'ROW (Variant(0 to 2)) = ' <<<"$out" || fail "GetOrder $order answered no row: $out"
done
say "calls cross the confined balancer"
say "passed"

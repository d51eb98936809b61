#!/usr/bin/env bash
# The cluster test RUNS times in a row (default 20), each beside a CPU hog on every core
# (stress-ng --cpu N, bounded to the run), to show that failover holds under load.
#   tests/cluster/repeat_under_load.sh [RUNS] [BUILD]
# Prints one line per run and "passed P of RUNS"; exits 1 unless every run passed. The log of a
# failed run is kept in /tmp (its path is printed).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
RUNS=${1:-20}
BUILD=${2:-${BUILD:-build}}
CPUS=$(nproc)
command -v stress-ng >/dev/null || { echo "stress-ng is not installed (scripts/install-deps.sh)"; exit 2; }
HOG=
trap '[ -z "$HOG" ] || kill "$HOG" 2>/dev/null || true' EXIT
passed=0
for run in $(seq "$RUNS"); do
  log=$(mktemp /tmp/dadaz-cluster-run-XXXXXX.log)
  stress-ng --cpu "$CPUS" --timeout 600s >/dev/null 2>&1 &
  HOG=$!
  started=$SECONDS
  if timeout 580 bash "$ROOT/tests/cluster/cluster_test.sh" "$BUILD" >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "run $run: passed in $((SECONDS - started)) s ($(grep -c '^    0x' "$log" || true) error kinds on failover)"
    rm -f "$log"
  else
    echo "run $run: FAILED in $((SECONDS - started)) s: $(grep -m1 'FAILED' "$log" || tail -n 1 "$log") (log $log)"
  fi
  kill "$HOG" 2>/dev/null || true
  wait "$HOG" 2>/dev/null || true
  HOG=
done
echo "passed $passed of $RUNS beside stress-ng --cpu $CPUS"
[ "$passed" = "$RUNS" ]

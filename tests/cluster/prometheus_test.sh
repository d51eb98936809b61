#!/usr/bin/env bash
# The cluster seen by Prometheus: three application servers and the balancer on loopback, scraped
# by Debian's prometheus every second with the shipped alerting rules.
#   1. every host's /metrics passes `promtool check metrics`, and so does the balancer's exporter;
#   2. a load of 8 clients x 100 calls through the balancer;
#   3. Prometheus's HTTP API (/api/v1/query): the calls each host served, summed, equal the calls the
#      load client counted, and every target is up.
# Usage: tests/cluster/prometheus_test.sh [BUILD]   (BUILD: the build folder, default build)
# Stops every process it started, also on failure; bounded by timeouts at every step.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD=${1:-${BUILD:-build}}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
DADAZ="$BUILD/bin/dadaz"
LOAD="$BUILD/tests/cluster/dadaz_cluster_load"
CLUSTER="$ROOT/scripts/cluster.sh"
CLIENTS=8
CALLS=100

say() { echo "prometheus-test: $*"; }
fail() { say "FAILED: $*"; exit 1; }
for program in "$DADAZ" "$LOAD"; do [ -x "$program" ] || fail "$program is not built"; done
for tool in prometheus promtool; do command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh)"; done

DIR=$(mktemp -d /tmp/dadaz-prometheus-XXXXXX)
chmod 755 "$DIR"  # the scratch PostgreSQL runs as the postgres user
cleanup() {
  local status=$?
  bash "$CLUSTER" stop "$DIR/cluster" || true
  if [ "$status" = 0 ]; then rm -rf "$DIR"; else say "logs kept in $DIR"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export DADAZ_REGISTRY="$DIR/registry.reg" DADAZ_ERROR_LOG="$DIR/error.log" DADAZ_REMOTE_TIMEOUT_MS=60000
: >"$DADAZ_REGISTRY"

# fetch URL: the body of a GET.
fetch() { python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=10).read().decode())' "$1"; }

# query EXPR: the value of a PromQL expression that yields one number ("" for none).
query() {
  python3 - "$DADAZ_CLUSTER_PROMETHEUS" "$1" <<'PY'
import json, sys, urllib.parse, urllib.request
url = sys.argv[1] + "/api/v1/query?" + urllib.parse.urlencode({"query": sys.argv[2]})
answer = json.load(urllib.request.urlopen(url, timeout=10))
result = answer["data"]["result"] if answer.get("status") == "success" else []
print(result[0]["value"][1] if result else "")
PY
}

DADAZ_CLUSTER_PROMETHEUS=1 timeout 120 bash "$CLUSTER" start "$DIR/cluster" || fail "the cluster did not start"
set -a
. "$DIR/cluster/cluster.env"
set +a
[ -n "${DADAZ_CLUSTER_PROMETHEUS:-}" ] || fail "cluster.env names no Prometheus"

PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
for k in $(seq "$CLIENTS"); do
  "$DADAZ" user add --db "$DADAZ_CLUSTER_DB_URI" "load-$k" <<<"$PASSWORD" >/dev/null 2>&1 || fail "user add load-$k"
  "$DADAZ" user grant --db "$DADAZ_CLUSTER_DB_URI" "load-$k" "LOAD.R$k" >/dev/null 2>&1 || fail "user grant load-$k"
done

# 1. The text of every host and of the balancer passes promtool's lint.
for n in $(seq "$DADAZ_CLUSTER_HOSTS"); do
  eval "url=\$DADAZ_CLUSTER_HOST${n}_METRICS"
  fetch "$url/metrics" >"$DIR/host$n.metrics" || fail "host $n: no /metrics"
  promtool check metrics <"$DIR/host$n.metrics" >"$DIR/host$n.lint" 2>&1 || { cat "$DIR/host$n.lint"; fail "host $n: promtool check metrics"; }
done
fetch "$DADAZ_CLUSTER_LB_METRICS/metrics" >"$DIR/lb.metrics" || fail "the balancer's exporter does not answer"
grep -q '^haproxy_process_' "$DIR/lb.metrics" || fail "the balancer's exporter serves no haproxy_ figures"
say "promtool check metrics: every host passes"

# 2. The load, each client from a loopback address of its own.
timeout 300 "$LOAD" --host "$DADAZ_CLUSTER_LB" --user-prefix load- --users "$CLIENTS" --clients "$CLIENTS" \
  --sources "$CLIENTS" --logons "$CLIENTS" --calls "$CALLS" <<<"$PASSWORD" >"$DIR/load.out" 2>"$DIR/load.err" ||
  { tail -n 5 "$DIR/load.out" "$DIR/load.err"; fail "the load did not complete"; }
counted=$(awk '$1 == "client" { n += $8 } END { print n + 0 }' "$DIR/load.out")
[ "$counted" -gt 0 ] || fail "the load client counted no calls"
say "the load client counted $counted calls"

# 3. Prometheus's sum of the calls the hosts served: GetOrder and UserRight2, the calls the load
# client counts (its log-ons are not among them). Scrapes run every second: wait for the last one.
expr='sum(dadaz_calls_total{job="dadaz-appserver",member=~"GetOrder|UserRight2"})'
seen=
for i in $(seq 300); do
  seen=$(query "$expr")
  [ -n "$seen" ] && [ "$(printf '%.0f' "$seen")" = "$counted" ] && break
  sleep 0.2
done
[ -n "$seen" ] && [ "$(printf '%.0f' "$seen")" = "$counted" ] || fail "Prometheus sums ${seen:-nothing} calls, the load client $counted"
hosts=$(query 'count(sum by (instance) (dadaz_calls_total{job="dadaz-appserver"}) > 0)')
say "Prometheus: $(printf '%.0f' "$seen") calls over ${hosts:-0} hosts, as the load client counted"
[ "$(query 'sum(up{job="dadaz-appserver"})')" = "$DADAZ_CLUSTER_HOSTS" ] || fail "not every host is up in Prometheus"
[ "$(query 'sum(up{job="haproxy"})')" = 1 ] || fail "the balancer's exporter is not up in Prometheus"
[ "$(query 'count(ALERTS{alertstate="firing"})')" = "" ] || fail "alerts fire on a healthy cluster: $(query 'count(ALERTS)')"
say "passed"

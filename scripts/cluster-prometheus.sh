# Prometheus for scripts/cluster.sh (sourced by it): Debian's prometheus scraping every host's
# metrics address and the balancer's exporter, with the alerting rules of deploy/prometheus/.
# Started when DADAZ_CLUSTER_PROMETHEUS is set (and prometheus is installed); cluster.env then
# names it as DADAZ_CLUSTER_PROMETHEUS=http://127.0.0.1:PORT.
PROMETHEUS=${PROMETHEUS:-prometheus}

# prometheus_wanted: the cluster runs a Prometheus.
prometheus_wanted() { [ -n "${DADAZ_CLUSTER_PROMETHEUS:-}" ]; }

# start_prometheus DIR: writes DIR/prometheus.yml for the hosts and the balancer, starts
# Prometheus on a free loopback port and waits until it is ready.
start_prometheus() {
  local dir=$1 n targets="" port pid i
  command -v "$PROMETHEUS" >/dev/null || die "prometheus is not installed (scripts/install-deps.sh)"
  for n in $(seq "$HOSTS"); do
    eval "targets=\"\$targets\${targets:+, }'\$HOST${n}_METRICS'\""
  done
  cat >"$dir/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $ROOT/deploy/prometheus/dadaz-rules.yml
scrape_configs:
  - job_name: dadaz-appserver
    static_configs:
      - targets: [$targets]
  - job_name: haproxy
    static_configs:
      - targets: ['$LB_METRICS']
YAML
  port=$(free_port)
  "$PROMETHEUS" --config.file="$dir/prometheus.yml" --storage.tsdb.path="$dir/prometheus-data" \
    --web.listen-address="127.0.0.1:$port" --log.level=warn >"$dir/prometheus.log" 2>&1 </dev/null &
  pid=$!
  remember "$pid" "$dir/prometheus.pid"
  for i in $(seq $((START_TIMEOUT * 10))); do
    alive "$pid" || break
    if python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=1)' \
      "http://127.0.0.1:$port/-/ready" 2>/dev/null; then
      PROMETHEUS_URL="http://127.0.0.1:$port"
      return 0
    fi
    sleep 0.1
  done
  die "Prometheus did not start: $(tail -n 5 "$dir/prometheus.log")"
}

# stop_prometheus DIR
stop_prometheus() {
  if [ -f "$1/prometheus.pid" ]; then stop_file "$1/prometheus.pid" prometheus; rm -f "$1/prometheus.pid"; fi
}

#!/usr/bin/env bash
# The README's first code sample (examples/order_lookup.cc) against the shipped server:
# `dadaz appserver` on 127.0.0.1 with a port the kernel picks, stopped when the script ends.
set -euo pipefail
dadaz=$1
sample=$2
scratch=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
export DADAZ_ERROR_LOG="$scratch/error.log" DADAZ_REGISTRY="$scratch/registry.reg" HOME="$scratch"
"$dadaz" appserver --db "$scratch/private.db" --listen 127.0.0.1:0 >"$scratch/server.out" 2>&1 &
server=$!
for _ in $(seq 1 300); do
  grep -q "listening on" "$scratch/server.out" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
address=$(grep -m1 -o "listening on [^ ]*" "$scratch/server.out" | cut -d' ' -f3) || true
[ -n "$address" ] || { echo "dadaz appserver did not start:"; cat "$scratch/server.out"; exit 1; }
out=$("$sample" "grpc://$address" 5)
echo "$out"
echo "$out" | grep -q "^ORDER_NO *5$"
echo "$out" | grep -q "^STATUS "

#!/usr/bin/env bash
# The order browser test: a scratch private server database with the user alice (SALES.VIEW
# and SALES.EDIT granted, SALES.DELETE refused), `dadaz appserver` on 127.0.0.1 with a port the kernel picks, and
# an X server of its own (Xvfb on a free display); the test program drives the browser there and
# leaves its screenshots in SHOTS. Every process it starts is stopped when it ends.
set -euo pipefail
dadaz=$1
test_program=$2
shots=$3
scratch=$(mktemp -d)
server= xvfb=
cleanup() {
  for pid in $server $xvfb; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian package xvfb)"; exit 1; }
export DADAZ_ERROR_LOG="$scratch/error.log" DADAZ_REGISTRY="$scratch/registry.reg" HOME="$scratch"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
db="$scratch/private.db"
"$dadaz" user init --db "$db" >/dev/null
printf '%s\n' "$password" | "$dadaz" user add --db "$db" alice --name "Alice Liddell" >/dev/null
"$dadaz" user grant --db "$db" alice SALES.VIEW SALES.EDIT >/dev/null
"$dadaz" user revoke --db "$db" alice SALES.DELETE >/dev/null

"$dadaz" appserver --db "$db" --listen 127.0.0.1:0 >"$scratch/server.out" 2>&1 &
server=$!
# Xvfb writes the display number it took to the descriptor -displayfd names.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 300); do
  grep -q "listening on" "$scratch/server.out" && [ -s "$scratch/display" ] && break
  kill -0 "$server" 2>/dev/null && kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
address=$(grep -m1 -o "listening on [^ ]*" "$scratch/server.out" | cut -d' ' -f3) || true
[ -n "$address" ] || { echo "dadaz appserver did not start:"; cat "$scratch/server.out"; exit 1; }
[ -s "$scratch/display" ] || { echo "Xvfb did not start:"; cat "$scratch/xvfb.log"; exit 1; }

rm -rf "$shots"
mkdir -p "$shots"
# Under AddressSanitizer: the X keyboard library Qt's xcb platform uses hands strndup a counted
# name without a terminator, which strict string checks take for an overflow. Those checks alone
# are turned off for the test program; every other check stays.
# The leak checker skips what testing/lsan.supp names: libraries of the system, not ours.
asan_options=${ASAN_OPTIONS:-}
[ -n "$asan_options" ] && asan_options="$asan_options:strict_string_checks=0"
lsan_options="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"
ASAN_OPTIONS=$asan_options LSAN_OPTIONS=$lsan_options DISPLAY=":$(head -n1 "$scratch/display")" QT_QPA_PLATFORM=xcb \
DADAZ_ORDERS_HOST="grpc://$address" DADAZ_ORDERS_USER=alice DADAZ_ORDERS_PASSWORD="$password" \
DADAZ_ORDERS_SCREENSHOTS="$shots" "$test_program"
echo "screenshots: $shots"

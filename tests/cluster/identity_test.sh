#!/usr/bin/env bash
# Identities through the balancer: two hosts behind a balancer that serves TLS and asks clients
# for certificates (its own authority, made here by openssl), and speaks TLS with its own
# certificate to the hosts (scripts/cluster.sh). A session that identity "alice" logs on through
# the balancer answers alice's rights questions, and nobody else's: not "bob" through the
# balancer, not a client without a certificate, not one that claims to be alice in the header the
# balancer names clients with, not another identity straight on any host.
# Usage: tests/cluster/identity_test.sh [BUILD]   (BUILD: the build folder, default build)
# Stops every process it started, also on failure.
set -euo pipefail
umask 077

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export BUILD=${1:-${BUILD:-build}}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
DADAZ="$BUILD/bin/dadaz"
PROBE="$BUILD/tests/cluster/dadaz_session_probe"
CLUSTER="$ROOT/scripts/cluster.sh"

say() { echo "identity-test: $*"; }
fail() { say "FAILED: $*"; exit 1; }
for program in "$DADAZ" "$PROBE"; do [ -x "$program" ] || fail "$program is not built"; done

DIR=$(mktemp -d /tmp/dadaz-identity-XXXXXX)
chmod 711 "$DIR"  # the scratch PostgreSQL's user passes through to its folder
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

# The clients' authority, the balancer's server certificate and the certificates of alice and bob.
FE="$DIR/fe"
mkdir "$FE"
EC=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${EC[@]}" -days 1 -subj /CN=clients-ca -keyout "$FE/ca.key" -out "$FE/ca.crt" 2>/dev/null
for name in balancer alice bob; do
  printf 'subjectAltName=DNS:%s,IP:127.0.0.1\n' "$name" >"$FE/$name.ext"
  openssl req "${EC[@]}" -subj "/CN=$name" -keyout "$FE/$name.key" -out "$FE/$name.csr" 2>/dev/null
  openssl x509 -req -in "$FE/$name.csr" -CA "$FE/ca.crt" -CAkey "$FE/ca.key" -CAcreateserial -days 1 \
    -extfile "$FE/$name.ext" -out "$FE/$name.crt" 2>/dev/null
done
cat "$FE/balancer.crt" "$FE/balancer.key" >"$FE/balancer.pem"

DADAZ_LB_TLS_CERT="$FE/balancer.pem" DADAZ_LB_CLIENT_CA="$FE/ca.crt" DADAZ_CLUSTER_HOSTS=2 DADAZ_LB_QUIET=1 \
  timeout 120 bash "$CLUSTER" start "$DIR/cluster" || fail "the cluster did not start"
set -a
. "$DIR/cluster/cluster.env"
set +a
[ -n "${DADAZ_CLUSTER_TLS_CA:-}" ] || fail "the cluster runs without TLS to its hosts"

PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
"$DADAZ" user add --db "$DADAZ_CLUSTER_DB_URI" id-user <<<"$PASSWORD" >/dev/null
"$DADAZ" user grant --db "$DADAZ_CLUSTER_DB_URI" id-user ID.R1 >/dev/null
GUID="{$(cat /proc/sys/kernel/random/uuid | tr a-z A-Z)}"

# as WHO (alice, bob, none) through the balancer: PROBE STEP ...
through() {
  local who=$1
  shift
  local certs=(DADAZ_TLS_CA_FILE="$FE/ca.crt")
  [ "$who" = none ] || certs+=(DADAZ_TLS_CERT_FILE="$FE/$who.crt" DADAZ_TLS_KEY_FILE="$FE/$who.key")
  env "${certs[@]}" timeout 60 "$PROBE" "$@" --host "$DADAZ_CLUSTER_LB"
}
# straight N: PROBE STEP ... on host N with the cluster's client certificate (identity dadaz-client)
straight() {
  local n=$1
  shift
  local host
  eval "host=\$DADAZ_CLUSTER_HOST$n"
  env DADAZ_TLS_CA_FILE="$DADAZ_CLUSTER_TLS_CA" DADAZ_TLS_CERT_FILE="$DADAZ_CLUSTER_CLIENT_CERT" \
    DADAZ_TLS_KEY_FILE="$DADAZ_CLUSTER_CLIENT_KEY" timeout 60 "$PROBE" "$@" --host "$host"
}
expect() {  # expect WHAT WANTED GOT
  say "$1: $3"
  [ "$3" = "code $2" ] || fail "$1: wanted code $2"
}

expect "alice logs the session on through the balancer" 0x00000000 \
  "$(through alice logon --user id-user --guid "$GUID" <<<"$PASSWORD")"
rights=(rights --user id-user --guid "$GUID" --key ID)
expect "alice asks its rights through the balancer" 0x00000000 "$(through alice "${rights[@]}")"
expect "bob asks them through the balancer" 0x80044D03 "$(through bob "${rights[@]}")"
expect "a client without a certificate asks them" 0x80044D03 "$(through none "${rights[@]}")"
expect "a client without a certificate that claims to be alice asks them" 0x80044D03 \
  "$(through none "${rights[@]}" --claim-identity alice)"
expect "bob, claiming to be alice, asks them" 0x80044D03 "$(through bob "${rights[@]}" --claim-identity alice)"
for n in $(seq "$DADAZ_CLUSTER_HOSTS"); do
  expect "another identity asks them straight on host $n" 0x80044D03 "$(straight "$n" "${rights[@]}")"
done
say "PASSED"

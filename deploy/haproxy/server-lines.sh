#!/usr/bin/env bash
# Writes the balancer's configuration with one server line per application server of a list.
#
#   deploy/haproxy/server-lines.sh HOSTS [CONFIG] > dadaz-generated.cfg
#
# HOSTS has one host per line, "NAME ADDRESS:PORT" (such as "host4 10.0.0.14:48100"); blank
# lines and lines starting with # are skipped; NAME is letters, digits, '-' and '_'. CONFIG (default:
# dadaz.cfg beside this script) is copied unchanged but for its server lines: the first one is the
# pattern (everything after its address is kept, such as "proto h2" and TLS settings), and every
# server line is replaced by one line per host of HOSTS, in order. So adding a host is one line
# in HOSTS and a reload; consistent hashing moves only the sessions the new host takes over.
set -euo pipefail
HOSTS=${1:?usage: server-lines.sh HOSTS [CONFIG]}
CONFIG=${2:-$(dirname "$0")/dadaz.cfg}
[ -r "$HOSTS" ] || { echo "server-lines: cannot read $HOSTS" >&2; exit 1; }
awk -v hosts="$HOSTS" '
  function fail(msg) { print "server-lines: " msg > "/dev/stderr"; bad = 1; exit 1 }
  BEGIN {
    while ((getline line < hosts) > 0) {
      if (line ~ /^[ \t]*(#|$)/) continue
      n = split(line, f, /[ \t]+/)
      if (f[1] == "") { name = f[2]; address = f[3]; extra = n > 3 } else { name = f[1]; address = f[2]; extra = n > 2 }
      if (name !~ /^[A-Za-z0-9_-]+$/ || address !~ /^[^ \t"]+:[0-9]+$/ || extra) fail("bad line in " hosts ": " line)
      if (name in seen) fail("host " name " is listed twice")
      seen[name] = 1; names[++count] = name; addresses[count] = address
    }
    if (count == 0) fail(hosts " lists no host")
  }
  /^[ \t]*server[ \t]/ {
    if (!done) {
      match($0, /^[ \t]*/); indent = substr($0, 1, RLENGTH)
      rest = $0; sub(/^[ \t]*server[ \t]+[^ \t]+[ \t]+[^ \t]+/, "", rest)
      for (i = 1; i <= count; i++) print indent "server " names[i] " " addresses[i] rest
      done = 1
    }
    next
  }
  { print }
  END { if (!bad && !done) { print "server-lines: " FILENAME " has no server line" > "/dev/stderr"; exit 1 } }
' "$CONFIG"

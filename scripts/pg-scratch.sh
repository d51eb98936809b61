#!/usr/bin/env bash
# A scratch PostgreSQL server for tests and local clusters, kept entirely inside one folder.
#
#   scripts/pg-scratch.sh start DIR [--watch PID]   start a server in DIR; prints its URI
#   scripts/pg-scratch.sh stop DIR                  stop the server of DIR (nothing to do: exit 0)
#   scripts/pg-scratch.sh run DIR -- COMMAND...     start, run COMMAND with $DADAZ_PG_URI, stop
#   scripts/pg-scratch.sh uri DIR                   print the URI of a started server
#   scripts/pg-scratch.sh restart DIR               restart the server of DIR on the same port
#   scripts/pg-scratch.sh start-tmp FILE [--watch PID|--watch-parent] [--optional]
#                                                   start in a new folder under /tmp, write its
#                                                   path to FILE; --optional: exit 0 and write
#                                                   "none" when PostgreSQL is not installed
#   scripts/pg-scratch.sh stop-tmp FILE             stop the server of FILE, remove its folder
#
# The server listens on 127.0.0.1 only, on a free port found at start, with its socket folder in
# DIR/socket. It has one login role "dadaz" owning one database "dadaz"; the role's random password
# is in DIR/pgpass (mode 0600, owned by the caller), which the printed URI names through libpq's
# "passfile" parameter, so the URI itself carries no secret:
#   postgresql://dadaz@127.0.0.1:PORT/dadaz?passfile=DIR/pgpass
#
# initdb and pg_ctl refuse to run as root: as root the server runs as the "postgres" user of
# Debian's package, so DIR must be a folder that user can enter (e.g. a mktemp -d under /tmp; not
# under /root). With --watch PID, the server is stopped and DIR removed once process PID ends, so
# that a test that crashes leaves nothing running.
#
# $PG_SCRATCH_MAX_CONNECTIONS sets the server's connection limit (300). $PG_SCRATCH_LISTEN sets the
# address it listens on instead of 127.0.0.1 (one IPv4 address, such as one inside a network
# namespace of a test bed): the role then logs on with its password from that address's network
# (/24), and the URI names that address.
#
# Exit status: 0 done, 1 failed, 2 bad usage, 77 PostgreSQL is not installed.
set -euo pipefail

SELF=$(readlink -f "$0")
usage() { sed -n '4,14p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
die() { echo "pg-scratch: $*" >&2; exit 1; }

pg_bin() {
  local dir
  for dir in $(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V -r); do
    if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ] && [ -x "$dir/postgres" ]; then echo "$dir"; return 0; fi
  done
  return 1
}

# The user that owns and runs the server: "postgres" when we are root, else ourselves.
if [ "$(id -u)" -eq 0 ]; then
  RUN_USER=postgres
  id -u postgres >/dev/null 2>&1 || die "running as root needs the 'postgres' user of Debian's postgresql package"
  as_owner() { runuser -u postgres -- "$@"; }
else
  RUN_USER=$(id -un)
  as_owner() { "$@"; }
fi

free_port() {
  if command -v python3 >/dev/null 2>&1; then
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
  else
    echo $((20000 + RANDOM % 40000))
  fi
}

# Parallel test programs and several hosts, each with its own pool of connections, share one server.
MAX_CONNECTIONS=${PG_SCRATCH_MAX_CONNECTIONS:-300}
LISTEN=${PG_SCRATCH_LISTEN:-127.0.0.1}
[[ "$LISTEN" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "pg-scratch: PG_SCRATCH_LISTEN must be one IPv4 address" >&2; exit 2; }

random_secret() { od -An -N24 -tx1 /dev/urandom | tr -d ' \n'; }

pg_ctl_of() {  # pg_ctl_of DIR ARGS...: pg_ctl on the data folder of DIR, as the owner
  local dir=$1; shift
  as_owner "$BIN/pg_ctl" -D "$dir/data" "$@"
}

stop_server() {  # stop_server DIR: a fast shutdown, then an immediate one if that hangs
  local dir=$1
  [ -f "$dir/data/postmaster.pid" ] || return 0
  pg_ctl_of "$dir" stop -m fast -w -t 30 >/dev/null 2>&1 ||
    pg_ctl_of "$dir" stop -m immediate -w -t 30 >/dev/null 2>&1 || true
}

print_uri() { cat "$1/uri"; }

start() {  # start DIR [--watch PID]
  local dir=${1:-}; shift || true
  [ -n "$dir" ] || usage
  local watch=
  if [ "${1:-}" = --watch ]; then watch=${2:-}; [ -n "$watch" ] || usage; fi
  BIN=$(pg_bin) || { echo "pg-scratch: PostgreSQL is not installed (no initdb under /usr/lib/postgresql/*/bin)" >&2; exit 77; }

  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [ ! -e "$dir/data" ] || die "$dir already holds a server (stop it, or use another folder)"
  chmod 0711 "$dir"
  if ! as_owner test -x "$dir"; then
    die "user '$RUN_USER' cannot enter $dir: use a folder outside /root, such as one made by mktemp -d under /tmp"
  fi
  mkdir "$dir/data" "$dir/socket"
  [ "$RUN_USER" = "$(id -un)" ] || chown "$RUN_USER" "$dir/data" "$dir/socket"
  chmod 0700 "$dir/data" "$dir/socket"

  # Anything started below is stopped again if a later step fails.
  STARTED=
  SCRATCH_DIR=$dir
  trap '[ -n "${STARTED:-}" ] || stop_server "$SCRATCH_DIR"' EXIT
  trap 'exit 143' TERM INT

  local password
  password=$(random_secret)
  # Administration goes through the socket as the owner (peer); the role of the URI logs on over
  # 127.0.0.1 with its password.
  as_owner "$BIN/initdb" -D "$dir/data" -U "$RUN_USER" --auth-local=peer --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || die "initdb failed: see $dir/initdb.log"

  if [ "$LISTEN" != 127.0.0.1 ]; then
    echo "host all dadaz ${LISTEN%.*}.0/24 scram-sha-256" | as_owner tee -a "$dir/data/pg_hba.conf" >/dev/null
  fi
  local port tries=0
  while :; do
    port=$(free_port)
    if pg_ctl_of "$dir" start -w -t 60 -l "$dir/data/server.log" \
      -o "-c listen_addresses=$LISTEN -c port=$port -c unix_socket_directories=$dir/socket -c max_connections=$MAX_CONNECTIONS" \
      >/dev/null 2>&1; then
      break
    fi
    tries=$((tries + 1))
    # Another process may have taken the port between the look-up and the bind: try another.
    if [ "$tries" -ge 5 ] || ! grep -q "could not bind\|could not create any TCP/IP sockets" "$dir/data/server.log" 2>/dev/null; then
      die "the server did not start: see $dir/data/server.log"
    fi
  done
  echo "$port" >"$dir/port"

  # The password reaches psql on standard input, never on a command line.
  printf "CREATE ROLE dadaz LOGIN PASSWORD '%s';\nCREATE DATABASE dadaz OWNER dadaz;\n" "$password" |
    as_owner "$BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -p "$port" -U "$RUN_USER" -d postgres >/dev/null ||
    die "creating the role and database failed"
  (umask 077 && printf '%s:%s:*:dadaz:%s\n' "$LISTEN" "$port" "$password" >"$dir/pgpass")
  echo "postgresql://dadaz@$LISTEN:$port/dadaz?passfile=$dir/pgpass" >"$dir/uri"
  STARTED=1

  if [ -n "$watch" ]; then
    # Detached from our process group and descriptors, so the caller's pipes close at once.
    # shellcheck disable=SC2016  # expanded by the inner shell
    setsid bash -c '
      while kill -0 "$1" 2>/dev/null; do sleep 1; done
      "$0" stop "$2" && rm -rf "$2"' "$SELF" "$watch" "$dir" </dev/null >/dev/null 2>&1 &
  fi
  print_uri "$dir"
}

stop() {  # stop DIR
  local dir=${1:-}
  [ -n "$dir" ] || usage
  [ -d "$dir" ] || return 0
  BIN=$(pg_bin) || return 0
  stop_server "$dir"
}

run() {  # run DIR -- COMMAND...
  local dir=${1:-}; shift || true
  [ "${1:-}" = -- ] || usage
  shift
  [ $# -gt 0 ] || usage
  local uri
  RUN_DIR=$dir
  trap 'stop "$RUN_DIR"' EXIT
  trap 'exit 143' TERM INT
  uri=$(start "$dir")
  DADAZ_PG_URI=$uri "$@"
}

restart() {  # restart DIR
  local dir=${1:-}
  [ -f "$dir/data/postmaster.pid" ] || die "no server is running in ${dir:-?}"
  BIN=$(pg_bin) || die "PostgreSQL is not installed"
  pg_ctl_of "$dir" restart -m fast -w -t 60 -l "$dir/data/server.log" >/dev/null || die "the restart failed: see $dir/data/server.log"
}

start_tmp() {  # start-tmp FILE [--watch PID|--watch-parent] [--optional]
  local file=${1:-}; shift || true
  [ -n "$file" ] || usage
  local watch=() optional=
  while [ $# -gt 0 ]; do
    case "$1" in
      --watch) watch=(--watch "${2:-}"); shift 2 || usage ;;
      --watch-parent) watch=(--watch "$PPID"); shift ;;
      --optional) optional=1; shift ;;
      *) usage ;;
    esac
  done
  if ! pg_bin >/dev/null; then
    [ -n "$optional" ] || { echo "pg-scratch: PostgreSQL is not installed" >&2; exit 77; }
    echo none >"$file"
    echo "pg-scratch: PostgreSQL is not installed; its tests will be skipped" >&2
    return 0
  fi
  local dir
  dir=$(mktemp -d /tmp/dadaz-pg-XXXXXX)
  echo "$dir" >"$file"
  start "$dir" "${watch[@]}"
  if [ ${#watch[@]} -gt 0 ]; then
    # The watched process may end without stop-tmp: its FILE goes too.
    # shellcheck disable=SC2016  # expanded by the inner shell
    setsid bash -c 'while kill -0 "$0" 2>/dev/null; do sleep 1; done; rm -f "$1"' "${watch[1]}" "$(readlink -f "$file")" \
      </dev/null >/dev/null 2>&1 &
  fi
}

stop_tmp() {  # stop-tmp FILE
  local file=${1:-}
  [ -n "$file" ] || usage
  [ -f "$file" ] || return 0
  local dir
  dir=$(cat "$file")
  if [ "$dir" != none ] && [ -n "$dir" ]; then
    stop "$dir"
    case "$dir" in /tmp/dadaz-pg-*) rm -rf "$dir" ;; esac
  fi
  rm -f "$file"
}

case "${1:-}" in
  start) shift; start "$@" ;;
  restart) shift; restart "$@" ;;
  start-tmp) shift; start_tmp "$@" ;;
  stop-tmp) shift; stop_tmp "$@" ;;
  stop) shift; stop "$@" ;;
  run) shift; run "$@" ;;
  uri) [ -f "${2:-}/uri" ] || die "no server was started in ${2:-?}"; print_uri "$2" ;;
  *) usage ;;
esac

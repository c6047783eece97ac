#!/usr/bin/env bash
# Starts and stops a throw-away PostgreSQL server for the database tests: its own
# data in DIR, listening on 127.0.0.1 only, superuser and database `fmc`.
#   scripts/pg-test-server.sh start DIR    # DIR absent or empty; writes DIR/env
#   scripts/pg-test-server.sh stop DIR     # fast shutdown, then removes DIR
#   scripts/pg-test-server.sh kill DIR     # immediate shutdown (a crash); keeps DIR
#   scripts/pg-test-server.sh restart DIR  # starts a killed server again, same port
# Use the server with:  set -a; . DIR/env; set +a
# PostgreSQL refuses to run as root, so as root the server runs as `postgres`.
# PG_BINDIR overrides where the server programs are taken from.
set -Eeuo pipefail

readonly first_port=55432
readonly last_port=55631
readonly marker_name=.fmc-pg-test-server

script_path=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)/$(basename "${BASH_SOURCE[0]}")
readonly script_path

usage() {
  sed -n '2,10s/^# \{0,1\}//p' "$script_path" >&2
  exit 2
}

# The newest installed server version, unless PG_BINDIR says otherwise.
find_bindir() {
  if [ -n "${PG_BINDIR:-}" ]; then
    echo "$PG_BINDIR"
    return
  fi
  local dir
  dir=$(printf '%s\n' /usr/lib/postgresql/*/bin | { grep -v '\*' || true; } | sort -V | tail -n 1)
  [ -n "$dir" ] || { echo "pg-test-server: no PostgreSQL server under /usr/lib/postgresql" >&2; exit 1; }
  echo "$dir"
}

# Runs a server program as the user that owns the cluster.
as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd / && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}

# Prints the reason and the end of the logs, then fails.
fail() {
  trap - ERR
  echo "pg-test-server: $*" >&2
  if [ -n "$started_here" ]; then
    as_server_user "$bindir/pg_ctl" stop -w -m immediate -D "$dir/data" >>"$dir/tools.log" 2>&1 || true
  fi
  local log
  for log in "$dir/tools.log" "$dir/server.log"; do
    if [ -s "$log" ]; then
      echo "--- tail of $log" >&2
      tail -n 25 "$log" >&2
    fi
  done
  exit 1
}

on_error() {
  fail "command failed (line $1): $2"
}

is_running() {
  [ -f "$dir/data/PG_VERSION" ] &&
    as_server_user "$bindir/pg_ctl" status -D "$dir/data" >/dev/null 2>&1
}

configured_port() {
  sed -n "s/^port = \([0-9]*\)$/\1/p" "$dir/data/fmc_test.conf"
}

# Something already answers on 127.0.0.1:PORT (any listener, not only PostgreSQL).
port_in_use() {
  [ -n "$(ss -Hltn "sport = :$1" 2>/dev/null)" ] ||
    timeout 1 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null
}

# Ports stay claimed by their server while its directory exists, so that a
# server another test killed (to restart it on the same port) keeps its port.
claims_dir() {
  echo "${TMPDIR:-/tmp}/fmc-pg-test-ports.$(id -u)"
}

port_claimed_by_other() {
  local claim owner
  claim="$(claims_dir)/$1"
  [ -f "$claim" ] || return 1
  owner=$(cat "$claim" 2>/dev/null || true)
  [ -n "$owner" ] && [ "$owner" != "$dir" ] && [ -d "$owner" ]
}

release_port() {
  local claim
  claim="$(claims_dir)/$1"
  [ -n "$1" ] && [ "$(cat "$claim" 2>/dev/null || true)" = "$dir" ] && rm -f -- "$claim"
  return 0
}

# The settings of a test server: loopback only, small, no waiting for the disk.
# Commits still reach the kernel before they return, so a committed row outlives
# `kill` (a crash of the server, not of the machine).
settings_text() {
  cat <<EOF
# Written by pg-test-server.sh: a private server for tests, on loopback only.
listen_addresses = '127.0.0.1'
port = $1
unix_socket_directories = '$dir'
max_connections = 200
shared_buffers = 16MB
fsync = off
logging_collector = off
EOF
}

# Waits until the server accepts connections on its TCP port.
wait_until_ready() {
  local port=$1 _
  for _ in $(seq 1 100); do
    "$bindir/pg_isready" -q -h 127.0.0.1 -p "$port" && return 0
    sleep 0.1
  done
  return 1
}

start_server() {
  as_server_user "$bindir/pg_ctl" start -w -t 30 -D "$dir/data" -l "$dir/server.log" >>"$dir/tools.log" 2>&1 9>&-
}

cmd_start() {
  if [ -e "$dir" ]; then
    [ -d "$dir" ] || fail "$dir exists and is not a directory"
    [ -z "$(ls -A "$dir")" ] || fail "$dir is not empty"
  fi
  umask 077
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd -P)
  : >"$dir/$marker_name"
  trap 'on_error $LINENO "$BASH_COMMAND"' ERR

  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || fail "running as root needs the postgres user (Debian package postgresql)"
    chown postgres:postgres "$dir"
    as_server_user test -w "$dir" ||
      fail "the postgres user cannot reach $dir; use a directory under /tmp (mktemp -d)"
  fi
  # A Unix socket path must fit in 107 bytes.
  [ ${#dir} -le 90 ] || fail "$dir is too long a path for the server's Unix socket"

  local password pwfile
  password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  pwfile="$dir/pwfile"
  printf '%s\n' "$password" >"$pwfile"
  [ "$(id -u)" -ne 0 ] || chown postgres:postgres "$pwfile"
  as_server_user "$bindir/initdb" -D "$dir/data" -U fmc --pwfile="$pwfile" \
    --auth=scram-sha-256 --encoding=UTF8 --locale=C --no-sync --no-instructions \
    >>"$dir/tools.log" 2>&1 || fail "initdb failed"
  rm -f "$pwfile"
  echo "include = 'fmc_test.conf'" | as_server_user tee -a "$dir/data/postgresql.conf" >/dev/null

  # Servers started at the same moment by this user take turns choosing a port;
  # a port taken by anyone else between the check and the bind is skipped.
  local lock port log_size started=""
  lock="${TMPDIR:-/tmp}/fmc-pg-test-server.$(id -u).lock"
  exec 9>>"$lock"
  flock -w 60 9 || fail "could not take $lock"
  mkdir -p "$(claims_dir)"
  for port in $(seq "$first_port" "$last_port"); do
    port_claimed_by_other "$port" && continue
    port_in_use "$port" && continue
    log_size=$(stat -c %s "$dir/server.log" 2>/dev/null || echo 0)
    settings_text "$port" | as_server_user tee "$dir/data/fmc_test.conf" >/dev/null
    if start_server; then
      started=$port
      started_here=yes
      echo "$dir" >"$(claims_dir)/$port"
      break
    fi
    grep -q "could not bind" < <(tail -c +$((log_size + 1)) "$dir/server.log" 2>/dev/null) ||
      fail "the server did not start"
  done
  flock -u 9
  [ -n "$started" ] || fail "no free port on 127.0.0.1 in $first_port-$last_port"
  port=$started

  wait_until_ready "$port" || fail "the server does not accept connections on port $port"
  PGPASSWORD=$password "$bindir/createdb" -h 127.0.0.1 -p "$port" -U fmc fmc \
    >>"$dir/tools.log" 2>&1 || fail "createdb failed"

  {
    printf 'FMC_TEST_PG_URL=%q\n' "postgresql://fmc@127.0.0.1:$port/fmc"
    printf 'FMC_TEST_PG_PASSWORD=%q\n' "$password"
    printf 'FMC_TEST_PG_DIR=%q\n' "$dir"
    printf 'FMC_TEST_PG_SCRIPT=%q\n' "$script_path"
  } >"$dir/env"
  chmod 0600 "$dir/env"
  trap - ERR
  echo "PostgreSQL test server on 127.0.0.1:$port ($dir)"
}

# Only a directory this script made is ever removed.
require_ours() {
  [ -f "$dir/$marker_name" ] || fail "$dir was not made by pg-test-server.sh; leaving it alone"
}

cmd_stop() {
  [ -d "$dir" ] || exit 0
  dir=$(cd "$dir" && pwd -P)
  if [ -z "$(ls -A "$dir")" ]; then
    rmdir -- "$dir"
    exit 0
  fi
  require_ours
  if is_running; then
    as_server_user "$bindir/pg_ctl" stop -w -t 30 -m fast -D "$dir/data" >>"$dir/tools.log" 2>&1 ||
      as_server_user "$bindir/pg_ctl" stop -w -t 30 -m immediate -D "$dir/data" >>"$dir/tools.log" 2>&1 ||
      fail "the server in $dir does not stop"
  fi
  [ -f "$dir/data/fmc_test.conf" ] && release_port "$(configured_port)"
  rm -rf -- "$dir"
}

cmd_kill() {
  [ -d "$dir" ] || fail "$dir does not exist"
  dir=$(cd "$dir" && pwd -P)
  require_ours
  is_running || fail "no server is running in $dir"
  as_server_user "$bindir/pg_ctl" stop -w -t 30 -m immediate -D "$dir/data" >>"$dir/tools.log" 2>&1 ||
    fail "the server in $dir did not stop"
}

cmd_restart() {
  [ -d "$dir" ] || fail "$dir does not exist"
  dir=$(cd "$dir" && pwd -P)
  require_ours
  [ -f "$dir/data/fmc_test.conf" ] || fail "no server was set up in $dir"
  local port
  port=$(configured_port)
  if ! is_running; then
    start_server || fail "the server in $dir did not start again on port $port"
  fi
  wait_until_ready "$port" || fail "the server does not accept connections on port $port"
}

[ $# -eq 2 ] || usage
dir=$2
started_here=""
bindir=$(find_bindir)
readonly bindir
case $1 in
  start) cmd_start ;;
  stop) cmd_stop ;;
  kill) cmd_kill ;;
  restart) cmd_restart ;;
  *) usage ;;
esac

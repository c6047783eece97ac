#!/usr/bin/env bash
# Starts and stops a throw-away NATS server with JetStream for the live
# service's tests: its store in DIR, listening on 127.0.0.1 only, on a port
# the server picks, with the subject mapping that spreads "fm.alarms.<NE>"
# over PARTITIONS partitions (default 4).
#   scripts/nats-test-server.sh start DIR [PARTITIONS]  # DIR absent or empty; writes DIR/env
#   scripts/nats-test-server.sh stop DIR     # stops the server, then removes DIR
#   scripts/nats-test-server.sh kill DIR     # SIGKILL (a crash); keeps DIR and its store
#   scripts/nats-test-server.sh restart DIR  # starts a killed or stopped server again, same port
# Use the server with:  set -a; . DIR/env; set +a   (FMC_TEST_NATS_URL)
set -Eeuo pipefail

readonly marker_name=.fmc-nats-test-server

script_path=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)/$(basename "${BASH_SOURCE[0]}")
readonly script_path

usage() {
  sed -n '2,10s/^# \{0,1\}//p' "$script_path" >&2
  exit 2
}

fail() {
  echo "nats-test-server: $*" >&2
  if [ -s "$dir/server.log" ]; then
    echo "--- tail of $dir/server.log" >&2
    tail -n 25 "$dir/server.log" >&2
  fi
  exit 1
}

server_pid() {
  cat "$dir/server.pid" 2>/dev/null || true
}

is_running() {
  local pid
  pid=$(server_pid)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

# The configuration: loopback, JetStream in DIR/js, the partition mapping.
write_config() {
  local port=$1 partitions=$2
  cat >"$dir/server.conf" <<EOF
# Written by nats-test-server.sh: a private server for tests, on loopback only.
listen: "127.0.0.1:$port"
http: "127.0.0.1:-1"
jetstream {
  store_dir: "$dir/js"
  max_memory_store: 64MB
  max_file_store: 1GB
}
mappings = {
  "fm.alarms.*": "fm.part.{{partition($partitions,1)}}.{{wildcard(1)}}"
}
EOF
}

# Starts the server in the background and waits until it serves clients;
# prints the client port.
launch() {
  rm -f "$dir"/ports/*.ports
  mkdir -p "$dir/ports"
  local log_size
  log_size=$(stat -c %s "$dir/server.log" 2>/dev/null || echo 0)
  nats-server -c "$dir/server.conf" --ports_file_dir "$dir/ports" -P "$dir/server.pid" \
    >>"$dir/server.log" 2>&1 </dev/null &
  local pid=$! _ ports
  for _ in $(seq 1 100); do
    ports=$(ls "$dir"/ports/*.ports 2>/dev/null | head -n 1 || true)
    if [ -n "$ports" ] && tail -c +$((log_size + 1)) "$dir/server.log" | grep -q "Server is ready"; then
      echo "$pid" >"$dir/server.pid"
      sed -n 's|.*"nats://127.0.0.1:\([0-9]*\)".*|\1|p' "$ports" | head -n 1
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the server did not start"
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
  fail "the server is not ready after 5 s"
}

require_ours() {
  [ -f "$dir/$marker_name" ] || fail "$dir was not made by nats-test-server.sh; leaving it alone"
}

stop_server() {
  local pid _
  pid=$(server_pid)
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

cmd_start() {
  local partitions=${1:-4}
  [[ $partitions =~ ^[1-9][0-9]*$ ]] || fail "PARTITIONS must be a positive number: $partitions"
  command -v nats-server >/dev/null || fail "nats-server is not installed (Debian package nats-server)"
  if [ -e "$dir" ]; then
    [ -d "$dir" ] || fail "$dir exists and is not a directory"
    [ -z "$(ls -A "$dir")" ] || fail "$dir is not empty"
  fi
  umask 077
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd -P)
  : >"$dir/$marker_name"
  write_config -1 "$partitions"
  local port
  port=$(launch)
  [ -n "$port" ] || fail "the server did not say its port"
  # A restart takes the same port, so that clients reconnect to it.
  write_config "$port" "$partitions"
  {
    printf 'FMC_TEST_NATS_URL=%q\n' "nats://127.0.0.1:$port"
    printf 'FMC_TEST_NATS_PARTITIONS=%q\n' "$partitions"
    printf 'FMC_TEST_NATS_DIR=%q\n' "$dir"
    printf 'FMC_TEST_NATS_SCRIPT=%q\n' "$script_path"
  } >"$dir/env"
  echo "NATS test server on 127.0.0.1:$port ($dir)"
}

cmd_stop() {
  [ -d "$dir" ] || exit 0
  dir=$(cd "$dir" && pwd -P)
  if [ -z "$(ls -A "$dir")" ]; then
    rmdir -- "$dir"
    exit 0
  fi
  require_ours
  stop_server
  rm -rf -- "$dir"
}

cmd_kill() {
  [ -d "$dir" ] || fail "$dir does not exist"
  dir=$(cd "$dir" && pwd -P)
  require_ours
  is_running || fail "no server is running in $dir"
  local pid
  pid=$(server_pid)
  kill -KILL "$pid"
  while kill -0 "$pid" 2>/dev/null; do sleep 0.02; done
}

cmd_restart() {
  [ -d "$dir" ] || fail "$dir does not exist"
  dir=$(cd "$dir" && pwd -P)
  require_ours
  [ -f "$dir/server.conf" ] || fail "no server was set up in $dir"
  is_running && return 0
  launch >/dev/null
}

[ $# -ge 2 ] && [ $# -le 3 ] || usage
dir=$2
case $1 in
  start) cmd_start "${3:-}" ;;
  stop) cmd_stop ;;
  kill) cmd_kill ;;
  restart) cmd_restart ;;
  *) usage ;;
esac

#!/usr/bin/env bash
# The live service's benchmark on this machine, each run against a NATS
# server of its own (scripts/nats-test-server.sh, four partitions):
#   a. one server, one partition, SQLite: the example network's alarms
#      (generated: ALARMS of them, default 100,000) published at SPEED times
#      their recorded pace (default 20000) while the server runs at the same
#      speed; alarms a second from the first published to the last record on
#      the results stream, and the latency from an alarm's publication to its
#      first record (p50, p99, max), read back from the two streams
#      (fmcorr_serve_latency);
#   b. the same through four servers over four partitions, each with an
#      SQLite store of its own, and (b2) sharing a PostgreSQL store
#      (scripts/pg-test-server.sh);
#   c. the rebuild of a partition holding 6,000 facts: a server holding them
#      killed with SIGKILL, another started; how long its rebuild took and how
#      many facts it holds after it (from /metrics).
#   scripts/bench-serve.sh [ALARMS]
# BUILD_DIR names the build directory (default build-bench), SPEED the pace.
set -euo pipefail
cd "$(dirname "$0")/.."

alarms=${1:-100000}
speed=${SPEED:-20000}
build=${BUILD_DIR:-build-bench}

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" fmcorr fmcorr_gen fmcorr_serve_latency

fmcorr=$(cd "$build" && pwd)/tools/fmcorr/fmcorr
gen=$build/tools/fmcorr_gen/fmcorr_gen
latency=$build/bench/fmcorr_serve_latency
work=$(mktemp -d)
servers=()
nats_dir=""
pg_dir=""
cleanup() {
  for pid in "${servers[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  [ -z "$nats_dir" ] || scripts/nats-test-server.sh stop "$nats_dir" || true
  [ -z "$pg_dir" ] || scripts/pg-test-server.sh stop "$pg_dir" || true
  if [ "$1" -ne 0 ]; then
    echo "bench-serve: failed; the logs:" >&2
    tail -n 15 "$work"/*.log "$work"/*.publish >&2 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap 'cleanup $?' EXIT

rules=examples/network/rules-by-ne.xml
# The example network at about 2,940 alarms an hour: as many hours as the
# alarms asked for.
seconds=$(awk -v n="$alarms" 'BEGIN { printf "%d", n / 2940 * 3600 }')
"$gen" alarms --network examples/network/network.yaml --seconds "$seconds" --seed 7 >"$work/alarms.jsonl"
count=$(wc -l <"$work/alarms.jsonl")
echo "alarms: $count over $seconds s of recording, published and served at $speed times their pace"

start_nats() {
  [ -z "$nats_dir" ] || scripts/nats-test-server.sh stop "$nats_dir"
  nats_dir=$work/nats
  scripts/nats-test-server.sh start "$nats_dir" 4 >/dev/null
  # shellcheck disable=SC1091
  nats_url=$(sed -n 's/^FMC_TEST_NATS_URL=//p' "$nats_dir/env")
}

# serve NAME [OPTION...]: one server in the background, its log in $work/NAME.log.
serve() {
  local name=$1
  shift
  "$fmcorr" serve --nats "$nats_url" --rules "$rules" --config examples/config "$@" \
    >"$work/$name.log" 2>&1 &
  servers+=($!)
}

stop_servers() {
  for pid in "${servers[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
  servers=()
}

# Waits until every partition of the four is owned and live (from the logs'
# metrics endpoints), at most 60 s.
wait_live() {
  local want=$1 port_file _ live
  for _ in $(seq 1 600); do
    live=0
    for port_file in "$work"/*.log; do
      local url
      url=$(sed -n 's|.*metrics on \(http://[^ ]*\)/metrics.*|\1|p' "$port_file" | head -n 1)
      [ -n "$url" ] || continue
      if curl -fs "$url/healthz" >/dev/null 2>&1; then
        live=$((live + $(curl -fs "$url/metrics" | awk '/^fmcorr_partitions_owned/ { s += $2 } END { print s + 0 }')))
      fi
    done
    [ "$live" -ge "$want" ] && return 0
    sleep 0.1
  done
  echo "bench-serve: the servers did not own $want partitions within 60 s" >&2
  tail -n 20 "$work"/*.log >&2
  exit 1
}

measure() {
  local name=$1
  "$fmcorr" publish --nats "$nats_url" "$work/alarms.jsonl" --speed "$speed" \
    >"$work/$name.publish" 2>&1
  "$latency" --nats "$nats_url" --expect "$count" --wait 300 | tee "$work/$name.figures"
}

echo "== a. one server, one partition, SQLite"
start_nats
rm -f "$work"/*.log
serve one --partitions 1 --speed "$speed" --db "sqlite:$work/one.db" --metrics 127.0.0.1:0
wait_live 1
measure one
stop_servers

echo "== b. four servers over four partitions, each its own SQLite store"
start_nats
rm -f "$work"/*.log
for i in 1 2 3 4; do
  serve "four-$i" --partitions 4 --speed "$speed" --db "sqlite:$work/four-$i.db" --metrics 127.0.0.1:0 \
    --server-id "bench-$i"
done
wait_live 4
measure four
stop_servers

echo "== b2. four servers over four partitions, sharing a PostgreSQL store"
start_nats
rm -f "$work"/*.log
pg_dir=$(mktemp -d)  # of its own: the server may run as another user
scripts/pg-test-server.sh start "$pg_dir" >/dev/null
set -a
# shellcheck disable=SC1091
. "$pg_dir/env"
set +a
export FMC_DB_PASSWORD=$FMC_TEST_PG_PASSWORD
for i in 1 2 3 4; do
  serve "four-pg-$i" --partitions 4 --speed "$speed" --db "$FMC_TEST_PG_URL" --metrics 127.0.0.1:0 \
    --server-id "bench-$i"
done
wait_live 4
measure four-pg
stop_servers

echo "== c. the rebuild of a partition holding 6,000 facts"
start_nats
rm -f "$work"/*.log
cat >"$work/hold.xml" <<'EOF'
<correlation-rules>
  <rule id="1" name="Power failure masks board unreachable, for an hour" period="3600" priority="9">
    <object id="1" group="1" alarm="100"/>
    <object id="2" group="1" alarm="110"/>
    <condition object="1" related="2" field="nefdn" operator="eq"/>
    <condition object="1" related="2" field="occurtime" operator="lt"/>
    <action type="mask" object="2"/>
  </rule>
</correlation-rules>
EOF
awk 'BEGIN {
  for (i = 1; i <= 6000; i++)
    printf "{\"csn\":%d,\"group\":1,\"alarm\":100,\"kind\":1,\"level\":1,\"ne_type\":1001,\"ne_fdn\":\"NE=%d\",\"fdn\":\"NE=%d\",\"dev_csn\":%d,\"occur_utc\":1767225600,\"occur_ne\":1767225600,\"at\":%.3f}\n", i, i, i, i, 1767225600 + i / 1000.0
}' >"$work/hold.jsonl"
rules=$work/hold.xml
serve hold-1 --partitions 1 --db "sqlite:$work/hold.db" --metrics 127.0.0.1:0 --lease-seconds 3
wait_live 1
"$fmcorr" publish --nats "$nats_url" "$work/hold.jsonl" --speed 0 >/dev/null
facts_of() {
  local url
  url=$(sed -n 's|.*metrics on \(http://[^ ]*\)/metrics.*|\1|p' "$1" | head -n 1)
  curl -fs "$url/metrics" | awk '/^fmcorr_facts/ { s += $2 } END { print s + 0 }'
}
for _ in $(seq 1 600); do
  [ "$(facts_of "$work/hold-1.log")" -ge 6000 ] && break
  sleep 0.1
done
echo "held before the kill: $(facts_of "$work/hold-1.log") facts"
kill -KILL "${servers[0]}"
wait "${servers[0]}" 2>/dev/null || true
servers=()
serve hold-2 --partitions 1 --db "sqlite:$work/hold.db" --metrics 127.0.0.1:0 --lease-seconds 3
wait_live 1
url=$(sed -n 's|.*metrics on \(http://[^ ]*\)/metrics.*|\1|p' "$work/hold-2.log" | head -n 1)
for _ in $(seq 1 600); do
  curl -fs "$url/metrics" | grep -q '^fmcorr_rebuilds_total.* [1-9]' && break
  sleep 0.1
done
rebuild=$(curl -fs "$url/metrics" | awk '/^fmcorr_last_rebuild_seconds/ { print $2 }')
echo "rebuild: ${rebuild} s, facts held after it: $(facts_of "$work/hold-2.log")"
stop_servers

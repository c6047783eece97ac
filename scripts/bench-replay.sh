#!/usr/bin/env bash
# The end-to-end benchmark: 1,000,000 generated alarms of 500 NEs over an hour,
# 1,000 generated rules, five engines, replayed by fmcorr into an SQLite file.
# Prints the replay's summary, alarms per second and peak memory; with
# --profile also where the time goes (perf, Debian package linux-perf).
#   scripts/bench-replay.sh [--profile] [ALARMS]
set -euo pipefail
cd "$(dirname "$0")/.."

profile=0
if [ "${1:-}" = "--profile" ]; then
  profile=1
  shift
fi
alarms=${1:-1000000}

scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build-bench fmcorr fmcorr_gen

work=build-bench/replay
mkdir -p "$work"
rm -f "$work"/replay.db*
# 500 NEs at a rate that gives about the number of alarms asked for in an hour.
rate=$(awk -v n="$alarms" 'BEGIN { printf "%.2f", n / 3600 / 0.97 }')
build-bench/tools/fmcorr_gen/fmcorr_gen alarms --nes 500 --seconds 3600 --rate "$rate" --seed 11 >"$work/alarms.jsonl"
build-bench/tools/fmcorr_gen/fmcorr_gen rules --rules 1000 --seed 11 >"$work/rules.xml"
echo "alarms: $(wc -l <"$work/alarms.jsonl"), rules: 1000, engines: 5"

replay=(build-bench/tools/fmcorr/fmcorr replay --rules "$work/rules.xml" --alarms "$work/alarms.jsonl"
  --config examples/config --engines 5 --db "sqlite:$work/replay.db" --out "$work/results.jsonl")
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f "peak memory (max RSS) %M KiB, wall %e s" "${replay[@]}"
else
  "${replay[@]}"
fi

if [ "$profile" -eq 1 ]; then
  if ! command -v perf >/dev/null; then
    echo "perf is not installed (apt-get install linux-perf)" >&2
    exit 1
  fi
  perf record -g -o "$work/perf.data" "${replay[@]}" --quiet 2>/dev/null
  perf report -i "$work/perf.data" --no-children --stdio 2>/dev/null | grep -E '^ +[0-9]+\.[0-9]+%' | head -25
fi

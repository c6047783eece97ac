#!/usr/bin/env bash
# The end-to-end benchmark: about 1,000,000 generated alarms of 500 NEs over an
# hour, one twentieth of them (50,000) a storm arriving in one second half-way
# through, replayed by fmcorr with five engines into an SQLite file, in five runs:
#   a. 1,000 generated rules: wall time, alarms per second, peak memory, the
#      time of each stage, the batches' latency (p50, p99, max: from a batch
#      entering the product entry to its records handed back; target p99 <=
#      1 ms), the burst (the storm's second, from its first alarm entering to
#      its last record handed back; target <= 150 ms) and the results' sha256;
#   b. no rules at all: the floor that reading, dispatch, settlement and
#      writing set, and how many times longer (a) takes;
#   c. (a) on one thread (--threads 1): its results must be (a)'s, byte for
#      byte, or the script fails;
#   d. three hours of the same network (about 3,000,000 alarms) with the rules
#      of (a): peak memory against (a)'s, which stays flat;
#   e. 10,000 generated rules on (a)'s alarms: alarms per second, and that
#      speed against (a)'s.
# With --profile also where the time of (a) goes (perf, Debian package linux-perf).
#   scripts/bench-replay.sh [--profile] [--quick] [--only-a] [ALARMS]
# --quick: 100,000 alarms instead; --only-a: run (a) alone. BUILD_DIR names
# the build directory (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."

profile=0
only_a=0
alarms=1000000
while [ $# -gt 0 ]; do
  case "$1" in
    --profile) profile=1 ;;
    --quick) alarms=100000 ;;
    --only-a) only_a=1 ;;
    -*) echo "usage: scripts/bench-replay.sh [--profile] [--quick] [--only-a] [ALARMS]" >&2; exit 2 ;;
    *) alarms=$1 ;;
  esac
  shift
done
build=${BUILD_DIR:-build-bench}

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" fmcorr fmcorr_gen

fmcorr=$build/tools/fmcorr/fmcorr
gen=$build/tools/fmcorr_gen/fmcorr_gen
work=$build/replay
mkdir -p "$work"
# 500 NEs at a rate that gives, with the burst, about the number of alarms
# asked for in an hour.
burst=$((alarms / 20))
rate=$(awk -v n="$alarms" -v b="$burst" 'BEGIN { printf "%.2f", (n - b) / 3600 / 0.97 }')
"$gen" alarms --nes 500 --seconds 3600 --rate "$rate" --seed 11 --burst "1800:$burst" >"$work/alarms.jsonl"
"$gen" rules --rules 1000 --seed 11 >"$work/rules.xml"
printf '<correlation-rules>\n</correlation-rules>\n' >"$work/no-rules.xml"
count=$(wc -l <"$work/alarms.jsonl")
echo "alarms: $count ($burst of them in the second 1800), rules: 1000, engines: 5"

# run NAME RULES ALARMS [OPTION...]: one replay, its summary and stage table in
# $work/NAME.txt, peak memory (KiB) and wall time (s) in $work/NAME.time.
run() {
  local name=$1 rules=$2 input=$3
  shift 3
  rm -f "$work/$name.db"*
  local replay=("$fmcorr" replay --rules "$rules" --alarms "$input" --config examples/config --engines 5
    --db "sqlite:$work/$name.db" --out "$work/$name.jsonl" --stage-times "$@")
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%M %e" -o "$work/$name.time" "${replay[@]}" 2>"$work/$name.txt"
  else
    local start=$SECONDS
    "${replay[@]}" 2>"$work/$name.txt"
    echo "0 $((SECONDS - start))" >"$work/$name.time"
  fi
}
peak() { awk '{ print $1 }' "$work/$1.time"; }
wall() { awk '{ print $2 }' "$work/$1.time"; }
rate_of() { sed -n 's/^alarms per second *\([0-9]*\).*/\1/p' "$work/$1.txt"; }
digest() { sha256sum "$work/$1.jsonl" | awk '{ print $1 }'; }
# The latency lines of --stage-times against their targets. Records held for a
# rule's period come back at a later second by design: they are in neither figure.
latency() {
  awk '
    function verdict(value, target) { return value <= target ? "met" : "MISSED" }
    /^latency / { batches = $3 }
    /^p50 / { p50 = $2 }
    /^p99 / { p99 = $2 }
    /^max / { max = $2 }
    /^busiest / { wall = $2; second = $4; sub(":", "", second); count = $5; inBatches = $8 }
    END {
      printf "latency p50 %s ms, p99 %s ms (target <= 1 ms: %s), max %s ms, over %s batches\n",
        p50, p99, verdict(p99, 1), max, batches
      printf "burst: second %s, %s alarms in %s batches, %s ms from the first entering to the last record" \
        " handed back (target <= 150 ms: %s)\n", second, count, inBatches, wall, verdict(wall, 150)
    }' "$work/$1.txt"
}
report() {
  local name=$1 title=$2
  echo
  echo "== $title"
  sed -n '/^alarms read/,/^alarms per second/p' "$work/$name.txt"
  sed -n '/^stage  /,$p' "$work/$name.txt"
  echo "wall $(wall "$name") s, $(rate_of "$name") alarms/s, peak memory (max RSS) $(peak "$name") KiB"
  latency "$name"
  echo "results sha256 $(digest "$name")"
}

run a "$work/rules.xml" "$work/alarms.jsonl"
report a "(a) $count alarms, 1,000 rules"

if [ "$only_a" -eq 0 ]; then
  run b "$work/no-rules.xml" "$work/alarms.jsonl"
  report b "(b) the same alarms, no rules"
  echo "(a)/(b): $(awk -v a="$(wall a)" -v b="$(wall b)" 'BEGIN { printf "%.2f", a / b }') times the wall time"

  run c "$work/rules.xml" "$work/alarms.jsonl" --threads 1
  report c "(c) (a) on one thread"
  if [ "$(digest c)" != "$(digest a)" ]; then
    echo "FAILED: the results on one thread differ from the pipeline's" >&2
    exit 1
  fi
  echo "the same results as (a)"

  "$gen" alarms --nes 500 --seconds 10800 --rate "$rate" --seed 11 --burst "1800:$burst" >"$work/alarms-3h.jsonl"
  run d "$work/rules.xml" "$work/alarms-3h.jsonl"
  report d "(d) $(wc -l <"$work/alarms-3h.jsonl") alarms (three hours of the same network), 1,000 rules"
  echo "peak memory $(awk -v d="$(peak d)" -v a="$(peak a)" 'BEGIN { printf "%.0f%%", a ? 100 * d / a : 0 }')" \
    "of (a)'s"

  "$gen" rules --rules 10000 --seed 11 >"$work/rules-10k.xml"
  run e "$work/rules-10k.xml" "$work/alarms.jsonl"
  report e "(e) $count alarms, 10,000 rules"
  echo "$(awk -v e="$(rate_of e)" -v a="$(rate_of a)" 'BEGIN { printf "%.0f%%", a ? 100 * e / a : 0 }')" \
    "of (a)'s alarms per second"
fi

if [ "$profile" -eq 1 ]; then
  if ! command -v perf >/dev/null; then
    echo "perf is not installed (apt-get install linux-perf)" >&2
    exit 1
  fi
  rm -f "$work/profile.db"*
  perf record --call-graph dwarf -F 200 -o "$work/perf.data" "$fmcorr" replay --rules "$work/rules.xml" \
    --alarms "$work/alarms.jsonl" --config examples/config --engines 5 --db "sqlite:$work/profile.db" \
    --out "$work/profile.jsonl" --quiet 2>/dev/null
  perf report -i "$work/perf.data" --no-children --stdio 2>/dev/null | grep -E '^ +[0-9]+\.[0-9]+%' | head -25
fi

# f. (a) with glibc's allocator: fmcorr is linked with tcmalloc (FMC_MALLOC),
#    the library with none, so an FM server on glibc's sees about this figure.
if [ "$only_a" -eq 0 ]; then
  cmake -S . -B "$build-system-malloc" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFMC_MALLOC=system >/dev/null
  ninja -C "$build-system-malloc" fmcorr >/dev/null
  fmcorr=$build-system-malloc/tools/fmcorr/fmcorr run f "$work/rules.xml" "$work/alarms.jsonl"
  report f "(f) (a) with glibc's allocator"
  if [ "$(digest f)" != "$(digest a)" ]; then
    echo "FAILED: the results with glibc's allocator differ from (a)'s" >&2
    exit 1
  fi
  echo "(a)/(f): $(awk -v a="$(wall a)" -v f="$(wall f)" 'BEGIN { printf "%.2f", a / f }') times the wall time"
fi

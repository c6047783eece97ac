#!/usr/bin/env bash
# Fuzzes the rule parser and compiler for a bounded time:
#   scripts/fuzz.sh [SECONDS] [more libFuzzer options...]     (default 30 s)
# Builds build-fuzz/ with clang, runs the fuzzer on a copy of the seed corpus
# in a temporary directory and fails on any crash, leak, sanitizer report or
# timeout. Crashing inputs are kept in build-fuzz/fuzz-artifacts/.
# $FMC_FUZZ_CMAKE_ARGS adds arguments to the configuration (scripts/test.sh:
# -DFMC_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFMC_BUILD_FUZZ=ON -DFMC_BUILD_BENCH=OFF ${FMC_FUZZ_CMAKE_ARGS:-} >/dev/null
ninja -C build-fuzz rule_fuzzer

fuzzer=build-fuzz/tests/vtengine/fuzz/rule_fuzzer
artifacts=$PWD/build-fuzz/fuzz-artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy, so that what the run adds to its corpus does not land in the tree.
cp -r tests/vtengine/fuzz/corpus "$work/corpus"

echo "== fuzzing the rule parser for ${seconds} s"
status=0
log=$PWD/build-fuzz/fuzz.log
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -dict=tests/vtengine/fuzz/rule.dict -artifact_prefix="$artifacts/" "$@" "$work/corpus" >"$log" 2>&1 || status=$?
tail -n 12 "$log"
if [ "$status" -ne 0 ]; then
  echo "rule fuzzer failed (exit $status); full log $log; inputs in $artifacts/, replay with: $fuzzer FILE" >&2
  exit "$status"
fi
echo "== rule fuzzer: no crash in ${seconds} s ($(ls "$work/corpus" | wc -l) inputs in the final corpus)"

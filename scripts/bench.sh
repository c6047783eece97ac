#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and runs vt_compare_clips,
# our rule engine against CLIPS, with the arguments given:
#   scripts/bench.sh [--reps N] [--quick]
# The Google Benchmark of our engine alone is build-bench/bench/vt_engine_bench.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build-bench vt_compare_clips vt_engine_bench fm_cycle_bench
exec build-bench/bench/vt_compare_clips "$@"

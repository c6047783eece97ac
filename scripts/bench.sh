#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and runs vt_compare_clips,
# our rule engine against CLIPS, with the arguments given:
#   scripts/bench.sh [--reps N] [--quick]
# The Google Benchmark of our engine alone is build-bench/bench/vt_engine_bench.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(libbenchmark-dev libclips-dev clips)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build-bench vt_compare_clips vt_engine_bench
exec build-bench/bench/vt_compare_clips "$@"

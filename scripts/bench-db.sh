#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and measures storeCorrIdIntoDB
# (100,000 queued correlation IDs) on SQLite and on a private PostgreSQL server
# started for the run on loopback and stopped afterwards:
#   scripts/bench-db.sh [Google Benchmark arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build-bench db_store_bench

pg_dir=$(mktemp -d)
trap 'scripts/pg-test-server.sh stop "$pg_dir"' EXIT
scripts/pg-test-server.sh start "$pg_dir"
set -a
# shellcheck disable=SC1091
. "$pg_dir/env"
set +a
build-bench/bench/db_store_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"

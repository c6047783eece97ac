#!/usr/bin/env bash
# Sets up the machine and runs every check the project has:
#   1. the test suite, optimised build;
#   2. the test suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the suite once more under ThreadSanitizer, for its concurrency tests;
#   4. the rule parser's fuzzer for a bounded time;
#   5. the rule engine's cross-check against CLIPS (firing counts must agree).
# The database tests of the three test runs use a private PostgreSQL server on
# loopback (scripts/pg-test-server.sh), started here and stopped on exit.
# Fails at the first check that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh

echo "== PostgreSQL test server (for the database tests of all three runs)"
pg_script=$PWD/scripts/pg-test-server.sh
pg_dir=$(mktemp -d)
trap '"$pg_script" stop "$pg_dir" || echo "warning: could not stop the PostgreSQL test server in $pg_dir" >&2' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
scripts/pg-test-server.sh start "$pg_dir"
set -a
. "$pg_dir/env"
set +a
export FMC_REQUIRE_PG=1
# The report pages' browser test fails here, not skips, when chromium is missing.
export FMC_REQUIRE_BROWSER=1

echo "== tests (RelWithDebInfo)"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFMC_BUILD_BENCH=ON
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DFMC_SANITIZE=address,undefined -DFMC_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure

echo "== tests under ThreadSanitizer"
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DFMC_SANITIZE=thread -DFMC_BUILD_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/.ci/tsan.supp" \
  ctest --test-dir build-tsan -j"$jobs" --output-on-failure

if [ -x scripts/fuzz.sh ]; then
  echo "== rule parser fuzzing"
  scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi

echo "== rule engine against CLIPS (quick cross-check of firing counts)"
build/bench/vt_compare_clips --quick
echo "== all checks passed"

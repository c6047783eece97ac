#!/usr/bin/env bash
# Sets up the machine and runs every check the project has:
#   1. the test suite, optimised build;
#   2. the test suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the suite once more under ThreadSanitizer, for its concurrency tests;
#   4. the rule parser's fuzzer for a bounded time;
#   5. the rule engine's cross-check against CLIPS (firing counts must agree);
#   6. the optimised build installed into a scratch prefix: a program built
#      against it with CMake and with pkg-config, and the installed fmcorr;
#   7. the .deb: its contents, and its programs run unpacked.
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

echo "== installed into a scratch prefix: a program built against it, the installed fmcorr"
check=$PWD/build/install-check
rm -rf "$check"
mkdir -p "$check/run"
cmake --install build --prefix "$check/prefix" >/dev/null
cmake -S examples/consumer -B "$check/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$check/prefix" >/dev/null
ninja -C "$check/consumer" >/dev/null
(cd "$check/run" && "$check/consumer/mask_two_alarms")
# The same program without CMake, through the pkg-config file.
pc() { PKG_CONFIG_PATH=$(dirname "$(find "$check/prefix" -name fm_correlate_vt.pc)") pkg-config "$@" fm_correlate_vt; }
c++ -std=c++17 examples/consumer/mask_two_alarms.cpp -o "$check/mask_two_alarms_pc" \
  -DFMC_CONFIG_DIR="\"$(pc --variable=configdir)\"" -DFMC_RULE_FILE="\"$(pc --variable=datadir)/rules/mask_by_ne.vt\"" \
  -DFMC_KORVU_ROOT="\"$(pc --variable=korvu_root)\"" $(pc --cflags --libs) -Wl,-rpath,"$(pc --variable=libdir)"
(cd "$check/run" && "$check/mask_two_alarms_pc" >/dev/null)
# The installed fmcorr finds the configuration beside it, in this prefix
# rather than the one the build was configured with.
share=$check/prefix/share/fm_correlate_vt
(cd "$check/run" && unset FMC_CONFIG &&
  "$check/prefix/bin/fmcorr" check "$share/network/rules.xml" >/dev/null &&
  "$check/prefix/bin/fmcorr" test "$share/network/rules.test.yaml" &&
  "$check/prefix/bin/fmcorr" replay --rules "$share/network/rules.xml" --alarms "$share/network/alarms.jsonl" \
    --out results.jsonl --quiet)

echo "== the .deb"
deb=$(scripts/package.sh build-pkg | tail -1)
dpkg-deb -f "$deb" Package Version Depends
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
lib='usr/lib/[^/]+'
expected=(usr/bin/fmcorr usr/bin/fmcorr_gen "$lib/libfm_correlate_vt\.so\..*" "$lib/libfmhost\.so\..*"
  "$lib/libvtengine\.so\..*" "$lib/cmake/fm_correlate_vt/fm_correlate_vtConfig\.cmake"
  "$lib/pkgconfig/fm_correlate_vt\.pc"
  "$lib/fm_correlate_vt/common/alarm/plugins/fm/productCorrelation/libsample_correlation\.so"
  usr/include/fm_correlate_vt/fm/correlate_engine.h usr/share/fm_correlate_vt/config/vt_conf.ini
  usr/share/fm_correlate_vt/network/alarms.jsonl usr/share/fm_correlate_vt/rules/mask_by_ne.vt)
for path in "${expected[@]}"; do
  grep -Eqx "\./$path" <<<"$contents" || { echo "the .deb lacks $path" >&2; exit 1; }
done
[[ $(dpkg-deb -f "$deb" Depends) == *libace* ]] || { echo "the .deb does not depend on ACE" >&2; exit 1; }
dpkg -x "$deb" "$check/deb"
# Its fmcorr looks first where the package puts the configuration, and runs
# on the libraries beside it.
grep -qx "  /usr/share/fm_correlate_vt/config" <<<"$("$check/deb/usr/bin/fmcorr" --help)" ||
  { echo "the packaged fmcorr does not look in /usr/share/fm_correlate_vt/config" >&2; exit 1; }
(cd "$check/run" && FMC_CONFIG=$check/deb/usr/share/fm_correlate_vt/config \
  "$check/deb/usr/bin/fmcorr" check "$check/deb/usr/share/fm_correlate_vt/network/rules.xml" >/dev/null)
echo "== all checks passed"

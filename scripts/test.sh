#!/usr/bin/env bash
# Sets up the machine and runs every check the project has:
#   1. the C++ files against the repository's .clang-format, and their code
#      for result codes written as numbers;
#   2. the test suite, optimised build, and that build's ABI against the
#      baseline in abi/ (scripts/check-abi.sh);
#   3. the test suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   4. the suite once more under ThreadSanitizer, for its concurrency tests;
#   5. the rule parser's fuzzer for a bounded time (beside the steps after the builds);
#   6. the rule engine's cross-check against CLIPS (firing counts must agree);
#   7. the optimised build installed into a scratch prefix: a program built
#      against it with CMake and with pkg-config, the installed fmcorr, and
#      the reference FM server against the replay;
#   8. the three Debian packages, built in a Release tree of their own: lintian,
#      their contents and dependencies, no build path inside, and their
#      programs run unpacked.
# Every build treats warnings as errors (FMC_WERROR). The four trees are built
# side by side, each through ccache when it is installed (an empty cache only
# makes the builds slower), and each suite starts once its tree is built. The
# database tests of the three test runs use a private PostgreSQL server on
# loopback (scripts/pg-test-server.sh), started here and stopped on exit.
# Every step's line shows the clock and the seconds since the start.
# Fails at the first check that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
step() { echo "== [$(date +%T) +${SECONDS}s] $*"; }

scripts/install-deps.sh

step "format: clang-format --dry-run over the C++ files"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

step "result codes: named, not written as numbers, in the C++ code"
scripts/check-result-codes.sh

step "PostgreSQL test server (for the database tests of all three runs)"
pg_script=$PWD/scripts/pg-test-server.sh
pg_dir=$(mktemp -d)
# The builds and the fuzzer run in process groups of their own (job control,
# set -m, while they start), so that a failure stops each of them whole. Not
# setsid: a new session is a scheduling group of its own, where nice does
# not reach.
background=()
logs=$(mktemp -d)
cleanup() {
  for pid in "${background[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  rm -rf "$logs"
  "$pg_script" stop "$pg_dir" || echo "warning: could not stop the PostgreSQL test server in $pg_dir" >&2
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
scripts/pg-test-server.sh start "$pg_dir"
set -a
. "$pg_dir/env"
set +a
export FMC_REQUIRE_PG=1
# The live service's tests start NATS servers of their own (scripts/nats-test-server.sh)
# and fail, not skip, when nats-server is missing.
export FMC_REQUIRE_NATS=1
# The report pages' browser test fails here, not skips, when chromium is missing.
export FMC_REQUIRE_BROWSER=1

# The three trees build side by side, the later ones at a lower priority, so
# that each suite runs as soon as its tree is built, while the machine's
# remaining time goes to the trees still building. The optimised tree is
# configured for /usr, where the packages install, so that the install check
# (which gives its own --prefix) lays the install out as they do.
step "build: optimised (RelWithDebInfo), ASan+UBSan, TSan and the fuzzer, side by side"
trees=(build build-asan build-tsan)
declare -A tree_args=(
  [build]="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DFMC_BUILD_BENCH=ON -DCMAKE_INSTALL_PREFIX=/usr"
  [build-asan]="-DCMAKE_BUILD_TYPE=Debug -DFMC_SANITIZE=address,undefined -DFMC_BUILD_BENCH=OFF"
  [build-tsan]="-DCMAKE_BUILD_TYPE=Debug -DFMC_SANITIZE=thread -DFMC_BUILD_BENCH=OFF"
)
declare -A tree_nice=([build]=0 [build-asan]=5 [build-tsan]=10)
command -v ccache >/dev/null && ccache --zero-stats >/dev/null
declare -A builds=()
set -m
for dir in "${trees[@]}"; do
  # shellcheck disable=SC2086 # the arguments are words
  nice -n "${tree_nice[$dir]}" scripts/build.sh "$dir" -DFMC_WERROR=ON ${tree_args[$dir]} \
    >"$logs/$dir.log" 2>&1 &
  builds[$dir]=$!
  background+=($!)
done
# The fuzzer builds with the trees, then fuzzes beside the steps that follow
# for its fixed time; its result is awaited at the end.
fuzz_pid=
if [ -x scripts/fuzz.sh ]; then
  FMC_FUZZ_CMAKE_ARGS=-DFMC_WERROR=ON scripts/fuzz.sh "${FUZZ_SECONDS:-30}" >"$logs/fuzz.log" 2>&1 &
  fuzz_pid=$!
  background+=($!)
fi
set +m
built() {
  wait "${builds[$1]}" || { tail -n 60 "$logs/$1.log" >&2; echo "the build of $1 failed" >&2; exit 1; }
  step "$1 built"
}

built build
step "tests (RelWithDebInfo)"
ctest --test-dir build -j"$jobs" --output-on-failure
step "ABI: the libraries and the plug-in against abi/ (scripts/check-abi.sh), and its self-test"
scripts/check-abi.sh build
scripts/check-abi.sh --self-test build

# A new tree's ctest starts its tests in the order it found them; given the
# times of the run before, it starts the longest first and ends sooner.
costs_from() {
  local cost=Testing/Temporary/CTestCostData.txt
  [ -f "$2/$cost" ] || [ ! -f "$1/$cost" ] || { mkdir -p "$2/Testing/Temporary" && cp "$1/$cost" "$2/$cost"; }
}

costs_from build build-asan
built build-asan
step "tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure

costs_from build-asan build-tsan
built build-tsan
cache_use() {
  ccache --print-stats | awk -F'\t' '$1 ~ /^(direct|preprocessed)_cache_hit$/ {h += $2}
    $1 == "cache_miss" {m = $2} END {printf "ccache: %d hits, %d misses", h, m}'
}
command -v ccache >/dev/null && step "the three trees built, $(cache_use)"
step "tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/.ci/tsan.supp" \
  ctest --test-dir build-tsan -j"$jobs" --output-on-failure

step "rule engine against CLIPS (quick cross-check of firing counts)"
build/bench/vt_compare_clips --quick

step "installed into a scratch prefix: a program built against it, the installed fmcorr"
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
# The installed fmcorr finds the configuration beside it (the prefix is
# configured as /usr, so in ../etc/fm_correlate_vt), in this prefix rather
# than the one the build was configured with.
share=$check/prefix/share/fm_correlate_vt
(cd "$check/run" && unset FMC_CONFIG &&
  "$check/prefix/bin/fmcorr" check "$share/network/rules.xml" >/dev/null &&
  "$check/prefix/bin/fmcorr" test "$share/network/rules.test.yaml" &&
  "$check/prefix/bin/fmcorr" replay --rules "$share/network/rules.xml" --alarms "$share/network/alarms.jsonl" \
    --out results.jsonl --quiet)
# The reference FM server, built against the same prefix, on the example
# network at 600 times its recorded pace (its hour in six seconds), with the
# installed settings' store: every alarm accounted for once, and the masked
# count within 10 % of the replay's above.
cmake -S examples/fm_server -B "$check/fm_server" -G Ninja -DCMAKE_PREFIX_PATH="$check/prefix" >/dev/null
ninja -C "$check/fm_server" >/dev/null
(cd "$check/run" && "$check/fm_server/fm_server_example" \
  --config "$check/etc/fm_correlate_vt" --rules "$share/network/rules.xml" --alarms "$share/network/alarms.jsonl" \
  --speed 600 --out server.jsonl)
python3 examples/fm_server/check_results.py "$share/network/alarms.jsonl" "$check/run/results.jsonl" \
  "$check/run/server.jsonl"
# The same server linked without CMake, through fmlive's pkg-config module.
c++ -std=c++17 examples/fm_server/fm_server.cpp -o "$check/fm_server_pc" -DFMC_KORVU_ROOT="\"$(pc --variable=korvu_root)\"" \
  $(PKG_CONFIG_PATH=$(dirname "$(find "$check/prefix" -name fm_correlate_vt.pc)") pkg-config --cflags --libs fm_correlate_vt_live)
# None of them made a store where it ran: the settings' store is in memory or beside them.
[ -z "$(find "$check/run" -name '*.db*')" ] || { echo "a program made a store in $check/run" >&2; exit 1; }

step "the Debian packages, from a tree of their own, and lintian on them"
# build/ falls back to the source tree's configuration, which the scenarios
# run on; the packages must not carry that path, so build-pkg is made for them.
packages=$(scripts/package.sh build-pkg | tail -3)
mapfile -t debs <<<"$packages"
lintian --fail-on error "${debs[@]}"
lib='usr/lib/[^/]+'
doc=usr/share/doc
declare -A expected=(
  [libfm-correlate-vt0.1]="$lib/libfm_correlate_vt\.so\.0\.1 $lib/libfmhost\.so\.0\.1\.0 $lib/libvtengine\.so\.0\.1
    $lib/fm_correlate_vt/common/alarm/plugins/fm/productCorrelation/libsample_correlation\.so"
  [libfm-correlate-vt-dev]="$lib/libfm_correlate_vt\.so $lib/libfmhost\.so $lib/libvtengine\.so
    $lib/cmake/fm_correlate_vt/fm_correlate_vtConfig\.cmake $lib/pkgconfig/fm_correlate_vt\.pc
    usr/include/fm_correlate_vt/fm/correlate_engine\.h $lib/libfmlive\.a $lib/pkgconfig/fm_correlate_vt_live\.pc
    usr/include/fm_correlate_vt/live/ServerClock\.h"
  [fm-correlate-vt-tools]="usr/bin/fmcorr usr/bin/fmcorr_gen usr/share/man/man1/fmcorr\.1\.gz
    usr/share/man/man1/fmcorr_gen\.1\.gz etc/fm_correlate_vt/vt_conf\.ini usr/share/fm_correlate_vt/network/alarms\.jsonl
    usr/share/fm_correlate_vt/rules/mask_by_ne\.vt $doc/fm-correlate-vt-tools/fmcorr\.md"
)
rm -rf "$check/deb"
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -f "$deb" Package Version Depends
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for path in ${expected[$package]} "$doc/$package/copyright" "$doc/$package/changelog\.Debian\.gz"; do
    grep -Eqx "\./$path" <<<"$contents" || { echo "$package lacks $path" >&2; exit 1; }
  done
  dpkg -x "$deb" "$check/deb"
done
depends() { dpkg-deb -f "$(printf '%s\n' "${debs[@]}" | grep "/$1_")" Depends; }
version=$(dpkg-deb -f "${debs[0]}" Version)
[[ $(depends libfm-correlate-vt0.1) == *libace* ]] || { echo "the runtime package does not depend on ACE" >&2; exit 1; }
for package in libfm-correlate-vt-dev fm-correlate-vt-tools; do
  [[ $(depends $package) == *"libfm-correlate-vt0.1 (= $version)"* ]] ||
    { echo "$package does not depend on libfm-correlate-vt0.1 (= $version)" >&2; exit 1; }
done
[[ $(depends fm-correlate-vt-tools) == *libtcmalloc* ]] || { echo "the tools package does not depend on tcmalloc" >&2; exit 1; }
dpkg-deb --ctrl-tarfile "${debs[2]}" | tar -xO ./conffiles | grep -qx /etc/fm_correlate_vt/fm_settings.ini ||
  { echo "the configuration is not marked as conffiles" >&2; exit 1; }
# No path of this machine's source or build trees in any package.
if grep -rlF "$PWD" "$check/deb"; then echo "the packages above hold the path $PWD" >&2; exit 1; fi
# The packaged fmcorr looks in /etc/fm_correlate_vt, never in the source tree,
# and runs on the packaged libraries (it has no RUNPATH: they are put in
# /usr/lib by the package).
run_packaged() { LD_LIBRARY_PATH=$(dirname "$(find "$check/deb" -name libfmhost.so.0.1)") "$@"; }
help=$(run_packaged "$check/deb/usr/bin/fmcorr" --help)
grep -qx "  /etc/fm_correlate_vt" <<<"$help" ||
  { echo "the packaged fmcorr does not look in /etc/fm_correlate_vt" >&2; exit 1; }
# A copy with no configuration beside it and none in /etc has no other place
# to look.
if [ ! -e /etc/fm_correlate_vt ]; then
  mkdir -p "$check/lone/a/bin"
  cp "$check/deb/usr/bin/fmcorr" "$check/lone/a/bin/"
  status=0
  (cd "$check/run" && unset FMC_CONFIG && run_packaged "$check/lone/a/bin/fmcorr" check \
    "$check/deb/usr/share/fm_correlate_vt/network/rules.xml" >"$check/lone/printed" 2>&1) || status=$?
  [ "$status" -eq 1 ] && grep -q "no configuration directory" "$check/lone/printed" ||
    { cat "$check/lone/printed"; echo "the packaged fmcorr found a configuration outside /etc/fm_correlate_vt" >&2; exit 1; }
fi
(cd "$check/run" && FMC_CONFIG=$check/deb/etc/fm_correlate_vt \
  run_packaged "$check/deb/usr/bin/fmcorr" check "$check/deb/usr/share/fm_correlate_vt/network/rules.xml" >/dev/null)
# A program builds against the unpacked runtime and -dev packages, and runs
# with the packaged configuration and plug-in.
cmake -S examples/consumer -B "$check/deb-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$check/deb/usr" >/dev/null
ninja -C "$check/deb-consumer" >/dev/null
(cd "$check/run" && run_packaged "$check/deb-consumer/mask_two_alarms" >/dev/null)
if [ -n "$fuzz_pid" ]; then
  step "rule parser fuzzing (run beside the steps above)"
  status=0
  wait "$fuzz_pid" || status=$?
  cat "$logs/fuzz.log"
  [ "$status" -eq 0 ] || exit "$status"
fi
step "all checks passed"

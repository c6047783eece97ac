#!/usr/bin/env bash
# Compares the ABI of the shared libraries a build made (and the plug-in's
# exported interface) with the baseline committed in abi/, with Debian's
# abigail-tools. Only the interface of include/ counts (abidiff
# --headers-dir); abi/internal.abignore names the exported internals left out.
#   scripts/check-abi.sh [BUILD_DIR [LIBRARY...]]    compare (build/, all libraries)
#   scripts/check-abi.sh --update [BUILD_DIR]        record the build's ABI as the baseline
#   scripts/check-abi.sh --self-test [BUILD_DIR]     show that the check catches a break
# A library fails when it lost or changed an interface (a function or
# variable removed, a public type's layout or a signature changed) while its
# SONAME stayed the same; with a new SONAME any change passes and asks for
# --update. Additions are printed and pass. The plug-in has no SONAME of its
# own: its interface is the libraries', so it follows libfm_correlate_vt's.
# abidw reads DWARF: the build must carry debug information (RelWithDebInfo
# or Debug), and is best made with the compiler that made the baseline
# (abi/made-with.txt), since another one describes the same types otherwise.
set -euo pipefail
caller_dir=$PWD # a BUILD_DIR given is relative to where the script was called from
cd "$(dirname "$0")/.."
repo=$PWD

# name, place in a build tree, and the library whose SONAME it goes by.
libraries=(libvtengine libfmhost libfm_correlate_vt libsample_correlation)
declare -A place=(
  [libvtengine]=src/vtengine/libvtengine.so
  [libfmhost]=src/host/libfmhost.so
  [libfm_correlate_vt]=src/fm/fm_correlate_vt/libfm_correlate_vt.so
  [libsample_correlation]=plugins/libsample_correlation.so
)
declare -A soname_of=([libsample_correlation]=libfm_correlate_vt)

suppressions=$repo/abi/internal.abignore
# Locations by file name only (what --headers-dir matches), no compilation
# paths or the corpus's path, and type ids made from the types: the
# baseline holds no path of the machine, and the build is read the same way,
# so that the two compare as like with like.
abidw_args=(--headers-dir "$repo/include" --drop-private-types --short-locs --no-corpus-path
  --no-comp-dir-path --type-id-style hash --suppressions "$suppressions")

die() {
  echo "check-abi: $*" >&2
  exit 1
}

# abidiff's exit status is a set of bits.
readonly ABIDIFF_ERROR=1 ABIDIFF_USAGE_ERROR=2 ABIDIFF_ABI_CHANGE=4 ABIDIFF_ABI_INCOMPATIBLE_CHANGE=8

need_tools() {
  if ! command -v abidw >/dev/null || ! command -v abidiff >/dev/null; then
    die "abidw and abidiff are missing: install Debian's abigail-tools (scripts/install-deps.sh)"
  fi
}

# Sets library to the file of library NAME in BUILD_DIR, checked for debug
# information. (Not a command substitution: die must end the script.)
find_library() {
  local build=$1 name=$2
  library=$build/${place[$name]}
  [ -e "$library" ] || die "$library is missing: build $build first (scripts/build.sh $build)"
  library=$(readlink -f "$library")
  readelf -S --wide "$library" | grep -q '\.debug_info' ||
    die "$library has no debug information (DWARF), which abidw needs: build with -DCMAKE_BUILD_TYPE=RelWithDebInfo or Debug"
}

soname_of_file() {
  readelf -d "$1" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p'
}

soname_in_baseline() {
  sed -n "1,5s/.*<abi-corpus [^>]*soname='\\([^']*\\)'.*/\\1/p" "$1" | head -1
}

compiler_of() {
  local compiler
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$1/CMakeCache.txt")
  [ -n "$compiler" ] || die "$1/CMakeCache.txt names no C++ compiler"
  "$compiler" --version | head -1
}

# The ABI of library FILE of BUILD_DIR into OUT, its translation units'
# paths made relative to the source tree.
write_abi() {
  local build=$1 file=$2 out=$3 raw
  raw=$work/$(basename "$out").raw
  abidw "${abidw_args[@]}" --out-file "$raw" "$file" || die "abidw failed on $file"
  sed -e "s|path='$repo/|path='|" -e "s|path='$build/|path='build/|" "$raw" >"$out"
}

update() {
  local build=$1 name file out
  mkdir -p "$repo/abi"
  for name in "${libraries[@]}"; do
    find_library "$build" "$name"
    file=$library
    out=$repo/abi/$name.abi
    # Written beside the old baseline, then moved over it, so that a
    # failure leaves that whole.
    write_abi "$build" "$file" "$out.new" || { rm -f "$out.new"; die "could not write $out.new"; }
    # abidw's order of types differs from one build to the next: a baseline
    # that abidiff finds equal (SONAME included) stays as it is, so that
    # abi/ changes only where the ABI does.
    if [ -f "$out" ] && abidiff --headers-dir1 "$repo/include" --headers-dir2 "$repo/include" \
      --suppressions "$suppressions" --no-unreferenced-symbols "$out" "$out.new" >/dev/null 2>&1; then
      rm -f "$out.new"
      echo "kept $out: $file has the same ABI"
    else
      mv "$out.new" "$out"
      echo "recorded $out from $file"
    fi
  done
  compiler_of "$build" >"$repo/abi/made-with.txt.new" && mv "$repo/abi/made-with.txt.new" "$repo/abi/made-with.txt"
  echo "recorded $repo/abi/made-with.txt: $(cat "$repo/abi/made-with.txt")"
}

# Compares one library; returns 0 when it may ship, 1 when it breaks the ABI.
compare_one() {
  local build=$1 name=$2 file baseline old_soname new_soname status
  local governor=${soname_of[$name]:-$name}
  find_library "$build" "$governor"
  new_soname=$(soname_of_file "$library")
  find_library "$build" "$name"
  file=$library
  baseline=$repo/abi/$name.abi
  [ -f "$baseline" ] || die "$baseline is missing: record it with scripts/check-abi.sh --update $build"
  old_soname=$(soname_in_baseline "$repo/abi/$governor.abi")
  if [ -z "$old_soname" ] || [ -z "$new_soname" ]; then
    die "no SONAME for $governor in $repo/abi/$governor.abi or in $build"
  fi

  # Symbols without debug information are what the suppressions dropped
  # (other libraries' inline code) or the compiler's aliases and clones, which
  # differ between optimisation levels: every function of include/ has DWARF.
  local diff_args=(--headers-dir1 "$repo/include" --headers-dir2 "$repo/include" --suppressions "$suppressions"
    --no-unreferenced-symbols --ignore-soname)
  local current=$work/$name.abi
  write_abi "$build" "$file" "$current" || die "could not write $current"
  status=0
  abidiff "${diff_args[@]}" "$baseline" "$current" >"$work/$name.diff" 2>&1 || status=$?
  if ((status & (ABIDIFF_ERROR | ABIDIFF_USAGE_ERROR))); then
    cat "$work/$name.diff" >&2
    die "abidiff could not compare $baseline with $file (exit status $status)"
  fi
  if [ "$old_soname" != "$new_soname" ]; then
    echo "$name: the SONAME changed ($old_soname -> $new_soname), so may the ABI; record the new baseline with scripts/check-abi.sh --update"
    cat "$work/$name.diff"
    return 0
  fi
  if ((status == 0)); then
    echo "$name: ABI as in the baseline ($new_soname)"
    return 0
  fi
  # abidiff marks removals as incompatible; a changed type or signature is
  # only "a change" to it, yet breaks a program built against the old
  # headers all the same. What is left once additions are set aside is a break.
  local rest=0
  ((status & ABIDIFF_ABI_INCOMPATIBLE_CHANGE)) ||
    abidiff "${diff_args[@]}" --no-added-syms "$baseline" "$current" >/dev/null 2>&1 || rest=$?
  if ((status & ABIDIFF_ABI_INCOMPATIBLE_CHANGE)) || ((rest & ABIDIFF_ABI_CHANGE)); then
    echo "$name: the ABI changed incompatibly and the SONAME stayed $new_soname:" >&2
    cat "$work/$name.diff" >&2
    echo "$name: keep the interface, or raise the version in CMakeLists.txt (a new SONAME) and run scripts/check-abi.sh --update" >&2
    return 1
  fi
  echo "$name: compatible additions (record them with scripts/check-abi.sh --update):"
  cat "$work/$name.diff"
  return 0
}

compare() {
  local build=$1 name failed=()
  shift
  [ $# -gt 0 ] || set -- "${libraries[@]}"
  for name in "$@"; do
    [ -n "${place[$name]:-}" ] || die "unknown library $name (one of: ${libraries[*]})"
  done
  if [ -f "$repo/abi/made-with.txt" ] && [ "$(compiler_of "$build")" != "$(cat "$repo/abi/made-with.txt")" ]; then
    echo "check-abi: warning: $build was compiled with $(compiler_of "$build"), the baseline with $(cat "$repo/abi/made-with.txt"); differences may come from the compiler" >&2
  fi
  for name in "$@"; do
    compare_one "$build" "$name" || failed+=("$name")
  done
  [ ${#failed[@]} -eq 0 ] || die "incompatible ABI change in ${failed[*]}"
  echo "check-abi: no incompatible change under an unchanged SONAME in $*"
}

# Runs one step of the scratch build, its output shown only on failure.
scratch_build() {
  "$@" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; die "self-test: $* failed"; }
}

# Edits FILE of the scratch copy with sed EXPRESSION, which must change it.
scratch_edit() {
  local file=$scratch/src/$1
  cp "$file" "$work/before"
  sed -i "$2" "$file"
  ! cmp -s "$file" "$work/before" || die "self-test: $2 no longer changes $1; update the self-test"
}

# Rebuilds the rule engine's library in the scratch copy and checks it:
# expect pass|fail, and a pattern its output must show.
scratch_check() {
  local expect=$1 pattern=$2 status=0
  scratch_build ninja -C "$scratch/build" vtengine
  "$repo/scripts/check-abi.sh" "$scratch/build" libvtengine >"$work/out" 2>&1 || status=$?
  if ! grep -q -- "$pattern" "$work/out" || { [ "$expect" = pass ] && ((status != 0)); } ||
    { [ "$expect" = fail ] && ((status == 0)); }; then
    cat "$work/out" >&2
    die "self-test: expected the check to $expect showing '$pattern' (exit status $status)"
  fi
  sed 's/^/  | /' "$work/out"
}

# Shows on a scratch copy of the sources that the check fails when a public
# function goes or a public type's layout changes, passes on an addition or
# an internal change, and passes a removal that comes with a new SONAME; and
# that a library without debug information is refused. Builds the rule
# engine's library only, with the build type and compiler of BUILD_DIR.
self_test() {
  local build=$1 build_type compiler status
  scratch=$work/self-test
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  mkdir -p "$scratch/src"
  # The files of the work tree as they are, committed or not.
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' path; do [ ! -e "$path" ] || printf '%s\0' "$path"; done |
    xargs -0 cp --parents -t "$scratch/src"

  echo "self-test: a library without debug information is refused"
  mkdir -p "$scratch/stripped/src/vtengine"
  cp "$build/CMakeCache.txt" "$scratch/stripped/"
  objcopy --strip-debug "$(readlink -f "$build/${place[libvtengine]}")" "$scratch/stripped/src/vtengine/libvtengine.so"
  status=0
  "$repo/scripts/check-abi.sh" "$scratch/stripped" libvtengine >"$work/out" 2>&1 || status=$?
  if ! grep -q 'no debug information' "$work/out" || ((status == 0)); then
    cat "$work/out" >&2
    die "self-test: the stripped library was not refused"
  fi

  export CCACHE_DISABLE=1 # a copy at a path of its own gains nothing from the cache
  scratch_build cmake -S "$scratch/src" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_CXX_COMPILER="$compiler" -DFMC_BUILD_TESTS=OFF -DFMC_BUILD_BENCH=OFF
  local header=include/vtengine/VtRuleEngine.h

  echo "self-test: a public function added and an internal class changed: must pass"
  scratch_edit "$header" 's/^  int GetCurWMENum() const;/&\n  int addedForTheCheck() const;/'
  echo 'int VtRuleEngine::addedForTheCheck() const { return 0; }' >>"$scratch/src/src/vtengine/VtRuleEngine.cpp"
  scratch_edit src/vtengine/Engine.h '0,/^ private:/s//&\n  long addedForTheCheck_ = 0;/'
  scratch_check pass 'addedForTheCheck'

  echo "self-test: a public struct grown (vt::Stats): must fail"
  scratch_edit "$header" 's/^  std::size_t rules = 0; .*/&\n  std::size_t addedForTheCheck = 0;/'
  scratch_check fail 'vt::Stats'
  scratch_edit "$header" '/^  std::size_t addedForTheCheck = 0;/d'

  echo "self-test: VtRuleEngine::GetCurWMENum() no longer exported, same SONAME: must fail"
  scratch_edit "$header" 's/^  int GetCurWMENum() const;/  __attribute__((visibility("hidden"))) int GetCurWMENum() const;/'
  scratch_check fail 'GetCurWMENum'

  echo "self-test: the same, with the version raised to a new SONAME: must pass"
  scratch_edit CMakeLists.txt 's/^project(fm_correlate_vt VERSION [0-9.]*/project(fm_correlate_vt VERSION 0.99.0/'
  # A new version is a new entry of the packages' changelog, which the build checks.
  scratch_edit packaging/changelog '1s/^fm-correlate-vt ([0-9.]*-/fm-correlate-vt (0.99.0-/'
  scratch_build cmake "$scratch/build"
  scratch_check pass 'libvtengine.so.0.99'
  echo "self-test: passed"
}

need_tools
mode=compare
case ${1:-} in
  --update) mode=update; shift ;;
  --self-test) mode=self_test; shift ;;
  -*) die "unknown option $1 (usage: scripts/check-abi.sh [--update | --self-test] [BUILD_DIR [LIBRARY...]])" ;;
esac
if [ $# -eq 0 ]; then
  build=$repo/build
else
  build=$(cd "$caller_dir" && readlink -f "$1")
  shift
fi
[ -f "$build/CMakeCache.txt" ] || die "$build is not a build tree (no CMakeCache.txt)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $mode in
  update) [ $# -eq 0 ] || die "--update records every library"; update "$build" ;;
  self_test) self_test "$build" ;;
  compare) compare "$build" "$@" ;;
esac

#!/usr/bin/env bash
# Builds the three Debian packages of the project with CPack, one per install
# component (cmake/DebianPackage.cmake): libfm-correlate-vt0.1 (the shared
# libraries and the plug-in), libfm-correlate-vt-dev (headers, .so links,
# CMake package, pkg-config file) and fm-correlate-vt-tools (fmcorr,
# fmcorr_gen, man pages, configuration, examples, docs). Shows each one's
# control data and contents (dpkg-deb -I, -c) and prints their paths on the
# last three lines.
#   scripts/package.sh [BUILD_DIR]
# A new BUILD_DIR (default build-pkg) is configured as a Release build without
# tests or benchmarks, with Debian's hardening flags (dpkg-buildflags); an
# existing one keeps its build type and flags. Either way it is set up as a
# package needs: install prefix /usr (fmcorr is built knowing its
# configuration directory, /etc/fm_correlate_vt), no RUNPATH in the installed
# files, and no fallback to the source tree's configuration (no path of this
# machine in the packages). The binaries are stripped: no debug info is shipped.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-pkg}

command -v help2man >/dev/null || { echo "package.sh: help2man is missing (Debian package help2man)" >&2; exit 1; }

args=(-DCMAKE_INSTALL_PREFIX=/usr -DFMC_SOURCE_CONFIG_FALLBACK=OFF -DCMAKE_SKIP_INSTALL_RPATH=ON)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  # Debug info is not shipped, so -g is left out; -ffile-prefix-map keeps the
  # source directory out of what the compiler writes.
  flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" | sed -E 's/(^| )-g( |$)/ /'; }
  args+=(-DCMAKE_BUILD_TYPE=Release -DFMC_BUILD_TESTS=OFF -DFMC_BUILD_BENCH=OFF
    "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)"
    "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" "-DCMAKE_SHARED_LINKER_FLAGS=$(flags LDFLAGS)"
    "-DCMAKE_MODULE_LINKER_FLAGS=$(flags LDFLAGS)")
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
scripts/build.sh "$dir" "${args[@]}" >"$log" 2>&1 || { cat "$log" >&2; echo "package.sh: the build of $dir failed" >&2; exit 1; }

rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >"$log" 2>&1) || { cat "$log" >&2; echo "package.sh: cpack failed in $dir" >&2; exit 1; }
debs=()
for name in libfm-correlate-vt0.1 libfm-correlate-vt-dev fm-correlate-vt-tools; do
  found=("$dir/${name}_"*.deb)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || { echo "package.sh: cpack made no $name package in $dir" >&2; exit 1; }
  debs+=("$(realpath "${found[0]}")")
done

for deb in "${debs[@]}"; do
  dpkg-deb -I "$deb"
  dpkg-deb -c "$deb"
done
printf '%s\n' "${debs[@]}"

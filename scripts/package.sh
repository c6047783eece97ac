#!/usr/bin/env bash
# Builds the .deb of the project with CPack, shows its control data and
# contents (dpkg-deb -I, -c) and prints its path on the last line.
#   scripts/package.sh [BUILD_DIR]
# A new BUILD_DIR (default build-pkg) is configured as a Release build without
# tests or benchmarks; an existing one keeps its settings. Either way its
# install prefix is set to /usr, where the package installs: fmcorr is built
# knowing its default configuration directory under that prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-pkg}

args=(-DCMAKE_INSTALL_PREFIX=/usr)
[ -f "$dir/CMakeCache.txt" ] || args+=(-DCMAKE_BUILD_TYPE=Release -DFMC_BUILD_TESTS=OFF -DFMC_BUILD_BENCH=OFF)
scripts/build.sh "$dir" "${args[@]}" >/dev/null

rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
debs=("$dir"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: cpack made no single .deb in $dir" >&2; exit 1; }
deb=$(realpath "${debs[0]}")

dpkg-deb -I "$deb"
dpkg-deb -c "$deb"
echo "$deb"

#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and benchmarks with
# (or those named as arguments), when they are missing. As root it runs
# apt-get; otherwise it prints the one command to run and fails. chromium
# loads the HTML reports headless in their browser test, a python3 script
# checks what it drew.
#   scripts/install-deps.sh [PACKAGE...]
set -euo pipefail

packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libinih-dev libace-dev libpugixml-dev nlohmann-json3-dev libsimdjson-dev libcli11-dev libyaml-cpp-dev
  libsoci-dev libboost-dev libsqlite3-dev sqlite3 postgresql libpq-dev
  clips libclips-dev
  libgoogle-perftools-dev  # tcmalloc, which fmcorr is linked with (FMC_MALLOC)
  clang libclang-rt-14-dev
  clang-format  # the format check of the C++ files
  ccache  # the builds compile through it when it is installed
  dpkg-dev file  # the .deb: CPack runs dpkg-shlibdeps and file
  help2man lintian  # the packages' man pages, and the check of the packages
  chromium python3  # the reports' browser test
  eslint  # the report pages' scripts checked as JavaScript
  abigail-tools  # the libraries' ABI against the baseline in abi/ (scripts/check-abi.sh)
  nats-server libnats-dev  # fmcorr serve's alarm and result streams (JetStream), and its tests' private server
  prometheus-cpp-dev  # fmcorr serve's /metrics
  libcivetweb-dev  # the HTTP server of fmcorr serve's /metrics and /healthz (prometheus-cpp's own)
  curl  # scripts/bench-serve.sh reads the servers' /metrics
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"

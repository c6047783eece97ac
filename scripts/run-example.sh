#!/usr/bin/env bash
# Sets up the machine, builds, and runs the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
build/examples/vtengine/vt_mask_demo examples/config examples/rules/mask_by_ne.vt

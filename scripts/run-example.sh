#!/usr/bin/env bash
# Sets up the machine, builds, and replays the bundled example network through
# fmcorr: an hour of alarms and the network's rules, after checking the rules
# and running their tests. The results go to build/example-results.jsonl and
# its HTML report to build/example-report.html; the summary and the
# correlation forest to the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFMC_BUILD_BENCH=OFF
build/tools/fmcorr/fmcorr check examples/network/rules.xml --config examples/config
build/tools/fmcorr/fmcorr test examples/network/rules.test.yaml --config examples/config
build/tools/fmcorr/fmcorr replay --rules examples/network/rules.xml --alarms examples/network/alarms.jsonl \
  --config examples/config --out build/example-results.jsonl --report build/example-report.html
echo "results: build/example-results.jsonl, report: build/example-report.html"

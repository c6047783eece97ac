#!/usr/bin/env bash
# Lints the report pages' scripts as JavaScript, with Debian's ESLint and the
# rules beside them (tools/fmcorr/report/.eslintrc.json). Without eslint the
# check is skipped (exit 77), unless FMC_REQUIRE_BROWSER is set: then it fails.
#   lint-scripts.sh SCRIPTS_DIR
set -euo pipefail
dir=$1
if ! command -v eslint >/dev/null; then
  if [ -n "${FMC_REQUIRE_BROWSER:-}" ]; then
    echo "FMC_REQUIRE_BROWSER is set but eslint is not installed (scripts/install-deps.sh)" >&2
    exit 1
  fi
  echo "eslint is not installed: the report's scripts are not linted" >&2
  exit 77
fi
# Debian's eslint keeps its modules in /usr/share/nodejs, where Debian's
# Node.js looks by itself and a Node.js from elsewhere does not.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# From inside the folder: this eslint fails on a path that leaves the current one.
cd "$dir"
eslint --no-eslintrc --config .eslintrc.json --max-warnings 0 .
echo "$dir: the scripts pass ESLint"

#!/usr/bin/env bash
# The report's cost on a large forest: ROOTS roots (default 2,000), each
# masking CHILDREN alarms (default 500) whose FDNs are about 200 characters
# long, replayed by fmcorr with and without --report. Prints each run's peak
# memory (/usr/bin/time -v) and the page's size.
#   scripts/bench-report.sh [ROOTS [CHILDREN]]
# FMCORR names the fmcorr binary (default build/tools/fmcorr/fmcorr), WORK the
# directory for the alarms and the page (default build/bench-report).
set -euo pipefail
cd "$(dirname "$0")/.."
roots=${1:-2000}
children=${2:-500}
fmcorr=${FMCORR:-build/tools/fmcorr/fmcorr}
work=${WORK:-build/bench-report}
mkdir -p "$work"

cat >"$work/rules.xml" <<'XML'
<correlation-rules>
  <rule id="1" name="Power failure masks port down on its NE" period="60">
    <object id="1" group="1" alarm="100"/>
    <object id="2" group="1" alarm="200"/>
    <condition object="1" related="2" field="nefdn" operator="eq"/>
    <action type="mask" object="2"/>
  </rule>
</correlation-rules>
XML
# A root a second, its alarms in the second after it, each root on an NE of its own.
python3 - "$roots" "$children" >"$work/alarms.jsonl" <<'PY'
import sys
roots, children = int(sys.argv[1]), int(sys.argv[2])
start, csn, out = 1767225600, 0, sys.stdout
for r in range(roots):
    ne = "NE=%d" % (r + 1)
    at = start + r
    csn += 1
    out.write('{"csn":%d,"group":1,"alarm":100,"ne_fdn":"%s","at":%d}\n' % (csn, ne, at))
    for c in range(children):
        csn += 1
        fdn = "%s,Shelf=1,Slot=%d,Board=Optical-Transport-Unit-%s,Port=%d" % (ne, c % 32, "x" * 120, c)
        out.write('{"csn":%d,"group":1,"alarm":200,"ne_fdn":"%s","fdn":"%s","at":%d.5}\n' % (csn, ne, fdn, at))
PY
echo "alarms: $(wc -l <"$work/alarms.jsonl") ($roots roots x $children), $(du -m "$work/alarms.jsonl" | cut -f1) MB"

run() {
  local name=$1
  shift
  /usr/bin/time -v "$fmcorr" replay --rules "$work/rules.xml" --alarms "$work/alarms.jsonl" --out /dev/null \
    --config examples/config --quiet "$@" 2>"$work/$name.time" || { cat "$work/$name.time" >&2; exit 1; }
  local rss wall
  rss=$(sed -n 's/^\tMaximum resident set size (kbytes): //p' "$work/$name.time")
  wall=$(sed -n 's/^\tElapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/$name.time")
  echo "$name: peak RSS $((rss / 1024)) MB, wall $wall"
}
run "without --report"
run "with --report" --report "$work/report.html"
echo "page: $(stat -c %s "$work/report.html") bytes"

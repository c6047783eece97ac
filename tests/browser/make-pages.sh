#!/usr/bin/env bash
# Makes the report pages the browser test loads, each with what it must show
# beside it (PAGE.expect, key=value lines for check-report.py):
#   replay-example.html  the example network replayed, one root's FDN holding
#                        markup that must stay text;
#   replay-large.html    a forest of 10,000 roots, too many to list;
#   replay-cut.html      the same forest listed within 200,000 bytes of data;
#   diff.html            the example network's rules against the same rules
#                        without rule 103.
# What a page must show comes from fmcorr's own text output, not the page.
#   make-pages.sh FMCORR REPORT_SAMPLE EXAMPLES_DIR OUT_DIR
set -euo pipefail
fmcorr=$1 sample=$2 examples=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
cd "$out"

payload='</script><script>alert(1)</script>'
python3 - "$examples/network/alarms.jsonl" alarms.jsonl "$payload" <<'PY'
import json, sys
source, target, payload = sys.argv[1:]
with open(source) as lines, open(target, "w") as out:
    for line in lines:
        alarm = json.loads(line)
        if alarm["csn"] == 434:  # a power failure: the root of the largest tree
            alarm["fdn"] += payload
            line = json.dumps(alarm, separators=(",", ":")) + "\n"
        out.write(line)
PY
"$fmcorr" replay --rules "$examples/network/rules.xml" --alarms alarms.jsonl --config "$examples/config" \
  --out results.jsonl --forest 1 --report replay-example.html 2>summary.txt
{
  echo "kind=replay"
  sed -n 's/^correlation forest (\([0-9]*\) roots.*/roots=\1/p' summary.txt
  sed -n 's/^  csn \([0-9]*\) .*/root=\1/p' summary.txt | head -1
  sed -n 's/^ *└ csn \([0-9]*\) .*/search=\1/p' summary.txt | head -1
  echo "text=$payload"
} >replay-example.expect

"$sample" large 10000 replay-large.html
printf 'kind=replay\nroots=10000\nroot=1\nsearch=2\nlisted=2000\n' >replay-large.expect
"$sample" large 10000 replay-cut.html 200000
printf 'kind=replay\nroots=10000\nroot=1\nsearch=2\ncut=200000\n' >replay-cut.expect

sed '/<rule id="103"/,/<\/rule>/d' "$examples/network/rules.xml" >without-103.xml
"$fmcorr" diff --rules "$examples/network/rules.xml" --rules without-103.xml \
  --alarms "$examples/network/alarms.jsonl" --config "$examples/config" --report diff.html >diff.txt
{
  echo "kind=diff"
  echo "rows=$(grep -c '^  csn ' diff.txt)"
  sed -n 's/^\([0-9]*\) of [0-9]* alarms\? changes\?$/changed=\1/p' diff.txt
  # The count of each class: the lines after "by class", up to the totals.
  sed -n '/^by class/,/^masked /s/^  \([a-z-]*\) .* \([0-9][0-9]*\)$/class.\1=\2/p' diff.txt
} >diff.expect

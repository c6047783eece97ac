#!/usr/bin/env bash
# Makes the report pages the browser test loads, each with what it must show
# beside it (PAGE.expect, key=value lines for check-report.py):
#   replay-example.html  the example network replayed, one root's FDN holding
#                        markup that must stay text;
#   replay-large.html    a forest of 10,000 roots, too many to list, the
#                        outcomes of its first 20,000 alarms held;
#   replay-cut.html      the same forest listed within 200,000 bytes of data;
#   replay-outcomes.html a replay where an alarm of each outcome is searched
#                        for: masked, level changed, discarded, skipped with
#                        its engine full, not masked, not in the input;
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
  echo "screens=1"
} >replay-example.expect

# One rule masks and raises, one discards; 6,000 alarms fill the one engine,
# and the five after them pass it uncorrelated. CSNs 4 to 9 are not in the input.
cat >outcomes.xml <<'XML'
<correlation-rules>
  <rule id="1001" name="Board fault masks port down on its NE" period="60">
    <object id="1" group="1" alarm="100"/>
    <object id="2" group="1" alarm="200"/>
    <condition object="1" related="2" field="nefdn" operator="eq"/>
    <condition object="1" related="2" field="occurtime" operator="lt"/>
    <action type="raise-level" object="1"/>
    <action type="mask" object="2"/>
  </rule>
  <rule id="7" name="Drop lab link flaps &lt;/script&gt;" period="30">
    <object id="1" group="5" alarm="700"/>
    <condition object="1" field="netype" operator="eq" value="9001"/>
    <action type="discard" object="1"/>
  </rule>
</correlation-rules>
XML
python3 - <<'PY'
import json
t = 1767225600
rows = [dict(csn=1, group=1, alarm=100, level=3, ne_fdn="NE=1", occur_utc=t),
        dict(csn=2, group=1, alarm=200, level=3, ne_fdn="NE=1", occur_utc=t + 1),
        dict(csn=3, group=1, alarm=200, level=3, ne_fdn="NE=2", occur_utc=t + 1),
        dict(csn=10, group=5, alarm=700, ne_type=9001, ne_fdn="NE=9", occur_utc=t + 1)]
rows += [dict(csn=100 + i, group=1, alarm=100, ne_fdn="NE=%d" % (1000 + i), occur_utc=t + 2) for i in range(6000)]
rows += [dict(csn=7000 + i, group=1, alarm=200, ne_fdn="NE=%d" % (1000 + i), occur_utc=t + 3) for i in range(5)]
with open("outcomes.jsonl", "w") as out:
    out.writelines(json.dumps(row) + "\n" for row in rows)
PY
"$fmcorr" replay --rules outcomes.xml --alarms outcomes.jsonl --config "$examples/config" --engines 1 \
  --out outcomes-results.jsonl --report replay-outcomes.html 2>outcomes-summary.txt
# What the page is checked for is what the replay did.
for line in "masked               1" "discarded            1" "level changes        1" "skipped, engine full 5"; do
  grep -q "^$line\b" outcomes-summary.txt || { echo "the outcomes replay did not do as meant: no '$line'" >&2; exit 1; }
done
cat >replay-outcomes.expect <<'EXPECT'
kind=replay
roots=1
root=1
search=2
screens=1
outcome.1=not-masked masks-others level-changed handed-back
outcome-text.1=1 alarm is masked directly under it
outcome.2=masked handed-back
outcome-text.2=under csn 1 by rule 1001 'Board fault masks port down on its NE'
outcome.3=not-masked handed-back
outcome.10=discarded
outcome-text.10=by rule 7 'Drop lab link flaps </script>'
outcome.7000=engine-full handed-back
outcome.5=not-in-input
EXPECT

"$sample" large 10000 replay-large.html 0 20000
# csn 81 is masked under csn 80, a root of one alarm: too small to be listed.
# The page holds the outcomes up to csn 20,000: csn 30,000, masked, is
# beyond them, and so is any CSN past them, read or not.
printf '%s\n' kind=replay roots=10000 root=1 search=2 listed=2000 "outcome.2=masked handed-back" \
  "outcome.1=not-masked masks-others handed-back" "outcome.81=masked handed-back" "outcome-text.81=under csn 80 by rule" outcome.30000=beyond-page \
  outcome.99999999=beyond-page "outcome-text.30000=up to csn 20000" outcome.0=not-in-input >replay-large.expect
"$sample" large 10000 replay-cut.html 200000
printf '%s\n' kind=replay roots=10000 root=1 search=2 cut=200000 "outcome.81=masked handed-back" >replay-cut.expect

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

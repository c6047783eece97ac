#!/usr/bin/env python3
"""fmcorr's outputs for CI read as CI reads them: `test --junit` through an
XML parser, `test --run` by what it runs, and `replay --summary-json`
through a JSON parser against the text summary of the same replay.

Usage: check-ci-hooks.py CHECK FMCORR EXAMPLES_DIR
CHECK is junit, run or summary-json. The fixtures are ci-hooks/ beside
this script, copied with everything written to a private temporary directory."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
WRONG_FILE = os.path.join(HERE, "rule-tests", "wrong.test.yaml")
HOSTILE_FILE = os.path.join(HERE, "scenarios", "hostile-text-test", "hostile.test.yaml")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def fmcorr(*args):
    command = [FMCORR, *args, "--config", os.path.join(EXAMPLES, "config")]
    return subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=120)


def suites_of(path):
    root = ElementTree.parse(path).getroot()
    check(root.tag == "testsuites", f"the root is <{root.tag}>, not <testsuites>")
    return root, {suite.get("name"): suite for suite in root.findall("testsuite")}


def check_counts(root, suites):
    """The counts of every suite and of the whole agree with its test cases."""
    total = {"tests": 0, "failures": 0, "errors": 0}
    for name, suite in suites.items():
        cases = suite.findall("testcase")
        failed = sum(1 for case in cases if case.find("failure") is not None)
        errors = sum(1 for case in cases if case.find("error") is not None)
        check(int(suite.get("tests")) == len(cases), f"{name}: tests={suite.get('tests')}, {len(cases)} cases")
        check(int(suite.get("failures")) == failed, f"{name}: failures={suite.get('failures')}, {failed} failed")
        check(int(suite.get("errors")) == errors, f"{name}: errors={suite.get('errors')}, {errors} errors")
        check(float(suite.get("time")) >= 0, f"{name}: time {suite.get('time')}")
        for case in cases:
            check(case.get("classname") == name, f"{name}: a case's classname is {case.get('classname')}")
            check(float(case.get("time")) >= 0, f"{name}: {case.get('name')}: time {case.get('time')}")
        total["tests"] += len(cases)
        total["failures"] += failed
        total["errors"] += errors
    for key, value in total.items():
        check(int(root.get(key)) == value, f"<testsuites {key}={root.get(key)}>, the suites hold {value}")


def check_junit(work):
    report = os.path.join(work, "report.xml")
    run = fmcorr("test", "--junit", report, TEST_FILE, WRONG_FILE, HOSTILE_FILE)
    check(run.returncode == 1, f"test with failing cases exits {run.returncode}, not 1:\n{run.stderr}")
    root, suites = suites_of(report)
    check(list(suites) == [TEST_FILE, WRONG_FILE, HOSTILE_FILE], f"the suites are {list(suites)}")
    check_counts(root, suites)
    cases = {case.get("name"): case for case in suites[TEST_FILE].findall("testcase")}
    passing = 'a power failure masks <its> port & "other" ports'
    failing = "the board rule masks the ports 'too'"
    check(set(cases) == {passing, failing, "a fan stopped stays unmasked"}, f"the cases are {sorted(cases)}")
    if check(passing in cases, "no passing case"):
        check(cases[passing].find("failure") is None, "the passing case has a failure")
    if check(failing in cases and cases[failing].find("failure") is not None, "the failing case has no failure"):
        failure = cases[failing].find("failure")
        check(failure.get("message") == f"{TEST_FILE}:14: csn 6 masked_under: expected [4, 9], got [4] (and 1 more)",
              f"the failure's message is {failure.get('message')!r}")
        # The failure's text is the case's block of the text output, as printed.
        block = re.search(r"^FAIL [^\n]*:12: " + re.escape(failing) + r"\n(  [^\n]*\n)*", run.stdout, re.M)
        if check(block is not None, f"no block of the failing case on standard output:\n{run.stdout}"):
            check(failure.text == block.group(0), f"the failure's text:\n{failure.text}\nthe output's:\n{block.group(0)}")
        check(f"{TEST_FILE}:15: csn 3 level: expected 1, got 4" in failure.text, "the second expectation is missing")
    wrong = suites[WRONG_FILE]
    check((wrong.get("tests"), wrong.get("failures")) == ("3", "2"), f"{WRONG_FILE}: {wrong.attrib}")
    # Control characters of a case's name come escaped, never raw.
    for case in suites[HOSTILE_FILE].findall("testcase"):
        check(not re.search(r"[\x00-\x08\x0b-\x1f]", case.get("name")), f"a raw control byte in {case.get('name')!r}")

    # The report is an output: no input may be it.
    for test_input in (TEST_FILE, os.path.join(FIXTURES, "rules.xml")):
        before = open(test_input, "rb").read()
        refused = fmcorr("test", "--junit", test_input, TEST_FILE)
        check(refused.returncode == 2, f"--junit {test_input} exits {refused.returncode}, not 2")
        check("writing it would destroy the input" in refused.stderr, f"--junit over an input:\n{refused.stderr}")
        check(open(test_input, "rb").read() == before, f"{test_input} was changed")


def check_run(work):
    report = os.path.join(work, "one.xml")
    run = fmcorr("test", "--run", "the board*", "--junit", report, TEST_FILE)
    check(run.returncode == 1, f"--run of the failing case exits {run.returncode}, not 1:\n{run.stderr}")
    check(f"{TEST_FILE}: FAIL, 1 of 1 case failed (2 cases not run: --run)" in run.stdout, run.stdout)
    check("masks <its> port" not in run.stdout, "a case not matched was reported")
    _, suites = suites_of(report)
    names = [case.get("name") for case in suites[TEST_FILE].findall("testcase")]
    check(names == ["the board rule masks the ports 'too'"], f"--run 'the board*' ran {names}")

    passing = fmcorr("test", "--run", "a power failure masks <its> port & \"other\" ports", TEST_FILE)
    check(passing.returncode == 0, f"--run of the passing case exits {passing.returncode}:\n{passing.stdout}")
    check(f"{TEST_FILE}: PASS, 1 case (2 cases not run: --run)" in passing.stdout, passing.stdout)

    # A glob over the whole name, either of two patterns.
    both = fmcorr("test", "--run", "*unmasked", "--run", "a power*", TEST_FILE)
    check(f"{TEST_FILE}: PASS, 2 cases (1 case not run: --run)" in both.stdout, both.stdout)

    # A file none of whose cases match is skipped, not failed, when another file's case matches.
    other = fmcorr("test", "--run", "a link down*", TEST_FILE, WRONG_FILE)
    check(other.returncode == 0, f"--run matching in one file of two exits {other.returncode}:\n{other.stdout}")
    check(f"{TEST_FILE}: SKIP, no case matches --run (3 cases not run)" in other.stdout, other.stdout)
    check(f"{WRONG_FILE}: PASS, 1 case (2 cases not run: --run)" in other.stdout, other.stdout)

    missing = os.path.join(work, "none.xml")
    none = fmcorr("test", "--run", "the bord*", "--junit", missing, TEST_FILE)
    check(none.returncode == 2, f"--run matching no case exits {none.returncode}, not 2")
    check("--run 'the bord*': no case of the test file has a name that matches" in none.stderr, none.stderr)
    check(none.stdout == "", f"a case ran although none matched:\n{none.stdout}")
    check(not os.path.exists(missing), "the JUnit report was written although no case matched")


def text_figures(summary):
    """The figures of the text summary on standard error."""
    figures = {}

    def number(label):
        found = re.search(r"^" + re.escape(label) + r"\s+(\d+)", summary, re.M)
        check(found is not None, f"no line {label!r} in the summary:\n{summary}")
        return int(found.group(1)) if found else None

    for key, label in [("alarms_read", "alarms read"), ("records_handed_back", "records handed back"),
                       ("masked", "masked"), ("discarded", "discarded"),
                       ("clear_records_added", "clear records added"), ("level_changes", "level changes"),
                       ("skipped_engine_full", "skipped, engine full"), ("rule_firings", "rule firings")]:
        figures[key] = number(label)
    fired = re.search(r"^rule firings\s+\d+ \((\d+) rules? fired\)", summary, re.M)
    figures["rules_fired"] = int(fired.group(1)) if fired else None
    never = re.search(r"^rules never fired\s+(\d+)(?:: (.*))?$", summary, re.M)
    figures["rules_never_fired"] = [int(id) for id in (never.group(2) or "").split(", ") if id] if never else None
    disabled = re.search(r"^rules disabled\s+\d+, skipped: (.*)$", summary, re.M)
    figures["rules_disabled"] = [int(id) for id in disabled.group(1).split(", ")] if disabled else []
    ids = re.search(r"^correlation IDs\s+(\d+) stored", summary, re.M)
    figures["ids_stored"] = int(ids.group(1)) if ids else None
    # "  rule      1  3 firings", and the rule's name beside it if the summary shows names.
    figures["busiest"] = {int(rule): int(count)
                          for rule, count in re.findall(r"^  rule\s+(\d+)\s.*?(\d+) firings?$", summary, re.M)}
    stages = dict(re.findall(r"^(check|read|correlate|settle|store|write|wall)\s+(\d+\.\d{3})\b", summary, re.M))
    figures["stages"] = {stage: float(seconds) for stage, seconds in stages.items()}
    latency = re.search(r"^latency\s+milliseconds\s+(\d+) batches", summary, re.M)
    figures["batches"] = int(latency.group(1)) if latency else None
    figures["latency"] = {row: float(ms) for row, ms in re.findall(r"^(p50|p99|max)\s+(\d+\.\d{3})$", summary, re.M)}
    # Shown only when some alarm came late.
    late = re.search(r"^arrived late\s+(\d+)", summary, re.M)
    figures["arrived_late"] = int(late.group(1)) if late else 0
    return figures


def check_summary_json_on(work, rules, alarms, expect_never_fired=None):
    summary = os.path.join(work, "summary.json")
    run = fmcorr("replay", "--rules", rules, "--alarms", alarms, "--out", os.path.join(work, "results.jsonl"),
                 "--stage-times", "--summary-json", summary)
    if not check(run.returncode == 0, f"replay exits {run.returncode}:\n{run.stderr}"):
        return
    with open(summary, encoding="utf-8") as file:
        figures = json.load(file)
    text = text_figures(run.stderr)
    check(figures["version"] == 1, f"version {figures['version']}")
    for key in ["alarms_read", "records_handed_back", "masked", "discarded", "clear_records_added",
                "level_changes", "skipped_engine_full", "rule_firings", "rules_fired", "rules_disabled",
                "arrived_late"]:
        check(figures[key] == text[key], f"{key}: {figures[key]} in the JSON, {text[key]} in the text")
    check(figures["correlation_ids"]["stored"] == text["ids_stored"], "correlation IDs stored differ")
    # The text shows the first ten rules never fired and the ten busiest; the JSON all of them.
    check(figures["rules_never_fired"][:10] == text["rules_never_fired"], "the rules never fired differ")
    if expect_never_fired is not None:
        check(figures["rules_never_fired"] == expect_never_fired, f"rules never fired {figures['rules_never_fired']}")
    firings = {rule["id"]: rule["firings"] for rule in figures["rules"]}
    check({id: count for id, count in firings.items() if count > 0 and id in text["busiest"]} == text["busiest"],
          f"firings per rule: {firings} in the JSON, {text['busiest']} in the text")
    check(sum(firings.values()) == figures["rule_firings"], "the firings per rule do not add up")
    check(all(firings[id] == 0 for id in figures["rules_never_fired"]), "a rule never fired has firings")
    check(all(rule["name"] for rule in figures["rules"]), "a rule without its name")
    check(len(figures["engines"]["peak_facts"]) == figures["engines"]["count"], "peak facts per engine")
    times = figures["stage_times"]
    if check(times is not None, "no stage times although --stage-times was given"):
        for stage, seconds in text["stages"].items():
            check(f"{times['seconds'][stage]:.3f}" == f"{seconds:.3f}", f"stage {stage}: {times['seconds'][stage]}")
        check(len(text["stages"]) == 7, f"stages in the text: {text['stages']}")
        check(times["latency_ms"]["batches"] == text["batches"], "the latency's batches differ")
        for row, ms in text["latency"].items():
            check(f"{times['latency_ms'][row]:.3f}" == f"{ms:.3f}", f"latency {row}: {times['latency_ms'][row]}")
    quiet = fmcorr("replay", "--rules", rules, "--alarms", alarms, "--out", os.devnull, "--quiet",
                   "--summary-json", summary)
    check(quiet.returncode == 0 and quiet.stderr == "", f"--quiet with --summary-json:\n{quiet.stderr}")
    with open(summary, encoding="utf-8") as file:
        again = json.load(file)
    check(again["stage_times"] is None, "stage times without --stage-times")
    check(again["rules"] == figures["rules"] and again["masked"] == figures["masked"], "a second replay differs")


def check_summary_json(work):
    check_summary_json_on(work, os.path.join(FIXTURES, "rules.xml"), os.path.join(FIXTURES, "alarms.jsonl"), [2])
    check_summary_json_on(work, os.path.join(EXAMPLES, "network", "rules.xml"),
                          os.path.join(EXAMPLES, "network", "alarms.jsonl"))
    # An export without `at` whose times go back: its late alarms are counted.
    export = os.path.join(HERE, "scenarios", "iso-export")
    check_summary_json_on(work, os.path.join(export, "rules.xml"), os.path.join(export, "alarms.jsonl"))
    alarms = os.path.join(FIXTURES, "alarms.jsonl")
    before = open(alarms, "rb").read()
    refused = fmcorr("replay", "--rules", os.path.join(FIXTURES, "rules.xml"), "--alarms", alarms,
                     "--summary-json", alarms, "--out", os.devnull)
    check(refused.returncode == 2 and "writing it would destroy the input" in refused.stderr,
          f"--summary-json over the alarms exits {refused.returncode}:\n{refused.stderr}")
    check(open(alarms, "rb").read() == before, "the alarm file was changed")


if __name__ == "__main__":
    CHECK, FMCORR, EXAMPLES = sys.argv[1], sys.argv[2], sys.argv[3]
    with tempfile.TemporaryDirectory(prefix="fmcorr-ci-hooks-") as work:
        # The fixtures are copied, so that a fault that writes over an input spoils no source.
        FIXTURES = os.path.join(work, "ci-hooks")
        shutil.copytree(os.path.join(HERE, "ci-hooks"), FIXTURES)
        TEST_FILE = os.path.join(FIXTURES, "rules.test.yaml")
        {"junit": check_junit, "run": check_run, "summary-json": check_summary_json}[CHECK](work)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)

#!/usr/bin/env python3
"""Compares the reference FM server's results with fmcorr replay's on the same input.

    check_results.py ALARMS REPLAY_RESULTS SERVER_RESULTS

Fails (exit 1) unless every input alarm is in the server's results exactly
once (handed back or discarded) and the server masked within 10 % as many
alarms as the replay. The two need not agree record for record: the server
runs on the wall clock, the replay on a virtual one (see docs/embedding.md).
"""
import json
import sys
from collections import Counter


def lines(path):
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            if text.strip():
                try:
                    yield json.loads(text)
                except json.JSONDecodeError as e:
                    sys.exit(f"{path}:{number}: not JSON: {e}")


def masked(path):
    return sum(1 for record in lines(path) if record.get("root_id"))


def main(alarms, replay, server):
    fed = {alarm["csn"] for alarm in lines(alarms)}
    seen = Counter(record["csn"] for record in lines(server) if record["csn"] in fed)
    missing = sorted(fed - seen.keys())
    twice = sorted(csn for csn, n in seen.items() if n > 1)
    problems = []
    if missing:
        problems.append(f"{len(missing)} alarms never accounted for, first CSNs {missing[:10]}")
    if twice:
        problems.append(f"{len(twice)} alarms accounted for more than once, first CSNs {twice[:10]}")
    by_replay, by_server = masked(replay), masked(server)
    if abs(by_server - by_replay) > 0.1 * by_replay:
        problems.append(f"the server masked {by_server}, the replay {by_replay}: more than 10 % apart")
    for problem in problems:
        print(f"{server}: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"fm_server_example: {len(fed)} alarms each accounted for once; masked {by_server} (replay {by_replay})")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    sys.exit(main(*sys.argv[1:]))

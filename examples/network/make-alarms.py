#!/usr/bin/env python3
"""Writes an hour of alarms for the example network (20 NEs, ~1 alarm/s) to
standard output: python3 make-alarms.py > alarms.jsonl (seed fixed)."""
import json
import random

rng = random.Random(2026)
START = 1767225600  # 2026-01-01 00:00:00 UTC
NES = 20
events = []


def alarm(t, group, alarm_id, ne, level, **extra):
    record = {"group": group, "alarm": alarm_id, "level": level, "ne_type": 1001, "ne_fdn": f"NE={ne}",
              "occur_utc": START + int(t)}
    record.update(extra)
    events.append((t + rng.uniform(0.05, 0.9), record))


for t in range(0, 3600, 300):  # a power failure every five minutes somewhere
    ne = rng.randint(1, NES)
    start = t + rng.randint(0, 200)
    alarm(start, 1, 100, ne, 1)
    for board in rng.sample(range(1, 9), 4):
        alarm(start + rng.randint(1, 5), 1, 110, ne, 2, fdn=f"NE={ne},Board={board}", location=f"slot={board}")
        alarm(start + rng.randint(1, 8), 1, 200, ne, 3, fdn=f"NE={ne},Board={board},Port=1",
              location=f"slot={board}, port=1")
for t in range(0, 3600, 120):  # board faults
    ne, board = rng.randint(1, NES), rng.randint(1, 8)
    start = t + rng.randint(0, 100)
    alarm(start, 1, 120, ne, 2, fdn=f"NE={ne},Board={board}", location=f"slot={board}")
    for port in range(1, 5):
        alarm(start + rng.randint(1, 10), 1, 200, ne, 3, fdn=f"NE={ne},Board={board},Port={port}",
              location=f"slot={board}, port={port}")
for t in range(0, 3600, 180):  # link failures between neighbours
    ne = rng.randint(1, NES - 1)
    start = t + rng.randint(0, 150)
    link = f"L{ne}-{ne + 1}"
    alarm(start, 1, 300, ne, 2, fdn=f"NE={ne},Board=8,Port=1", append=f"link={link}")
    alarm(start + rng.randint(1, 4), 1, 310, ne + 1, 3, fdn=f"NE={ne + 1},Board=8,Port=1", append=f"link={link}")
for t in range(0, 3600, 600):  # cooling trouble
    ne = rng.randint(1, NES)
    start = t + rng.randint(0, 400)
    alarm(start, 1, 400, ne, 4)
    alarm(start + rng.randint(10, 120), 1, 410, ne, 3)
for _ in range(400):  # lab link flaps
    t = rng.uniform(0, 3600)
    alarm(t, 5, 700, 90 + rng.randint(0, 2), 4, ne_type=9001)
while len(events) < 3600:  # background noise
    t = rng.uniform(0, 3600)
    alarm(t, 2, rng.choice([500, 510, 520, 530]), rng.randint(1, NES), rng.randint(2, 4))

events.sort(key=lambda e: e[0])
for csn, (at, record) in enumerate(events, start=1):
    record = {"csn": csn, **record, "at": round(START + at, 3)}
    if record["group"] == 5:
        record["ne_type"] = 9001
    print(json.dumps(record, separators=(",", ":")))

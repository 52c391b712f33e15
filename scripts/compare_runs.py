#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Compares two recordings of record_runs.py case by case; names the first differences.

usage: compare_runs.py BEFORE.jsonl AFTER.jsonl"""
import json
import sys
a = [json.loads(l) for l in open(sys.argv[1])]
b = [json.loads(l) for l in open(sys.argv[2])]
bad = 0
for x, y in zip(a, b):
    if x != y:
        bad += 1
        if bad <= 5:
            for k in ("simrun", "linuxrun"):
                if x.get(k) != y.get(k):
                    for f in ("status", "stdout", "stderr", "files"):
                        if x.get(k, {}).get(f) != y.get(k, {}).get(f):
                            print("case", x["case"], x["sim"], x["util"], k, f)
                            print("  before:", repr(x[k][f])[:600]); print("  after: ", repr(y[k][f])[:600])
print("%d cases, %d differ" % (min(len(a), len(b)), bad))
sys.exit(1 if bad or len(a) != len(b) else 0)

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Sums up the run logs of a line (prog9346 --log, JSON Lines, docs/log.md).

usage: line_summary.py LOG [LOG...]

Reads one or several stations' logs (or one log they share) and prints the cards
programmed, the runs that failed after their reservation, the runs refused before it,
the retired addresses, the interrupted runs (a reservation without a result), the
addresses left in the address block, and every address found on two cards: there
must be none. Counted on cards are the addresses the line gave out: those programmed,
retired with a failed card, or reserved by a run that was interrupted. Bench runs
(--nodeid, --keep-nodeid) program a card's own address again and are counted apart.

Exit status: 0, 1 when an address was found on two cards, 2 when a log could not be
read or held a line that is no record (each is named on standard error).
"""

import json
import sys


def read_logs(paths):
    """The records of every log, and whether all of them could be read."""
    records = []
    clean = True
    for path in paths:
        try:
            with open(path, encoding="utf-8", errors="replace") as log:
                for number, line in enumerate(log, 1):
                    if not line.strip():
                        continue
                    try:
                        record = json.loads(line)
                    except ValueError:
                        record = None
                    if not isinstance(record, dict) or "run" not in record:
                        print(f"{path}:{number}: not a record of the run log", file=sys.stderr)
                        clean = False
                        continue
                    records.append(record)
        except OSError as error:
            print(f"{path}: {error.strerror}", file=sys.stderr)
            clean = False
    return records, clean


def summarize(records):
    runs = {}
    for record in records:
        run = runs.setdefault(record["run"], {})
        run[record.get("record")] = record
    counts = dict(programmed=0, failed=0, refused=0, retired=0, interrupted=0, bench=0)
    on_cards = {}  # address -> the runs that put it on a card
    interrupted = []
    for run_id, run in runs.items():
        reserved, result = run.get("reserved"), run.get("result")
        first = reserved or result
        line_run = first.get("nodeid_source", "file") == "file"
        if not line_run:
            counts["bench"] += 1
        given = []
        if result is None:
            counts["interrupted"] += 1
            interrupted.append(reserved)
            given.append(reserved.get("nodeid"))
        elif result.get("status") == 0:
            counts["programmed"] += line_run
            given.append(result.get("nodeid"))
        elif reserved is not None:
            counts["failed"] += 1
        else:
            counts["refused"] += 1
        if result is not None and result.get("retired_nodeid"):
            counts["retired"] += 1
            given.append(result["retired_nodeid"])
        if line_run:
            for address in given:
                if address:
                    on_cards.setdefault(address, []).append(first)
    left = [r for r in records if r.get("addresses_left") is not None]
    left.sort(key=lambda r: r.get("time", ""))
    twice = {a: runs_of for a, runs_of in on_cards.items() if len(runs_of) > 1}
    return runs, counts, left[-1] if left else None, interrupted, twice


def main(argv):
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) >= 2 else 64
    records, clean = read_logs(argv[1:])
    runs, counts, left, interrupted, twice = summarize(records)
    stations = sorted({r.get("station", "?") for r in records})
    print(f"runs: {len(runs)} from {len(stations)} station(s): {', '.join(stations)}")
    print(f"cards programmed: {counts['programmed']}")
    print(f"failed after the reservation: {counts['failed']}")
    print(f"refused before any reservation: {counts['refused']}")
    print(f"retired addresses: {counts['retired']}")
    print(f"interrupted (reserved, no result): {counts['interrupted']}")
    for record in sorted(interrupted, key=lambda r: r.get("time", "")):
        print(f"  {record.get('time')} {record.get('station')} {record.get('nodeid')} "
              f"run {record.get('run')}")
    if counts["bench"]:
        print(f"bench runs (--nodeid, --keep-nodeid): {counts['bench']}")
    if left is None:
        print("addresses left in the block: no LastNodeID")
    else:
        print(f"addresses left in the block: {left['addresses_left']} "
              f"(after {left.get('nodeid')}, {left.get('time')}, {left.get('station')})")
    if not twice:
        print("addresses found on two cards: none")
    else:
        print(f"addresses found on two cards: {len(twice)}")
        for address in sorted(twice):
            where = ", ".join(f"{r.get('station')} {r.get('time')}" for r in twice[address])
            print(f"  {address}: {where}")
    if not clean:
        return 2
    return 1 if twice else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The last line of `make test`: every test that ctest skipped, with its reason.

usage: skipped_tests.py CTEST-OUTPUT LAST-TEST-LOG

CTEST-OUTPUT is what ctest printed: its list "The following tests did not run:" names
the skipped tests. LAST-TEST-LOG is ctest's Testing/Temporary/LastTest.log, which holds
each test's output; a skipped test says there why, and how to enable it, either on a
line "SKIPPED: REASON" (the tests that are scripts) or on the line after GoogleTest's
"FILE:LINE: Skipped".
"""
import re
import sys


def skipped_names(ctest_output):
    names = []
    listing = False
    for line in ctest_output.splitlines():
        if line.startswith("The following tests did not run:"):
            listing = True
            continue
        match = re.match(r"\s*\d+ - (.+) \(Skipped\)$", line)
        if listing and match:
            names.append(match.group(1))
        elif listing and line.strip() and not re.match(r"\s*\d+ - ", line):
            listing = False
    return names


def reasons(log):
    """The reason each test of the log gives for a skip, by test name."""
    found = {}
    for block in re.split(r"\n(?=\d+/\d+ Testing: )", log):
        header = re.match(r"\d+/\d+ Testing: (.+)", block)
        if not header:
            continue
        lines = block.splitlines()
        for i, line in enumerate(lines):
            if line.startswith("SKIPPED: "):
                found[header.group(1)] = line[len("SKIPPED: "):].strip()
                break
            if line.endswith(": Skipped") and i + 1 < len(lines) and lines[i + 1].strip():
                found[header.group(1)] = lines[i + 1].strip()
                break
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 64
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        names = skipped_names(f.read())
    if not names:
        print("make test: no test was skipped")
        return 0
    try:
        with open(sys.argv[2], encoding="utf-8", errors="replace") as f:
            why = reasons(f.read())
    except OSError:
        why = {}
    parts = [f"{name} ({why.get(name, 'no reason given')})" for name in names]
    print(f"make test: {len(names)} skipped: " + "; ".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main())

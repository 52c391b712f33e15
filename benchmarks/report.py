#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Runs prog9346-bench and the scripts beside it and prints their results as one table.

    report.py BUILD

The in-process figures are the best of several repetitions of each benchmark, the
repetitions of all benchmarks interleaved at random, so that a busy moment of a shared
machine does not fall on one benchmark alone; the scripts measure whole processes and print tab-separated
rows of measure, result and target, which are taken over as they are.
"""
import json
import os
import subprocess
import sys

REPETITIONS = 5
MIN_TIME_SECONDS = 0.2
SIZES = ["1KB", "1MB", "16MB"]
KINDS = ["comments", "commands"]
SCALE_TARGET = 16.0          # the 16 MB file against the 1 MB one
SCALE_TOLERANCE = 0.125      # "about 16 times": within an eighth of it
SCRIPTS = ["process_start.sh", "hardware_time.sh", "reader_vs_wc.sh", "peak_memory.sh",
           "report_log.sh"]
NS_PER_UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def run_benchmarks(bench):
    print("running prog9346-bench ...", file=sys.stderr, flush=True)
    output = subprocess.run(
        [bench, "--benchmark_format=json",
         f"--benchmark_repetitions={REPETITIONS}",
         f"--benchmark_min_time={MIN_TIME_SECONDS}",
         "--benchmark_enable_random_interleaving=true"],
        check=True, stdout=subprocess.PIPE, text=True).stdout
    best = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("run_type") != "iteration":
            continue
        name = entry["run_name"].removesuffix("/real_time")
        entry["ns"] = entry["real_time"] * NS_PER_UNIT[entry["time_unit"]]
        if name not in best or entry["ns"] < best[name]["ns"]:
            best[name] = entry
    return best


def time_text(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    return f"{ns / 1e3:.1f} us"


def benchmark_rows(best):
    rows = []
    for area, label in (("read", "read and apply"), ("writeback", "write-back"),
                        ("bothpasses", "both passes")):
        for kind in KINDS:
            for size in SIZES:
                entry = best[f"{area}/{kind}/{size}"]
                rate = entry["bytes_per_second"] / 1e6
                rows.append((f"{label}: {kind} {size}",
                             f"{rate:.1f} MB/s ({time_text(entry['ns'])})", ""))
            ratio = best[f"{area}/{kind}/16MB"]["ns"] / best[f"{area}/{kind}/1MB"]["ns"]
            ok = abs(ratio - SCALE_TARGET) <= SCALE_TARGET * SCALE_TOLERANCE
            rows.append((f"{label}: {kind} 16MB / 1MB", f"{ratio:.2f}x",
                         f"about {SCALE_TARGET:.0f}x {'ok' if ok else 'MISSED'}"))
    run = best["run/sample/card"]
    rows.append(("in-process run: wall time per card", time_text(run["ns"]), ""))
    rows.append(("in-process run: port accesses per second",
                 f"{run['port_accesses/s'] / 1e6:.1f} M/s", ""))
    rows.append(("in-process run: modelled time per card",
                 f"{run['modelled_ms/card']:.3f} ms", ""))
    empty = best["ledger/run/0"]["ns"]
    rows.append(("run with --log: empty log", time_text(empty), ""))
    for runs, target_ms in ((100000, 20), (1000000, 100)):
        ns = best[f"ledger/run/{runs}"]["ns"]
        more = (ns - empty) / 1e6
        rows.append((f"run with --log: log of {runs:,} runs", f"{time_text(ns)} (+{more:.2f} ms)",
                     f"at most +{target_ms} ms {'ok' if more <= target_ms else 'MISSED'}"))
    for runs, target_ms in ((100000, 20), (1000000, 100)):
        ns = best[f"ledger/rotated/{runs}"]["ns"]
        more = (ns - empty) / 1e6
        rows.append((f"run with --log: index of {runs:,} runs of rotated logs",
                     f"{time_text(ns)} (+{more:.2f} ms)",
                     f"at most +{target_ms} ms {'ok' if more <= target_ms else 'MISSED'}"))
    return rows


def script_rows(folder, build):
    rows = []
    for script in SCRIPTS:
        print(f"running {script} ...", file=sys.stderr, flush=True)
        output = subprocess.run(["bash", os.path.join(folder, script), build],
                                check=True, stdout=subprocess.PIPE, text=True).stdout
        for line in output.splitlines():
            fields = line.split("\t")
            rows.append(tuple((fields + ["", "", ""])[:3]))
    return rows


def print_table(rows):
    header = ("Measure", "Result", "Target")
    widths = [max(len(row[i]) for row in rows + [header]) for i in range(3)]
    rule = "+".join("-" * (w + 2) for w in widths)
    print(f"+{rule}+")
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print(f"+{rule}+")
    section = None
    for row in rows:
        name = row[0].split(":")[0]
        if section is not None and name != section:
            print(f"+{rule}+")
        section = name
        print("| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |")
    print(f"+{rule}+")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report.py BUILD")
    folder = os.path.dirname(os.path.abspath(__file__))
    build = os.path.abspath(sys.argv[1])
    best = run_benchmarks(os.path.join(build, "benchmarks", "prog9346-bench"))
    rows = benchmark_rows(best) + script_rows(folder, build)
    print_table(rows)


if __name__ == "__main__":
    main()

#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The configuration reader's cost against `wc -l` over the same 16 MB files.
#
#   reader_vs_wc.sh BUILD
#
# Three figures per file against wc -l: the first pass alone (the commands read and
# applied), both passes of a run (the commands, then the write-back reading the file
# again from its start), both from prog9346-bench's benchmarks (in-process, the file in
# the page cache, the best of several repetitions), and a whole run of prog9346-sim on
# the file as a process (start, discovery, both passes, programming the simulated card,
# the fsync of the rewritten file), the best of several runs. wc -l is timed as a
# process on the same file, the best of several runs after a warm-up. The target holds
# for both passes over the comment-heavy file; the commands file prints one notice per
# rejected line. Prints tab-separated rows: measure, result, target.
set -eu
build=${1:?usage: reader_vs_wc.sh BUILD}
top=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$top/$build ;; esac
bench=$build/benchmarks/prog9346-bench
sim=$build/sim/prog9346-sim
process_runs=20
repetitions=5
max_ratio=5

scratch=$(mktemp -d "${TMPDIR:-/tmp}/prog9346-wc-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$bench" --write-configs "$scratch"

# CSV rows: "name",iterations,real_time,cpu_time,time_unit,... one per repetition, then
# the aggregates (whose names carry a suffix such as _mean).
"$bench" --benchmark_filter='^(read|bothpasses)/.*/16MB' --benchmark_format=csv \
  --benchmark_repetitions="$repetitions" >"$scratch/reader.csv" 2>/dev/null

# The best wall time in microseconds of `process_runs` runs of the command given, after
# one run as a warm-up.
best_us() {
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  local best= t0 t1 us i
  for ((i = 0; i < process_runs; i++)); do
    t0=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1
    t1=${EPOCHREALTIME/./}
    us=$((t1 - t0))
    if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
  done
  echo "$best"
}

for kind in comments commands; do
  file=$scratch/$kind-16MB.cfg
  wc_us=$(best_us wc -l "$file")
  # Every run advances the station address in its own copy; the file keeps its length.
  mkdir "$scratch/run-$kind"
  cp "$file" "$scratch/run-$kind/6B51.cfg"
  run_us=$(cd "$scratch/run-$kind" && best_us "$sim" --eeprom chip.bin)
  awk -F, -v kind="$kind" -v wc_us="$wc_us" -v run_us="$run_us" -v max="$max_ratio" '
    function best(area,    us) {
      if ($1 != "\"" area "/" kind "/16MB/real_time\"") return
      unit = $5; gsub(/"/, "", unit)
      scale = unit == "ns" ? 0.001 : unit == "us" ? 1 : unit == "ms" ? 1000 : 1000000
      us = $3 * scale
      if (!(area in fastest) || us < fastest[area]) fastest[area] = us
    }
    { best("read"); best("bothpasses") }
    END {
      if (!("read" in fastest) || !("bothpasses" in fastest)) {
        print "no reader time for " kind > "/dev/stderr"; exit 1
      }
      ratio = fastest["bothpasses"] / wc_us
      target = kind == "comments" ? sprintf("<= %dx %s", max, ratio <= max ? "ok" : "MISSED") \
                                  : "(for information)"
      printf "wc: wc -l, %s 16MB\t%.2f ms\t\n", kind, wc_us / 1000
      printf "wc: first pass, %s 16MB\t%.2f ms = %.1fx wc -l\t(for information)\n", kind,
             fastest["read"] / 1000, fastest["read"] / wc_us
      printf "wc: both passes, %s 16MB\t%.2f ms = %.1fx wc -l\t%s\n", kind,
             fastest["bothpasses"] / 1000, ratio, target
      printf "wc: whole run as a process, %s 16MB\t%.2f ms = %.1fx wc -l\t(for information)\n",
             kind, run_us / 1000, run_us / wc_us
    }' "$scratch/reader.csv"
done

#!/bin/bash
# The configuration reader's cost against `wc -l` over the same 16 MB files.
#
#   reader_vs_wc.sh BUILD
#
# The reader's time is prog9346-bench's read benchmark of the file (in-process, the
# file in the page cache), the best of several repetitions; wc -l is timed as a process on the same file, the best of
# several runs after a warm-up. Prints tab-separated rows: measure, result, target.
set -eu
build=${1:?usage: reader_vs_wc.sh BUILD}
top=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$top/$build ;; esac
bench=$build/benchmarks/prog9346-bench
wc_runs=20
repetitions=5

scratch=$(mktemp -d "${TMPDIR:-/tmp}/prog9346-wc-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$bench" --write-configs "$scratch"

# CSV rows: "name",iterations,real_time,cpu_time,time_unit,... one per repetition, then
# the aggregates (whose names carry a suffix such as _mean).
"$bench" --benchmark_filter='^read/.*/16MB' --benchmark_format=csv \
  --benchmark_repetitions="$repetitions" >"$scratch/reader.csv" 2>/dev/null

for kind in comments commands; do
  file=$scratch/$kind-16MB.cfg
  wc -l "$file" >/dev/null
  best=
  for ((i = 0; i < wc_runs; i++)); do
    t0=${EPOCHREALTIME/./}
    wc -l "$file" >/dev/null
    t1=${EPOCHREALTIME/./}
    us=$((t1 - t0))
    if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
  done
  awk -F, -v kind="$kind" -v wc_us="$best" '
    $1 == "\"read/" kind "/16MB/real_time\"" {
      unit = $5; gsub(/"/, "", unit)
      scale = unit == "ns" ? 0.001 : unit == "us" ? 1 : unit == "ms" ? 1000 : 1000000
      us = $3 * scale
      if (reader_us == "" || us < reader_us) reader_us = us
    }
    END {
      if (reader_us == "") { print "no reader time for " kind > "/dev/stderr"; exit 1 }
      printf "wc: reader, %s 16MB\t%.1f ms\t\n", kind, reader_us / 1000
      printf "wc: wc -l, %s 16MB\t%.1f ms\t\n", kind, wc_us / 1000
      printf "wc: reader / wc -l, %s\t%.1fx\t(for information)\n", kind, reader_us / wc_us
    }' "$scratch/reader.csv"
done

#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Wall time per card of prog9346-sim doing a complete programming run, against the
# start of a bare process (/bin/true), side by side in one loop.
#
#   process_start.sh BUILD [RUNS]
#
# Every run gets its own folder with a fresh copy of the sample configuration and no
# chip file, so each card starts erased; the folders are made before the loop, so only
# the processes themselves are timed. The two are timed alternately, run after run, so
# that both see the same machine. Where /dev/shm exists, a third run in the same loop
# keeps the chip file there, which shows what the chip file's disk writes cost. Prints tab-separated rows: measure, result, target.
set -eu
build=${1:?usage: process_start.sh BUILD [RUNS]}
runs=${2:-200}
top=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$top/$build ;; esac
sim=$build/sim/prog9346-sim
sample=$top/examples/6B51.cfg
bare=/bin/true
max_ratio=3

memory=
scratch=$(mktemp -d "${TMPDIR:-/tmp}/prog9346-start-XXXXXX")
trap 'rm -rf "$scratch" ${memory:+"$memory"}' EXIT
for ((i = 0; i < runs; i++)); do
  mkdir "$scratch/$i"
  cp "$sample" "$scratch/$i/6B51.cfg"
done

if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  memory=$(mktemp -d /dev/shm/prog9346-start-XXXXXX)
  for ((i = 0; i < runs; i++)); do
    mkdir "$memory/$i"
    cp "$sample" "$memory/$i/6B51.cfg"
  done
fi

# EPOCHREALTIME is seconds with six decimals: without the dot, microseconds.
sim_us=0
bare_us=0
memory_us=0
for ((i = 0; i < runs; i++)); do
  cd "$scratch/$i"
  t0=${EPOCHREALTIME/./}
  "$sim" --eeprom chip.bin >/dev/null 2>&1 || { echo "prog9346-sim failed in run $i" >&2; exit 1; }
  t1=${EPOCHREALTIME/./}
  "$bare" >/dev/null 2>&1
  t2=${EPOCHREALTIME/./}
  sim_us=$((sim_us + t1 - t0))
  bare_us=$((bare_us + t2 - t1))
  if [ -n "$memory" ]; then
    cd "$memory/$i"
    t0=${EPOCHREALTIME/./}
    "$sim" --eeprom chip.bin >/dev/null 2>&1 || { echo "prog9346-sim failed in run $i" >&2; exit 1; }
    t1=${EPOCHREALTIME/./}
    memory_us=$((memory_us + t1 - t0))
  fi
done
cd "$top"

awk -v sim="$sim_us" -v bare="$bare_us" -v memory="$memory_us" -v runs="$runs" \
    -v max="$max_ratio" 'BEGIN {
  ratio = sim / bare
  printf "process: prog9346-sim, whole run\t%.3f ms/card (%d runs)\t\n", sim / runs / 1000, runs
  printf "process: bare start (/bin/true)\t%.3f ms/start (%d runs)\t\n", bare / runs / 1000, runs
  printf "process: card run / bare start\t%.2fx\t<= %dx %s\n", ratio, max, (ratio <= max ? "ok" : "MISSED")
  if (memory > 0) {
    printf "process: same, all files on tmpfs\t%.3f ms/card = %.2fx bare\t(for comparison)\n", memory / runs / 1000, memory / bare
  }
}'

#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The hardware time one card takes on the simulated PC (its virtual time, from
# prog9346-sim --summary) against the floor that the EEPROM protocol itself sets.
#
#   hardware_time.sh BUILD
#
# The floor, from the protocol's counts, with a port access of access_us and a
# self-timed cycle of cycle_ms (prog9346-sim's defaults):
# - a word write: 184 pauses of ten port reads and 182 register writes, and two
#   self-timed cycles (ERASE, WRITE). A cycle starts when the deselect write has been
#   made; the pause after it, the select write and its pause (21 accesses) and the
#   ready polls run while it lasts, and the poll that sees ready ends at the earliest
#   when it ends. So each cycle adds its length, and the other accesses add theirs;
# - a word read: 56 pauses, 56 register writes and 17 register reads (dummy bit and
#   16 data bits);
# - each of the two image operations enters programming mode (two writes, one pause)
#   and leaves it (two writes);
# - 17 word writes, 64 word reads.
# A ready wait that notices ready within one poll keeps the ratio within a few per cent
# of 1. Prints tab-separated rows: measure, result, target.
set -eu
build=${1:?usage: hardware_time.sh BUILD}
top=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$top/$build ;; esac
sim=$build/sim/prog9346-sim
sample=$top/examples/6B51.cfg
cycle_ms=5
access_us=1
max_ratio=1.03

scratch=$(mktemp -d "${TMPDIR:-/tmp}/prog9346-hwtime-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp "$sample" "$scratch/6B51.cfg"
(cd "$scratch" && "$sim" --eeprom chip.bin --cycle-ms "$cycle_ms" --summary >/dev/null 2>summary.txt) || {
  echo "prog9346-sim failed:" >&2
  cat "$scratch/summary.txt" >&2
  exit 1
}

# Summary lines look like "  virtual time    244.217000 ms" and "    write   203.671000 ms".
awk -v cycle_ms="$cycle_ms" -v access_us="$access_us" -v max="$max_ratio" '
  $1 == "virtual" && $2 == "time" { total = $3 }
  $1 == "write" && $3 == "ms" { write = $2 }
  $1 == "read-back" && $3 == "ms" { readback = $2 }
  END {
    if (total == "") { print "no virtual time in the summary" > "/dev/stderr"; exit 1 }
    pause_reads = 10
    in_cycle = 21
    word_write = 184 * pause_reads + 182 - 2 * in_cycle
    word_read = 56 * pause_reads + 56 + 17
    mode = 2 + pause_reads + 2
    accesses = 17 * word_write + 64 * word_read + 2 * mode
    floor_ms = 17 * 2 * cycle_ms + accesses * access_us / 1000
    ratio = total / floor_ms
    printf "hardware: modelled time per card\t%.3f ms (write %.3f, read-back %.3f)\t\n", total, write, readback
    printf "hardware: protocol floor\t%.3f ms (34 cycles of %g ms + %d accesses of %g us)\t\n", floor_ms, cycle_ms, accesses, access_us
    printf "hardware: modelled / floor\t%.4f\t<= %.2f %s\n", ratio, max, (ratio < 1 ? "BELOW THE FLOOR" : ratio <= max ? "ok" : "MISSED")
  }' "$scratch/summary.txt"

#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Peak memory (maximum resident set size) of a whole programming run on the simulated
# PC with the 1 KB and the 16 MB configuration files, side by side. The reader streams
# the file through a fixed window, so the two stay within 1 MB of each other.
#
#   peak_memory.sh BUILD
#
# Both files start with NodeID and Medium and hold only lines that do not end the run
# after them, so both runs program the card and rewrite the file. The resident size
# comes from GNU time (/usr/bin/time -v) where it is installed, else from python3's
# getrusage of the child. Prints tab-separated rows: measure, result, target.
set -eu
build=${1:?usage: peak_memory.sh BUILD}
top=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$top/$build ;; esac
sim=$build/sim/prog9346-sim
bench=$build/benchmarks/prog9346-bench
max_growth_kb=1024

scratch=$(mktemp -d "${TMPDIR:-/tmp}/prog9346-memory-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$bench" --write-configs "$scratch"

# Runs prog9346-sim in the current folder and prints its maximum resident set in KB;
# prints nothing when the run failed.
peak_kb() {
  if /usr/bin/time -v true >/dev/null 2>&1; then
    /usr/bin/time -v -o time.txt "$sim" --eeprom chip.bin >/dev/null 2>sim.txt || return 0
    awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt
  else
    python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$sim" --eeprom chip.bin || return 0
  fi
}

for kind in comments commands; do
  for size in 1KB 16MB; do
    mkdir "$scratch/run-$kind-$size"
    cp "$scratch/$kind-$size.cfg" "$scratch/run-$kind-$size/6B51.cfg"
    kb=$(cd "$scratch/run-$kind-$size" && peak_kb)
    [ -n "$kb" ] || { echo "the run with $kind-$size.cfg failed" >&2; exit 1; }
    # A programmed card leaves the next station address in the file.
    grep -q '^NodeID = 00 11 22 33 44 56' "$scratch/run-$kind-$size/6B51.cfg" ||
      { echo "the run with $kind-$size.cfg did not program the card" >&2; exit 1; }
    eval "peak_${kind}_$size=\$kb"
  done
  small=$(eval "echo \$peak_${kind}_1KB")
  large=$(eval "echo \$peak_${kind}_16MB")
  growth=$((large - small))
  verdict=ok
  [ "$growth" -le "$max_growth_kb" ] || verdict=MISSED
  printf 'memory: peak RSS, %s 1KB / 16MB\t%d KB / %d KB\t\n' "$kind" "$small" "$large"
  printf 'memory: 16MB - 1KB, %s\t%+d KB\t<= %d KB %s\n' "$kind" "$growth" "$max_growth_kb" "$verdict"
done

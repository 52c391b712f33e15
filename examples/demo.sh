#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Programs three blank cards in a row on the simulated PC from a copy of the sample
# configuration, and shows what each run printed, what the card's EEPROM holds
# afterwards, and how the station address in 6B51.cfg moves on card by card.
# usage: demo.sh [BUILD-FOLDER]   (default build)
set -e
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$top/$build ;; esac
sim=$build/sim/prog9346-sim
scratch=$build/demo

rm -rf "$scratch"
mkdir -p "$scratch"
cp "$top/examples/6B51.cfg" "$scratch/6B51.cfg"
cd "$scratch"

echo "Demo: programming three blank cards on the simulated PC"
echo "Folder: $scratch (a copy of examples/6B51.cfg; each card is its own chip file)"
echo "The configuration starts with:"
grep -i '^nodeid' 6B51.cfg | sed 's/^/    /'

for card in 1 2 3; do
  echo
  echo "================================================================ card $card"
  # The command below is printed exactly as it is run.
  printf '$ %s\n' "$sim --eeprom card$card.bin --show-chip --summary >card$card.out 2>card$card.log"
  status=0
  "$sim" --eeprom "card$card.bin" --show-chip --summary >"card$card.out" 2>"card$card.log" || status=$?
  echo "--- card$card.out, the utility's console output (bell characters left out):"
  tr -d '\007' <"card$card.out"
  echo
  echo "--- exit status: $status"
  echo "--- card$card.log, what the simulated PC reports (chip contents and timing):"
  sed 's/^/    /' "card$card.log"
  echo "--- NodeID line of 6B51.cfg after card $card, ready for the next card:"
  grep -i '^nodeid' 6B51.cfg | sed 's/^/    /'
  [ "$status" -eq 0 ] || exit "$status"
done

echo
echo "Each card got the address the file held before its run, and the file now holds"
echo "the address for the next card. The bytes 42h and 57h are stepped over when the"
echo "address advances (44 57 is never given), unless the run uses /I."

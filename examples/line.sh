#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Line station on the simulated PC: programs card after card from 6B51.cfg in the
# current directory, each card a fresh (erased) chip file in a work folder, and logs
# every card. Stops at the first card that does not end with status 0.
#
# usage: line.sh [-n COUNT] [-s PATH] [-w DIR] [-l FILE] [-t SECONDS] [-- SIM-ARGUMENTS]
#   -n COUNT  number of cards in this run (default 10)
#   -s PATH   the prog9346-sim to run (default: prog9346-sim on PATH,
#             else build/sim/prog9346-sim)
#   -w DIR    work folder for the chip files and console outputs (default line-work)
#   -l FILE   log file, appended to (default line.log)
#   -t SECONDS  how long a run waits for another station's lock on 6B51.cfg, passed on
#             to the utility as --lock-wait (default: the utility's, 60)
#   Arguments after -- go to prog9346-sim after its --eeprom option: its own options
#   (a fault to train on: -- --write-fails 5), then -- and the utility's (-- -- /I).
#
# Cards are numbered on from the log: a new run starts after the last card number the
# log holds, and after every cardN file already in the work folder, so an earlier
# card's chip file and console output are never overwritten or deleted.
#
# Log line per card, tab-separated: date and time, card number, the station address
# as printed in the "NodeID = " line, or for a card that failed once its programming
# began (status 8) the address retired with it (- when there is neither), status,
# meaning.
# Exit status: 0 when every card was programmed, else the status of the card that
# stopped the line (100: the card was programmed but 6B51.cfg was not advanced).

count=10
sim=
work=line-work
log=line.log
config=6B51.cfg
lockwait=
statusNotAdvanced=100

usage() {
    echo "usage: $0 [-n COUNT] [-s PATH] [-w DIR] [-l FILE] [-t SECONDS] [-- SIM-ARGUMENTS]" >&2
    exit 64
}

while getopts n:s:w:l:t: option; do
    case $option in
        n) count=$OPTARG ;;
        s) sim=$OPTARG ;;
        w) work=$OPTARG ;;
        l) log=$OPTARG ;;
        t) lockwait=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
case $count in
    '' | *[!0-9]*) echo "$0: the number of cards must be a number: $count" >&2; exit 64 ;;
esac

# --lock-wait is the utility's option: it goes right after the simulator's "--".
if [ -n "$lockwait" ]; then
    inserted=no
    for argument in "$@"; do
        shift
        set -- "$@" "$argument"
        if [ "$inserted" = no ] && [ "$argument" = -- ]; then
            set -- "$@" --lock-wait "$lockwait"
            inserted=yes
        fi
    done
    [ "$inserted" = yes ] || set -- "$@" -- --lock-wait "$lockwait"
fi

if [ -z "$sim" ]; then
    if command -v prog9346-sim >/dev/null 2>&1; then
        sim=prog9346-sim
    else
        sim=build/sim/prog9346-sim
    fi
fi
if ! command -v "$sim" >/dev/null 2>&1; then
    echo "$0: cannot run $sim (give its path with -s)" >&2
    exit 66
fi

# The meaning of an exit status: the final message of the utility, or the simulator's
. "$(dirname "$0")/utility_statuses.sh"

# own reason.
meaning() {
    case $1 in
        64) echo "bad option of prog9346-sim" ;;
        66) echo "the simulated PC could not be set up" ;;
        74) echo "the chip file, trace or waveform could not be written" ;;
        99) echo "simulated power failure" ;;
        *) utility_meaning "$1" | grep . || echo "unknown status" ;;
    esac
}

# Number the cards on: after the last card number in the log, and after every card
# whose files are already in the work folder.
mkdir -p "$work" || exit 66
card=1
if [ -f "$log" ]; then
    last=$(awk -F '\t' '$2 ~ /^[0-9]+$/ { n = $2 } END { print n + 0 }' "$log")
    card=$((last + 1))
fi
while [ -e "$work/card$card.bin" ] || [ -e "$work/card$card.out" ] || [ -e "$work/card$card.err" ]; do
    card=$((card + 1))
done

before=$work/before.$$.cfg
trap 'rm -f "$before"' EXIT
done_cards=0
while [ "$done_cards" -lt "$count" ]; do
    chip=$work/card$card.bin
    out=$work/card$card.out
    err=$work/card$card.err
    cp "$config" "$before" 2>/dev/null || : >"$before"

    status=0
    "$sim" --eeprom "$chip" "$@" >"$out" 2>"$err" || status=$?

    nodeid=$(sed -n 's/^NodeID = *//p' "$out")
    if [ "$status" -eq 8 ]; then
        nodeid=$(sed -n 's/^prog9346: NodeID \(.*\) is retired with this card.*/\1/p' "$err")
    fi
    if [ "$status" -eq 0 ] && cmp -s "$config" "$before"; then
        status=$statusNotAdvanced
    fi
    reason=$(meaning "$status")
    if grep -q 'Unrecognized command format' "$out"; then
        reason="$reason; warning: a line of $config was ignored"
    fi
    printf '%s\t%s\t%s\t%s\t%s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$card" \
        "${nodeid:--}" "$status" "$reason" >>"$log"

    if [ "$status" -ne 0 ]; then
        echo "card $card: stopped with status $status: $reason" >&2
        echo "what the card printed: $out (the simulator's own messages: $err)" >&2
        exit "$status"
    fi
    echo "card $card: $nodeid programmed${reason#programmed}"
    card=$((card + 1))
    done_cards=$((done_cards + 1))
done
echo "$count cards programmed; the next address is in $config"

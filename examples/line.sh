#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Line station on the simulated PC: programs card after card from 6B51.cfg in the
# current directory (a station folder: copy the sample 6B51.cfg there), each card a
# fresh (erased) chip file in a work folder, and logs every card. Stops at the first
# card that does not end with status 0. A folder without 6B51.cfg is refused (status 2)
# before anything is made in it.
#
# usage: line.sh [-h] [-n COUNT] [-s PATH] [-w DIR] [-l FILE] [-N NAME] [-t SECONDS] [-- SIM-ARGUMENTS]
#   -h        this usage
#   -n COUNT  number of cards in this run (default 10)
#   -s PATH   the prog9346-sim to run (default: prog9346-sim on PATH, else the one
#             beside this script: installed with it, @PROG9346_SIM_PROGRAM@, or in the
#             source tree the build's, build/sim/prog9346-sim beside examples/)
#   -w DIR    work folder for the chip files and console outputs (default line-work)
#   -l FILE   the run log (JSON Lines, docs/log.md), appended to by every run through
#             the utility's --log (default line.log); several stations may share it
#   -N NAME   this station's name in the log (default: the host name); give each
#             station that shares a log its own
#   -t SECONDS  how long a run waits for another station's lock on 6B51.cfg, passed on
#             to the utility as --lock-wait (default: the utility's, 60)
#   Arguments after -- go to prog9346-sim after its --eeprom option: its own options
#   (a fault to train on: -- --write-fails 5), then -- and the utility's (-- -- /I, or
#   -- -- --ledger CONNINFO --block NAME to take the addresses from the ledger).
#
# Cards are numbered on after every cardN file already in the work folder, so an
# earlier card's chip file and console output are never overwritten or deleted.
#
# Every run writes its records to the log (its reservation, its result with the
# address, the status, the final message and the warnings); the line printed per card
# is taken from its result record: the address programmed, or for a card that failed
# once its programming began (status 8) the address retired with it, and with
# LastNodeID in 6B51.cfg the addresses left in the block. The card that stops the line
# ends with its status's meaning, the run's standard error and what to do (under
# --ledger, the ledger's meaning of 13, 16, 18, 19, 65 and 69). The last line says where
# the next address is: in 6B51.cfg, or in the ledger's block.
# `line_summary.py` sums up one or several logs.
# Exit status: 0 when every card was programmed, else the status of the card that
# stopped the line (100: the card was programmed but 6B51.cfg was not advanced).

count=10
sim=
work=line-work
log=line.log
station=$(hostname)
config=6B51.cfg
lockwait=
statusNotAdvanced=100
# The folder of this script, and the prog9346-sim installed with it, filled in when the
# script is installed.
here=$(cd "$(dirname "$0")" && pwd)
installed=@PROG9346_SIM_PROGRAM@

usage() {
    echo "usage: $0 [-h] [-n COUNT] [-s PATH] [-w DIR] [-l FILE] [-N NAME] [-t SECONDS] [-- SIM-ARGUMENTS]"
}

while getopts hn:s:w:l:N:t: option; do
    case $option in
        h) usage; exit 0 ;;
        n) count=$OPTARG ;;
        s) sim=$OPTARG ;;
        w) work=$OPTARG ;;
        l) log=$OPTARG ;;
        N) station=$OPTARG ;;
        t) lockwait=$OPTARG ;;
        *) usage >&2; exit 64 ;;
    esac
done
shift $((OPTIND - 1))
case $count in
    '' | *[!0-9]*) echo "$0: the number of cards must be a number: $count" >&2; exit 64 ;;
esac

if [ -z "$sim" ]; then
    if command -v prog9346-sim >/dev/null 2>&1; then
        sim=prog9346-sim
    else
        # In the source tree the script is not installed: the build beside it.
        case $installed in
            @*) sim=$here/../build/sim/prog9346-sim ;;
            *) sim=$installed ;;
        esac
    fi
fi
if ! command -v "$sim" >/dev/null 2>&1; then
    echo "$0: cannot run $sim (give its path with -s)" >&2
    exit 66
fi
if [ ! -f "$config" ]; then
    echo "$0: there is no $config in $(pwd): run the line in a station folder that holds one (copy the sample $here/$config there); nothing was done" >&2
    exit 2
fi

. "$here/utility_statuses.sh"
address_source "$@"

# The meaning of an exit status: the ledger's, the final message of the utility, or the
# simulator's own reason.
meaning() {
    ledger_meaning "$1" "$err" | grep . && return
    case $1 in
        64) echo "bad option of prog9346-sim" ;;
        65) echo "6B51.cfg refused: a line the run would ignore or never read (--strict), or an address the file still hands out" ;;
        66) echo "the simulated PC could not be set up" ;;
        69) echo "a service the run needs is unavailable (see standard error)" ;;
        73) echo "the --backup file exists and holds other words than the card's" ;;
        74) echo "the chip file, trace or waveform could not be written" ;;
        99) echo "simulated power failure" ;;
        *) utility_meaning "$1" | grep . || echo "unknown status" ;;
    esac
}

# What to do after a status: the ledger's, the utility's advice, or the simulator's own.
advice() {
    ledger_advice "$1" "$err" | grep . && return
    case $1 in
        64) echo "correct the simulator's options (the reason above); the card is untouched" ;;
        65) echo "mend the lines of 6B51.cfg named above, then run again; the card is untouched" ;;
        66) echo "mend the work folder or the chip file named above; the card is untouched" ;;
        69) echo "mend what the reason above names, then run again; the card is untouched" ;;
        73) echo "give --backup a new file name (the one named above is the only backup of another card); the card is untouched" ;;
        74) echo "free the disk of the file named above; the run may have used its address (see the log)" ;;
        99) echo "reprogram the card: the power failed during its run and its address is reserved; $(address_holder) holds the next one" ;;
        *) utility_advice "$1" | grep . || echo "stop the line until the cause is found" ;;
    esac
}

# Number the cards on after every card whose files are already in the work folder.
mkdir -p "$work" || exit 66
card=1
while [ -e "$work/card$card.bin" ] || [ -e "$work/card$card.out" ] || [ -e "$work/card$card.err" ]; do
    card=$((card + 1))
done

# The utility's arguments begin after the simulator's first --: the log (and the lock
# wait) go first among them.
inserted=no
for argument do
    shift
    set -- "$@" "$argument"
    if [ "$inserted" = no ] && [ "$argument" = -- ]; then
        set -- "$@" --strict --log "$log" --station "$station" ${lockwait:+--lock-wait "$lockwait"}
        inserted=yes
    fi
done
[ "$inserted" = yes ] ||
    set -- "$@" -- --strict --log "$log" --station "$station" ${lockwait:+--lock-wait "$lockwait"}

# A field of the result record this station appended to the log since it had `logged`
# lines: the text after "NAME":, without its quotes (null for a field the run did not
# know; empty when the run wrote no result, as when it was cut short).
logged=0
last_result() {
    tail -n "+$((logged + 1))" "$log" 2>/dev/null | grep -F '"record":"result"' |
        grep -F "\"station\":\"$station\"" | tail -n 1 |
        sed -n "s/.*[{,]\"$1\":\"\{0,1\}\([^\",]*\).*/\1/p"
}

done_cards=0
while [ "$done_cards" -lt "$count" ]; do
    chip=$work/card$card.bin
    out=$work/card$card.out
    err=$work/card$card.err

    logged=$(cat "$log" 2>/dev/null | wc -l)
    status=0
    "$sim" --eeprom "$chip" "$@" >"$out" 2>"$err" || status=$?

    nodeid=$(last_result nodeid)
    if [ "$status" -eq 8 ]; then
        nodeid=$(last_result retired_nodeid)
    fi
    [ "$nodeid" = null ] && nodeid=-
    # A card programmed from the file's NodeID whose run wrote no next address.
    if [ "$status" -eq 0 ] && [ "$(last_result nodeid_source)" = file ] &&
        [ "$(last_result next_nodeid)" = null ]; then
        status=$statusNotAdvanced
    fi
    reason=$(meaning "$status")
    if grep -q 'Unrecognized command format' "$out"; then
        reason="$reason; warning: a line of $config was ignored"
    fi

    left=$(addresses_left_text "$(last_result addresses_left)")

    if [ "$status" -ne 0 ]; then
        echo "card $card: ${nodeid:--}: stopped with status $status: $reason$left" >&2
        if [ -n "$(utility_reason "$err")" ]; then
            echo "standard error of the run ($err):" >&2
            utility_reason "$err" >&2
        fi
        echo "what to do: $(advice "$status")" >&2
        echo "what the card printed: $out" >&2
        exit "$status"
    fi
    echo "card $card: ${nodeid:--} programmed${reason#programmed}$left"
    card=$((card + 1))
    done_cards=$((done_cards + 1))
done
echo "$count cards programmed; $(next_address_place)"

#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Station on a real Linux PC: programs the card in this PC with one run of prog9346
# from 6B51.cfg in the current directory and appends one line to the log. Run it as
# root, once per card (on most PCs a card is changed with the power off: run it once
# per boot). The next address stays in 6B51.cfg (with -- --ledger CONNINFO --block NAME,
# in the ledger's block), so nothing is lost between boots.
#
# usage: station.sh [-h] [-p PATH] [-l FILE] [-N NAME] [-S SLOT] [-i VID:DID] [-t SECONDS]
#                   [-- PROG9346-ARGUMENTS]
#   -h          this usage
#   -p PATH     the prog9346 to run (default: prog9346 on PATH, else the one installed
#               with this script, @PROG9346_PROGRAM@)
#   -l FILE     the run log (JSON Lines, docs/log.md), appended to through prog9346's
#               --log (default station.log); the stations of a line may share one
#   -N NAME     this station's name in the log (default: the host name)
#   -S SLOT     the card's PCI slot as lspci prints it ([[domain:]bus:]device.function),
#               passed on as --slot; needed when the PC holds several matching cards
#   -i VID:DID  search under these IDs (hexadecimal), passed on as --id
#   -t SECONDS  how long the run waits for another station's lock on 6B51.cfg, passed
#               on as --lock-wait (default: prog9346's, 60); on a share, more than the
#               server's lease (see docs/stations.md)
#   Arguments after -- go to prog9346 after those options (for example -- /I, or
#               -- --ledger CONNINFO --block NAME to take the addresses from the ledger).
#
# The run writes its records to the log: the reservation, then the result with the
# card's slot, the address, the status, the final message and the warnings. The line
# printed at the end is taken from the result record: the address programmed, or for a
# card that failed once its programming began (status 8) the address retired with it,
# and with LastNodeID in 6B51.cfg the addresses left in the block. The console output
# of the run is shown, and kept in station.out; prog9346's own messages are shown as
# they come, and kept in station.err. A run that stops the line ends with its status's
# meaning, prog9346's reason again and what to do (under --ledger, the ledger's meaning
# of 13, 16, 18, 19, 65 and 69). `line_summary.py` sums up one or several logs.
# Exit status: 0 when the card was programmed, else the run's status (100: the card
# was programmed from the file's NodeID but its run wrote no next address). Stop the
# line at any status but 0.

prog=
# The prog9346 installed with this script, filled in when the script is installed.
installed=@PROG9346_PROGRAM@
log=station.log
station=$(hostname)
slot=
ids=7e5a:6b51
ids_given=no
config=6B51.cfg
out=station.out
err=station.err
lockwait=
statusNotAdvanced=100

usage() {
    echo "usage: $0 [-h] [-p PATH] [-l FILE] [-N NAME] [-S SLOT] [-i VID:DID] [-t SECONDS] [-- PROG9346-ARGUMENTS]"
}

while getopts hp:l:N:S:i:t: option; do
    case $option in
        h) usage; exit 0 ;;
        p) prog=$OPTARG ;;
        l) log=$OPTARG ;;
        N) station=$OPTARG ;;
        S) slot=$OPTARG ;;
        i) ids=$OPTARG; ids_given=yes ;;
        t) lockwait=$OPTARG ;;
        *) usage >&2; exit 64 ;;
    esac
done
shift $((OPTIND - 1))

if [ -z "$prog" ]; then
    if command -v prog9346 >/dev/null 2>&1; then
        prog=prog9346
    else
        # In the source tree the script is not installed and names no prog9346 of its own.
        case $installed in
            @*) prog=prog9346 ;;
            *) prog=$installed ;;
        esac
    fi
fi
if ! command -v "$prog" >/dev/null 2>&1; then
    echo "$0: cannot run $prog (give its path with -p)" >&2
    exit 66
fi

. "$(dirname "$0")/utility_statuses.sh"
address_source "$@"

# The meaning of an exit status: the ledger's, the utility's final message, or prog9346's
# own refusal.
meaning() {
    ledger_meaning "$1" "$err" | grep . && return
    case $1 in
        64) echo "usage: bad option, or several matching cards and no slot given (-S)" ;;
        65) echo "6B51.cfg refused: a line the run would ignore or never read (--strict), or an address the file still hands out" ;;
        66) echo "an input file is missing" ;;
        69) echo "a kernel driver is bound to the card: unbind it first" ;;
        70) echo "internal error of prog9346" ;;
        73) echo "the --backup file exists and holds other words than the card's" ;;
        74) echo "I/O error (the card's I/O decoding, or a file)" ;;
        77) echo "no permission: run as root" ;;
        *) utility_meaning "$1" | grep . || echo "unknown status" ;;
    esac
}

# What to do after a status: prog9346's own refusals leave the card untouched.
advice() {
    ledger_advice "$1" "$err" | grep . && return
    case $1 in
        64) echo "correct the options, or give the card's slot with -S when the PC holds several matching cards; the card is untouched" ;;
        65) echo "mend the lines of 6B51.cfg named above, then run again; the card is untouched" ;;
        66) echo "give a file that exists and can be read; the card is untouched" ;;
        69) echo "unbind the kernel driver from the card as shown above, then run again; the card is untouched" ;;
        70) echo "report this fault of prog9346 with the output above; the card is untouched" ;;
        73) echo "give --backup a new file name (the one named above is the only backup of another card); the card is untouched" ;;
        74) echo "mend what the reason above names (the card's I/O decoding, a full disk), then run again; nothing was programmed" ;;
        77) echo "run as root (or with the CAP_SYS_RAWIO capability); the card is untouched" ;;
        *) utility_advice "$1" | grep . || echo "stop the line until the cause is found" ;;
    esac
}

# prog9346's long options come before the utility's own arguments.
if [ "$ids_given" = yes ]; then
    set -- --id "$ids" "$@"
fi
if [ -n "$slot" ]; then
    set -- --slot "$slot" "$@"
fi
if [ -n "$lockwait" ]; then
    set -- --lock-wait "$lockwait" "$@"
fi
# --strict: a line of 6B51.cfg the run would ignore stops the line before any card.
set -- --strict --log "$log" --station "$station" "$@"

# A field of the result record this station appended to the log since it had `logged`
# lines: the text after "NAME":, without its quotes (null for a field the run did not
# know; empty when the run wrote no result, as when it was cut short).
logged=$(cat "$log" 2>/dev/null | wc -l)
last_result() {
    tail -n "+$((logged + 1))" "$log" 2>/dev/null | grep -F '"record":"result"' |
        grep -F "\"station\":\"$station\"" | tail -n 1 |
        sed -n "s/.*[{,]\"$1\":\"\{0,1\}\([^\",]*\).*/\1/p"
}

# prog9346's standard error goes to the terminal as it comes (the wait for the lock
# shows its progress) and into $err; the run's status comes back through descriptor 3.
status=$( { { "$prog" "$@" >"$out" 2>&4 4>&-; echo $? >&3; } 4>&1 | tee "$err" >&2; } 3>&1 )
tr -d '\007' <"$out"
echo

nodeid=$(last_result nodeid)
if [ "$status" -eq 8 ]; then
    nodeid=$(last_result retired_nodeid)
fi
[ "$nodeid" = null ] && nodeid=-
logslot=$(last_result slot)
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
    echo "$0: ${nodeid:--}: stopped with status $status: $reason$left" >&2
    if [ -n "$(utility_reason "$err")" ]; then
        echo "$0: prog9346 said:" >&2
        utility_reason "$err" >&2
    fi
    echo "$0: what to do: $(advice "$status")" >&2
    exit "$status"
fi
echo "programmed: ${nodeid:--} in slot ${logslot:--}${reason#programmed}$left"

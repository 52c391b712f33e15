#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Station on a real Linux PC: programs the card in this PC with one run of prog9346
# from 6B51.cfg in the current directory and appends one line to the log. Run it as
# root, once per card (on most PCs a card is changed with the power off: run it once
# per boot). The next address stays in 6B51.cfg, so nothing is lost between boots.
#
# usage: station.sh [-p PATH] [-l FILE] [-S SLOT] [-i VID:DID] [-t SECONDS] [-- PROG9346-ARGUMENTS]
#   -p PATH     the prog9346 to run (default: prog9346 on PATH, else /usr/local/sbin/prog9346)
#   -l FILE     log file, appended to (default station.log)
#   -S SLOT     the card's PCI slot as lspci prints it ([[domain:]bus:]device.function),
#               passed on as --slot; needed when the PC holds several matching cards
#   -i VID:DID  search under these IDs (hexadecimal), passed on as --id
#   -t SECONDS  how long the run waits for another station's lock on 6B51.cfg, passed
#               on as --lock-wait (default: prog9346's, 60); on a share, more than the
#               server's lease (see docs/stations.md)
#   Arguments after -- go to prog9346 after those options (for example -- /I).
#
# Log line, tab-separated: date and time, host name, PCI slot (- when not known), the
# station address as printed in the "NodeID = " line, or for a card that failed once
# its programming began (status 8) the address retired with it (- when there is
# neither), status, meaning. The console output of the run is shown, and kept in
# station.out; prog9346's own messages are shown as they come, and kept in station.err.
# Exit status: 0 when the card was programmed, else the run's status (100: the card
# was programmed but 6B51.cfg was not advanced). Stop the line at any status but 0.

prog=
log=station.log
slot=
ids=7e5a:6b51
ids_given=no
config=6B51.cfg
out=station.out
err=station.err
lockwait=
statusNotAdvanced=100

usage() {
    echo "usage: $0 [-p PATH] [-l FILE] [-S SLOT] [-i VID:DID] [-t SECONDS] [-- PROG9346-ARGUMENTS]" >&2
    exit 64
}

while getopts p:l:S:i:t: option; do
    case $option in
        p) prog=$OPTARG ;;
        l) log=$OPTARG ;;
        S) slot=$OPTARG ;;
        i) ids=$OPTARG; ids_given=yes ;;
        t) lockwait=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))

if [ -z "$prog" ]; then
    if command -v prog9346 >/dev/null 2>&1; then
        prog=prog9346
    else
        prog=/usr/local/sbin/prog9346
    fi
fi
if ! command -v "$prog" >/dev/null 2>&1; then
    echo "$0: cannot run $prog (give its path with -p)" >&2
    exit 66
fi

. "$(dirname "$0")/utility_statuses.sh"

# The meaning of an exit status: the utility's final message, or prog9346's own refusal.
meaning() {
    case $1 in
        64) echo "usage: bad option, or several matching cards and no slot given (-S)" ;;
        65) echo "bad input data" ;;
        66) echo "an input file is missing" ;;
        69) echo "a kernel driver is bound to the card: unbind it first" ;;
        70) echo "internal error of prog9346" ;;
        74) echo "I/O error (the card's I/O decoding, or a file)" ;;
        77) echo "no permission: run as root" ;;
        *) utility_meaning "$1" | grep . || echo "unknown status" ;;
    esac
}

# The slot for the log: the one given, else the one device under the IDs, when the PC
# holds just one (with several, prog9346 refuses the run until a slot is given).
logslot=$slot
if [ -z "$slot" ]; then
    vendor=0x$(echo "${ids%%:*}" | tr 'A-F' 'a-f')
    device=0x$(echo "${ids##*:}" | tr 'A-F' 'a-f')
    matching=0
    for dev in /sys/bus/pci/devices/*; do
        [ -r "$dev/vendor" ] || continue
        if [ "$(cat "$dev/vendor")" = "$vendor" ] && [ "$(cat "$dev/device")" = "$device" ]; then
            matching=$((matching + 1))
            logslot=${dev##*/}
        fi
    done
    [ "$matching" -eq 1 ] || logslot=-
fi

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

before=$(mktemp) || exit 66
trap 'rm -f "$before"' EXIT
cp "$config" "$before" 2>/dev/null || : >"$before"

# prog9346's standard error goes to the terminal as it comes (the wait for the lock
# shows its progress) and into $err; the run's status comes back through descriptor 3.
status=$( { { "$prog" "$@" >"$out" 2>&4 4>&-; echo $? >&3; } 4>&1 | tee "$err" >&2; } 3>&1 )
tr -d '\007' <"$out"
echo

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
printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$(hostname)" \
    "$logslot" "${nodeid:--}" "$status" "$reason" >>"$log"

if [ "$status" -ne 0 ]; then
    echo "$0: stopped with status $status: $reason" >&2
    echo "$0: put the card aside; stop the line until the cause is found" >&2
    exit "$status"
fi
echo "programmed: $nodeid${reason#programmed}"

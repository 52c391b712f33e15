#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# What the line scripts say after each status: station.sh and line.sh run a stand-in
# for the utility, found on PATH as prog9346 and prog9346-sim, that says a reason on
# standard error, appends a result record to the log and exits with the status of the
# table. The script must end with that status (100 for a programmed card whose file was
# not advanced), name it, repeat the reason, give the status's advice and count the
# addresses left in the block.
# usage: line_scripts_test.sh SOURCE-FOLDER SCRATCH-FOLDER
set -u
source=$(cd "$1" && pwd)
scratch=$2
examples=$source/examples
failures=0

fail() {
    echo "FAILED: $1"
    failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch/bin"
# The stand-in: STANDIN_STATUS, and the result record's next_nodeid and addresses_left
# (STANDIN_NEXT, STANDIN_LEFT: a JSON value). A script that leaves out --strict gets 42.
cat >"$scratch/bin/prog9346" <<'STANDIN'
#!/bin/sh
log=
station=
strict=no
while [ $# -gt 0 ]; do
    case $1 in
        --log) log=$2; shift ;;
        --station) station=$2; shift ;;
        --strict) strict=yes ;;
    esac
    shift
done
[ "$strict" = yes ] || STANDIN_STATUS=42
retired=null
[ "$STANDIN_STATUS" -eq 8 ] && retired='"00:11:22:33:44:55"'
echo "prog9346: 6B51.cfg is in use by another run; waiting for it" >&2
echo "prog9346: the stand-in's reason for status $STANDIN_STATUS" >&2
printf '{"record":"result","station":"%s","card":{"slot":"0000:03:00.0"},"nodeid_source":"file","nodeid":"00:11:22:33:44:55","next_nodeid":%s,"retired_nodeid":%s,"addresses_left":%s,"status":%d}\n' \
    "$station" "$STANDIN_NEXT" "$retired" "$STANDIN_LEFT" "$STANDIN_STATUS" >>"$log"
echo "Programming 9346 is successful!!!"
exit "$STANDIN_STATUS"
STANDIN
chmod +x "$scratch/bin/prog9346"
cp "$scratch/bin/prog9346" "$scratch/bin/prog9346-sim"
PATH=$scratch/bin:$PATH
export PATH

# script (both, station or line), the stand-in's status, its next_nodeid and
# addresses_left, the script's status, and a piece of the advice it must give.
cat >"$scratch/table" <<'TABLE'
both    0   "00:11:22:33:44:56" 7    0   programmed
both    0   "00:11:22:33:44:56" null 0   programmed
both    0   "00:11:22:33:44:56" 1    0   programmed
both    0   null                7    100 it was not advanced
both    1   null                7    1   seat the card
both    2   null                7    2   put 6B51.cfg in this folder
both    3   null                7    3   remove the second of the two commands
both    6   null                7    6   NodeID = xx xx xx xx xx xx
both    8   "00:11:22:33:44:56" 7    8   put the card aside: its address is retired
both    9   null                7    9   check the disk
both    10  null                7    10  only restates the defaults
both    11  null                7    11  one of /A, /I and /U
both    13  null                7    13  NodeID of 6B51.cfg to an address without 42 or 57
both    14  null                7    14  ProductID of 6B51.cfg
both    15  null                7    15  PCI bus can be read
both    16  null                7    16  next address of the line's block
both    17  null                7    17  on a line of its own
both    18  null                0    18  a new block is needed
both    255 "00:11:22:33:44:56" 7    255 closing it failed
both    42  null                7    42  stop the line until the cause is found
station 64  null                7    64  give the card's slot with -S
both    65  null                7    65  mend the lines of 6B51.cfg named above
station 66  null                7    66  exists and can be read
station 69  null                7    69  unbind the kernel driver
station 70  null                7    70  report this fault
station 74  null                7    74  the card's I/O decoding
station 77  null                7    77  run as root
line    64  null                7    64  the simulator's options
line    66  null                7    66  the work folder
line    74  null                7    74  free the disk
line    99  null                7    99  reprogram the card
TABLE

row=0
while read -r which standin next left expected advice; do
    for script in station line; do
        [ "$which" = both ] || [ "$which" = "$script" ] || continue
        row=$((row + 1))
        folder=$scratch/run$row
        mkdir -p "$folder"
        case $script in
            station) command="sh $examples/station.sh -l run.log -N s1" ;;
            line) command="sh $examples/line.sh -n 1 -w work -l run.log -N s1" ;;
        esac
        status=0
        (cd "$folder" && STANDIN_STATUS=$standin STANDIN_NEXT=$next STANDIN_LEFT=$left \
            $command >out.txt 2>err.txt) || status=$?
        said=$(cat "$folder/out.txt" "$folder/err.txt")
        case_name="$script.sh after status $standin (next $next, $left left)"
        [ "$status" -eq "$expected" ] || fail "$case_name: ended with $status, not $expected"
        case $left in
            null) ! printf '%s\n' "$said" | grep -q 'left in the block' ||
                      fail "$case_name: counts addresses left without a block end" ;;
            1) printf '%s\n' "$said" | grep -qF ", 1 address left in the block" ||
                   fail "$case_name: does not say 1 address left" ;;
            *) printf '%s\n' "$said" | grep -qF ", $left addresses left in the block" ||
                   fail "$case_name: does not say $left addresses left" ;;
        esac
        if [ "$expected" -eq 0 ]; then
            printf '%s\n' "$said" | grep -q "programmed.* 00:11:22:33:44:55\|00:11:22:33:44:55 .*programmed" ||
                fail "$case_name: no programmed line with the address"
            printf '%s\n' "$said" | grep -q 'what to do' && fail "$case_name: advice after a success"
            continue
        fi
        stop=$(grep "stopped with status $expected:" "$folder/err.txt")
        [ -n "$stop" ] || fail "$case_name: does not say it stopped with status $expected"
        printf '%s\n' "$stop" | grep -q '00:11:22:33:44:55' || fail "$case_name: the stop does not name the address"
        grep -q "^  prog9346: the stand-in's reason for status $standin$" "$folder/err.txt" ||
            fail "$case_name: does not repeat the utility's reason"
        grep -q "what to do: .*$advice" "$folder/err.txt" || fail "$case_name: no advice with \"$advice\""
        if [ "$script" = line ] && grep -q 'waiting for it' "$folder/err.txt"; then
            fail "$case_name: the wait's notice given as a reason"
        fi
    done
done <"$scratch/table"

echo "$row runs of the line scripts, $failures failed"
[ "$failures" -eq 0 ]

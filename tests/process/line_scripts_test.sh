#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# What the line scripts say after each status, with the addresses from 6B51.cfg and
# from the ledger (--ledger): station.sh and line.sh run a stand-in for the utility,
# found on PATH as prog9346 and prog9346-sim, that says a reason on standard error,
# appends a result record to the log and exits with the status of the table. The script
# must end with that status (100 for a programmed card whose file was not advanced),
# name it and its meaning, repeat the reason, give the status's advice, count the
# addresses left in the block and say where the next address is. Then the scripts' own
# ends: -h, a bad option, a folder without 6B51.cfg, the simulator beside line.sh.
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
# (STANDIN_NEXT, STANDIN_LEFT: a JSON value); STANDIN_SAYS adds the utility's own words
# for a bound driver (driver) or a block the ledger lacks (noblock). A script that leaves
# out --strict gets 42.
cat >"$scratch/bin/prog9346" <<'STANDIN'
#!/bin/sh
log=
station=
strict=no
source=file
while [ $# -gt 0 ]; do
    case $1 in
        --log) log=$2; shift ;;
        --station) station=$2; shift ;;
        --strict) strict=yes ;;
        --ledger) source=ledger; shift ;;
    esac
    shift
done
[ "$strict" = yes ] || STANDIN_STATUS=42
retired=null
[ "$STANDIN_STATUS" -eq 8 ] && retired='"00:11:22:33:44:55"'
echo "prog9346: 6B51.cfg is in use by another run; waiting for it" >&2
echo "prog9346: the stand-in's reason for status $STANDIN_STATUS" >&2
case ${STANDIN_SAYS-} in
    driver) echo "prog9346: the kernel driver nic is bound to the card 0000:03:00.0." >&2 ;;
    noblock) echo "prog9346: the ledger has no block named line1 (prog9346-ledger status lists them); nothing programmed" >&2 ;;
esac
printf '{"record":"result","station":"%s","card":{"slot":"0000:03:00.0"},"nodeid_source":"%s","nodeid":"00:11:22:33:44:55","next_nodeid":%s,"retired_nodeid":%s,"addresses_left":%s,"status":%d}\n' \
    "$station" "$source" "$STANDIN_NEXT" "$retired" "$STANDIN_LEFT" "$STANDIN_STATUS" >>"$log"
echo "Programming 9346 is successful!!!"
exit "$STANDIN_STATUS"
STANDIN
chmod +x "$scratch/bin/prog9346"
cp "$scratch/bin/prog9346" "$scratch/bin/prog9346-sim"
PATH=$scratch/bin:$PATH
export PATH

# script (both, station or line), where the addresses come from (file or ledger), the
# stand-in's status, its next_nodeid and addresses_left, its own words (- for none), the
# script's status, and a piece of the advice it must give.
cat >"$scratch/table" <<'TABLE'
both    file    0   "00:11:22:33:44:56" 7    -       0   programmed
both    file    0   "00:11:22:33:44:56" null -       0   programmed
both    file    0   "00:11:22:33:44:56" 1    -       0   programmed
both    file    0   null                7    -       100 it was not advanced
both    file    1   null                7    -       1   seat the card
both    file    2   null                7    -       2   put 6B51.cfg in this folder
both    file    3   null                7    -       3   remove the second of the two commands
both    file    6   null                7    -       6   NodeID = xx xx xx xx xx xx
both    file    8   "00:11:22:33:44:56" 7    -       8   put the card aside: its address is retired.*6B51.cfg holds the next address
both    file    9   null                7    -       9   check the disk
both    file    10  null                7    -       10  only restates the defaults
both    file    11  null                7    -       11  one of /A, /I and /U
both    file    13  null                7    -       13  NodeID of 6B51.cfg to an address without 42 or 57
both    file    14  null                7    -       14  ProductID of 6B51.cfg
both    file    15  null                7    -       15  PCI bus can be read
both    file    16  null                7    -       16  next address of the line's block
both    file    17  null                7    -       17  on a line of its own
both    file    18  null                0    -       18  a new block is needed (NodeID and LastNodeID
both    file    19  null                7    -       19  past every address the run log holds
both    file    255 "00:11:22:33:44:56" 7    -       255 closing it failed
both    file    42  null                7    -       42  stop the line until the cause is found
station file    64  null                7    -       64  give the card's slot with -S
both    file    65  null                7    -       65  mend the lines of 6B51.cfg named above
station file    66  null                7    -       66  exists and can be read
station file    69  null                7    driver  69  unbind the kernel driver
station file    70  null                7    -       70  report this fault
both    file    73  null                7    -       73  give --backup a new file name
station file    74  null                7    -       74  the card's I/O decoding
station file    77  null                7    -       77  run as root
line    file    64  null                7    -       64  the simulator's options
line    file    66  null                7    -       66  the work folder
line    file    74  null                7    -       74  free the disk
line    file    99  null                7    -       99  reprogram the card.*6B51.cfg holds the next one
both    ledger  0   "00:11:22:33:44:56" 7    -       0   programmed
both    ledger  0   null                7    -       0   programmed
both    ledger  1   null                7    -       1   seat the card
both    ledger  8   null                7    -       8   put the card aside: its address is retired.*the ledger's block line1 holds the next address
both    ledger  13  null                7    -       13  moved past the 42 or 57
both    ledger  16  null                7    -       16  the ledger's block line1 mended
both    ledger  18  null                0    -       18  add a new block (prog9346-ledger
both    ledger  19  null                7    -       19  overlaps addresses the run log shows given
both    ledger  65  null                7    noblock 65  give --block the name of one of the ledger's blocks
both    ledger  65  null                7    -       65  mend the lines of 6B51.cfg named above
both    ledger  69  null                7    -       69  the server, the connection string
station ledger  69  null                7    driver  69  unbind the kernel driver
both    ledger  255 "00:11:22:33:44:56" 7    -       255 its address is in the ledger's block line1
line    ledger  99  null                7    -       99  reprogram the card.*the ledger's block line1 holds the next one
TABLE

# What the stop must say the status means, for the rows whose meaning is the ledger's.
ledger_meaning_of() {
    case $1 in
        13) echo "next address of the ledger's block line1 contains 42 or 57" ;;
        16) echo "next address of the ledger's block line1 is a group or zero address" ;;
        18) echo "the ledger's block line1 is used up" ;;
        19) echo "the ledger's block line1 gave an address the run log holds" ;;
        65) [ "$2" = noblock ] && echo "the ledger has no block named line1" ;;
        69) [ "$2" = driver ] || echo "the ledger cannot be reached" ;;
    esac
}

row=0
while read -r which source standin next left says expected advice; do
    for script in station line; do
        [ "$which" = both ] || [ "$which" = "$script" ] || continue
        row=$((row + 1))
        folder=$scratch/run$row
        mkdir -p "$folder"
        echo "NodeID = 00 11 22 33 44 55" >"$folder/6B51.cfg"
        ledger=
        [ "$source" = ledger ] && ledger="--ledger dbname=line --block line1"
        case $script in
            station) command="sh $examples/station.sh -l run.log -N s1 ${ledger:+-- $ledger}" ;;
            line) command="sh $examples/line.sh -n 1 -w work -l run.log -N s1 ${ledger:+-- -- $ledger}" ;;
        esac
        [ "$says" = - ] && says=
        status=0
        (cd "$folder" && STANDIN_STATUS=$standin STANDIN_NEXT=$next STANDIN_LEFT=$left \
            STANDIN_SAYS=$says $command >out.txt 2>err.txt) || status=$?
        said=$(cat "$folder/out.txt" "$folder/err.txt")
        case_name="$script.sh after status $standin from the $source${says:+ ($says)} (next $next, $left left)"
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
            if [ "$script" = line ]; then
                case $source in
                    file) place="the next address is in 6B51.cfg$" ;;
                    ledger) place="the next address is in the ledger's block line1 (prog9346-ledger --ledger CONNINFO status" ;;
                esac
                tail -n 1 "$folder/out.txt" | grep -q "^1 cards programmed; $place" ||
                    fail "$case_name: the last line does not say where the next address is"
            fi
            continue
        fi
        stop=$(grep "stopped with status $expected:" "$folder/err.txt")
        [ -n "$stop" ] || fail "$case_name: does not say it stopped with status $expected"
        printf '%s\n' "$stop" | grep -q '00:11:22:33:44:55' || fail "$case_name: the stop does not name the address"
        if [ "$standin" -ne 42 ]; then
            printf '%s\n' "$stop" | grep -q 'unknown status' && fail "$case_name: an unknown status"
        fi
        meaning=
        [ "$source" = ledger ] && meaning=$(ledger_meaning_of "$standin" "$says")
        if [ -n "$meaning" ]; then
            printf '%s\n' "$stop" | grep -qF "$meaning" || fail "$case_name: the stop does not say \"$meaning\""
        elif [ "$standin" -eq 69 ]; then
            printf '%s\n' "$stop" | grep -q 'ledger' && fail "$case_name: a bound driver called the ledger's"
        fi
        grep -q "^  prog9346: the stand-in's reason for status $standin$" "$folder/err.txt" ||
            fail "$case_name: does not repeat the utility's reason"
        grep -q "what to do: .*$advice" "$folder/err.txt" || fail "$case_name: no advice with \"$advice\""
        if [ "$script" = line ] && grep -q 'waiting for it' "$folder/err.txt"; then
            fail "$case_name: the wait's notice given as a reason"
        fi
    done
done <"$scratch/table"

# The scripts' own ends: -h prints the usage on standard output and ends with 0; a bad
# option gives it on standard error, status 64.
for script in station line; do
    row=$((row + 1))
    status=0
    sh "$examples/$script.sh" -h >"$scratch/help.out" 2>"$scratch/help.err" || status=$?
    [ "$status" -eq 0 ] || fail "$script.sh -h: ended with $status"
    grep -q "^usage: .*$script.sh \[-h\]" "$scratch/help.out" || fail "$script.sh -h: no usage on standard output"
    [ -s "$scratch/help.err" ] && fail "$script.sh -h: says something on standard error"
    row=$((row + 1))
    status=0
    sh "$examples/$script.sh" -q >"$scratch/help.out" 2>"$scratch/help.err" || status=$?
    [ "$status" -eq 64 ] || fail "$script.sh -q: ended with $status, not 64"
    grep -q "^usage: " "$scratch/help.err" || fail "$script.sh -q: no usage on standard error"
done

# line.sh in a folder without 6B51.cfg (the checkout's root) makes nothing there.
row=$((row + 1))
mkdir -p "$scratch/empty"
status=0
(cd "$scratch/empty" && sh "$examples/line.sh" -n 2 >out.txt 2>err.txt) || status=$?
[ "$status" -eq 2 ] || fail "line.sh without 6B51.cfg: ended with $status, not 2"
grep -q "there is no 6B51.cfg in $scratch/empty" "$scratch/empty/err.txt" ||
    fail "line.sh without 6B51.cfg: does not say it is missing"
[ -e "$scratch/empty/line-work" ] || [ -e "$scratch/empty/line.log" ] &&
    fail "line.sh without 6B51.cfg: left its work folder or log behind"

# With no prog9346-sim on PATH, line.sh runs the build's beside it (the source tree's
# build/sim beside examples/), from any folder and by any path to it.
tree=$scratch/tree
mkdir -p "$tree/examples" "$tree/build/sim" "$tree/station"
cp "$examples/line.sh" "$examples/utility_statuses.sh" "$tree/examples/"
cp "$scratch/bin/prog9346-sim" "$tree/build/sim/prog9346-sim"
echo "NodeID = 00 11 22 33 44 55" >"$tree/station/6B51.cfg"
cp "$tree/station/6B51.cfg" "$tree/6B51.cfg"
for place in "$tree/station ../examples/line.sh" "$tree examples/line.sh" "$tree/station $tree/examples/line.sh"; do
    row=$((row + 1))
    set -- $place
    status=0
    (cd "$1" && PATH=/usr/bin:/bin STANDIN_STATUS=0 STANDIN_NEXT='"00:11:22:33:44:56"' \
        STANDIN_LEFT=null sh "$2" -n 1 -w "work$row" -l "run$row.log" -N s1 >"out$row.txt" 2>"err$row.txt") || status=$?
    [ "$status" -eq 0 ] || fail "line.sh as $2 from $1: ended with $status: $(cat "$1/err$row.txt")"
    grep -q "^1 cards programmed; the next address is in 6B51.cfg$" "$1/out$row.txt" ||
        fail "line.sh as $2 from $1: the simulator beside it did not run"
done

# line_summary.py without prog9346-report on PATH says so in one line.
python=$(command -v python3)
bare=$(dirname "$python"):/usr/bin:/bin
if [ -n "$python" ] && ! PATH=$bare command -v prog9346-report >/dev/null 2>&1; then
    row=$((row + 1))
    status=0
    PATH=$bare "$python" "$examples/line_summary.py" line.log \
        >"$scratch/summary.out" 2>"$scratch/summary.err" || status=$?
    [ "$status" -eq 127 ] || fail "line_summary.py without prog9346-report: ended with $status, not 127"
    [ "$(wc -l <"$scratch/summary.err")" -eq 1 ] && grep -q 'cannot run prog9346-report' "$scratch/summary.err" ||
        fail "line_summary.py without prog9346-report: not one line that names it: $(cat "$scratch/summary.err")"
fi

echo "$row runs of the line scripts, $failures failed"
[ "$failures" -eq 0 ]

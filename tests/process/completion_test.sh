#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The bash completion of both programs, run as bash runs it: COMP_WORDS and
# COMP_CWORD set, the program's completion function called, COMPREPLY compared. lspci
# is a stand-in on PATH that prints a fixed `lspci -Dmn` listing.
# usage: completion_test.sh SOURCE-FOLDER SCRATCH-FOLDER [PROG9346-SIM]
set -u
source=$1
scratch=$2
simulator=${3:-}
rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/files/cards"
cat >"$scratch/bin/lspci" <<'LSPCI'
#!/bin/sh
[ "$1" = "-Dmn" ] || exit 1
echo '0000:00:00.0 "0600" "2b1a" "0001" -r02 "" ""'
echo '0000:02:05.0 "0200" "7e5a" "6b51" -r01 "" ""'
echo '0000:03:00.0 "0200" "3c4d" "5e6f" -r10 "" ""'
echo '0001:00:01.0 "0c03" "7e5a" "6b51" "" ""'
LSPCI
chmod +x "$scratch/bin/lspci"
touch "$scratch/files/card1.bin" "$scratch/files/card2.bin" "$scratch/files/6B51.cfg"

# shellcheck source=/dev/null
. "$source/completion/prog9346.bash"
cd "$scratch/files" || exit 1

failures=0
# expect "WORDS" "WANTED": completes the last of WORDS (split at blanks; a trailing
# blank means an empty word) and compares the sorted replies, blank-separated.
expect() {
    local line=$1 wanted=$2 function
    read -r -a COMP_WORDS <<<"$line"
    [ "${line% }" != "$line" ] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    case ${COMP_WORDS[0]} in
        prog9346) function=_prog9346 ;;
        prog9346-sim) function=_prog9346_sim ;;
    esac
    COMPREPLY=()
    PATH=$path $function
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
    if [ "$got" != "$wanted" ]; then
        echo "FAILED: '$line': got '$got', wanted '$wanted'"
        failures=$((failures + 1))
    fi
}

path=$scratch/bin:$PATH
expect "prog9346 --re" "--read --restore"
expect "prog9346 --ver" "--verify --version"
expect "prog9346 /" "/A /I /U"
expect "prog9346 --read car" "card1.bin card2.bin cards"
expect "prog9346 --backup = car" "card1.bin card2.bin cards"
expect "prog9346 --verify cards" "cards"
expect "prog9346 --id " ""
expect "prog9346 --lo" "--lock-wait --log"
expect "prog9346 --lock-wait " ""
# Only network controllers (class 02xx) are offered as slots.
expect "prog9346 --slot " "0000:02:05.0 0000:03:00.0"
expect "prog9346 --slot 0000:02" "0000:02:05.0"
expect "prog9346 --slot = 0000:03" "0000:03:00.0"
expect "prog9346-sim --eeprom car" "card1.bin card2.bin cards"
expect "prog9346-sim --trace-p" "--trace-ports"
expect "prog9346-sim --no-" "--no-card --no-erase-write --no-pci-bios"
expect "prog9346-sim --write-fails " ""
expect "prog9346-sim --summary -" "$(printf '%s\n' --bar0 --cmd-readback --cycle-ms --did \
    --dummy-one --eeprom --help --id --irq --mechanism --never-ready --no-card \
    --no-erase-write --no-pci-bios --power-fail-after --show-chip --stuck-do --summary \
    --time --trace --trace-ports --vcd --version --vid --write-fails -- | sort | tr '\n' ' ' |
    sed 's/ $//')"
# After "--" the utility's arguments.
expect "prog9346-sim --show-chip -- /" "/A /I /U"
expect "prog9346-sim --show" "--show-chip"
expect "prog9346-sim -- --rea" "--read"
expect "prog9346-sim -- --restore car" "card1.bin card2.bin cards"
# Without lspci no slot is offered, and nothing fails.
path=/nonexistent
expect "prog9346 --slot " ""

# The tables name every option the programs' help texts name.
if [ -n "$simulator" ]; then
    for table in sim utility; do
        if [ $table = sim ]; then help=$("$simulator" --help); names=$_prog9346_sim_options
        else help=$("$simulator" -- --help); names=$_prog9346_utility_options; fi
        for option in $(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
            if ! printf '%s\n' "$names" | grep -q -- "^$option "; then
                echo "FAILED: $option of the $table's help is not in its completion table"
                failures=$((failures + 1))
            fi
        done
    done
fi

[ "$failures" -eq 0 ] || exit 1
echo "completion: every case as wanted"

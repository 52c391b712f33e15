#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The meanings of the utility's exit statuses and what to do after each, for the line
# scripts (sourced by line.sh and station.sh). $config names the configuration file;
# address_source tells whether the addresses come from it or from the ledger.

# The utility's final message for a status, or nothing when the status is not one.
utility_meaning() {
    case $1 in
        0) echo "programmed" ;;
        1) echo "No card found" ;;
        2) echo "Can not open file '$config' (missing, not writable, or locked by another run for the whole wait: see standard error)" ;;
        3) echo "Duplicated Command" ;;
        6) echo "'NodeID' command must be specified" ;;
        8) echo "EEPROM Error (the address is retired with the card: reprogram it or scrap it)" ;;
        9) echo "File operation error ($config could not be written, or was replaced during the run: nothing programmed; see standard error)" ;;
        10) echo "No setting is specified by user (nothing programmed)" ;;
        11) echo "Available Parameter (not an option)" ;;
        13) echo "NodeID contains 42 or 57" ;;
        14) echo "ProductID contains 42 or 57" ;;
        15) echo "PCI system is not found" ;;
        16) echo "NodeID is a group or zero address, not a card's address (nothing programmed)" ;;
        17) echo "NodeID line can not be advanced (nothing programmed): write it as NodeID = xx xx xx xx xx xx on a line of its own" ;;
        18) echo "NodeID is past the end of the address block (LastNodeID): the block is used up (nothing programmed)" ;;
        19) echo "NodeID is already in the run log: it was given to another card (nothing written or programmed; see standard error)" ;;
        100) echo "programmed, but the NodeID line of $config was not advanced" ;;
        255) echo "card programmed, but closing $config failed: check its NodeID line" ;;
    esac
}

# What the line does after a status, in one line: whether the card is untouched (it is
# run again once the cause is mended), put aside, or checked; nothing for a success or
# a status that is not the utility's.
utility_advice() {
    case $1 in
        1) echo "seat the card (with the power off) and check the IDs searched under (the reason above); the card is untouched: run it again" ;;
        2) echo "put $config in this folder and make it readable and writable, or, when another station holds it, run again once that station is done; the card is untouched" ;;
        3) echo "remove the second of the two commands (the line named) from $config; the card is untouched: run it again" ;;
        6) echo "give $config a line NodeID = xx xx xx xx xx xx with the next address of the block; the card is untouched: run it again" ;;
        8) echo "put the card aside: its address is retired with it (reprogram it or scrap it); $(address_holder) holds the next address for the next card" ;;
        9) echo "check the disk and the NodeID line of $config (the reason above); nothing was programmed: run the card again" ;;
        10) echo "give $config the line's settings (NodeID and the others): it only restates the defaults; the card is untouched" ;;
        11) echo "give one of /A, /I and /U, or none; the card is untouched: run it again" ;;
        13) echo "set the NodeID of $config to an address without 42 or 57 (or give /I where the driver allows it); the card is untouched" ;;
        14) echo "change the ProductID of $config to bytes without 42 or 57 (or give /I where the driver allows it); the card is untouched" ;;
        15) echo "run on a PC whose PCI bus can be read (on Linux, as root); the card is untouched" ;;
        16) echo "set the NodeID of $config to the next address of the line's block; the card is untouched" ;;
        17) echo "write the NodeID of $config as NodeID = xx xx xx xx xx xx on a line of its own; the card is untouched: run it again" ;;
        18) echo "the address block is used up: a new block is needed (NodeID and LastNodeID in $config); stop the line until it is there; the card is untouched" ;;
        19) echo "set the NodeID line of $config past every address the run log holds (standard error names the earlier run) and find out how the file was put back (an old copy, another station's copy, a program that rewrote it); the card is untouched: run it again" ;;
        100) echo "the card is programmed, but check the NodeID line of $config before the next card: it was not advanced" ;;
        255) echo "the card is programmed and its address reserved, but check the NodeID line of $config before the next card: closing it failed" ;;
    esac
}

# The lines of the utility's standard error that give a reason, each indented: its
# notices of the wait for the lock left out.
utility_reason() {
    grep -v -e ' is in use by another run; waiting for it$' -e ': waited [0-9]* s for ' "$1" 2>/dev/null |
        tr -d '\r' | sed 's/^/  /'
}

# ", N addresses left in the block" from a result record's addresses_left, or nothing
# when the file gives no block end (null) or the run wrote no result.
addresses_left_text() {
    case $1 in
        '' | null | *[!0-9]*) ;;
        1) echo ", 1 address left in the block" ;;
        *) echo ", $1 addresses left in the block" ;;
    esac
}

# Where the line's addresses come from, from the utility's arguments: with --ledger the
# ledger's block (--block NAME), else the NodeID line of $config. Sets ledger (yes or no)
# and block.
ledger=no
block=
address_source() {
    while [ $# -gt 0 ]; do
        case $1 in
            --ledger | --ledger=*) ledger=yes ;;
            --block) block=${2-} ;;
            --block=*) block=${1#--block=} ;;
        esac
        shift
    done
}

# What holds the next card's address: $config, or the ledger's block.
address_holder() {
    if [ "$ledger" = yes ]; then
        echo "the ledger's block ${block:-of --block}"
    else
        echo "$config"
    fi
}

# Where the next address is, for the end of the line's work: under --ledger with the
# command that tells the block's figures.
next_address_place() {
    if [ "$ledger" = yes ]; then
        echo "the next address is in $(address_holder) (prog9346-ledger --ledger CONNINFO status tells its figures)"
    else
        echo "the next address is in $config"
    fi
}

# Under --ledger, the meaning of a status the ledger gives (the run's standard error in
# file $2 tells a bound driver's 69 from the ledger's); nothing for the others, or
# without --ledger.
ledger_meaning() {
    [ "$ledger" = yes ] || return 0
    case $1 in
        13) echo "the next address of the ledger's block $block contains 42 or 57 (nothing programmed)" ;;
        16) echo "the next address of the ledger's block $block is a group or zero address, not a card's address (nothing programmed)" ;;
        18) echo "the ledger's block $block is used up (nothing programmed)" ;;
        19) echo "the ledger's block $block gave an address the run log holds: it was given to another card (nothing programmed; see standard error)" ;;
        65) grep -q 'the ledger has no block named' "$2" 2>/dev/null &&
                echo "the ledger has no block named $block (nothing programmed)" ;;
        69) grep -q 'kernel driver' "$2" 2>/dev/null ||
                echo "the ledger cannot be reached, holds no ledger of this version, or another station held the block for the whole wait (nothing programmed)" ;;
    esac
}

# Under --ledger, what to do after a status the ledger gives, as ledger_meaning; nothing
# for the others.
ledger_advice() {
    [ "$ledger" = yes ] || return 0
    case $1 in
        13) echo "give /I where the driver allows it, or have the block's next address moved past the 42 or 57 (prog9346-ledger); the card is untouched" ;;
        16) echo "have the ledger's block $block mended: its next address is no card's (prog9346-ledger --ledger CONNINFO status); the card is untouched" ;;
        18) echo "the ledger's block $block is used up: add a new block (prog9346-ledger --ledger CONNINFO add-block NAME FIRST LAST) and run with --block NAME; stop the line until it is there; the card is untouched" ;;
        19) echo "stop the line: the ledger's block $block overlaps addresses the run log shows given (standard error names the earlier run); start the block past them (docs/ledger.md, moving a line to the ledger); the card is untouched" ;;
        65) grep -q 'the ledger has no block named' "$2" 2>/dev/null &&
                echo "give --block the name of one of the ledger's blocks (prog9346-ledger --ledger CONNINFO status lists them); the card is untouched" ;;
        255) echo "the card is programmed and its address is in the ledger's block $block, but check $config before the next card: closing it failed (the reason above)" ;;
        69) grep -q 'kernel driver' "$2" 2>/dev/null ||
                echo "mend what the reason above names (the server, the connection string, libpq.so.5, the schema: prog9346-ledger init; or wait for the station that holds the block), then run again; the card is untouched" ;;
    esac
}

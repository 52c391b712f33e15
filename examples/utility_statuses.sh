#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The meanings of the utility's exit statuses, for the line scripts (sourced by
# line.sh and station.sh). $config names the configuration file.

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

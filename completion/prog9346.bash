# SPDX-License-Identifier: GPL-2.0-or-later
# bash completion of prog9346, prog9346-sim and prog9346-ledger. Installed once under each program's
# name in bash-completion's folder, where bash-completion loads it on the first use.
#
# The options, one line each: the option and what its value is.
#   -       no value
#   file    a file name
#   slot    a PCI slot: the network controllers that lspci -Dmn lists
#   value   a value that is not completed (numbers, IDs, times)

_prog9346_utility_options='
--help      -
--version   -
--read      file
--show      -
--verify    file
--restore   file
--backup    file
--check     -
--slot      slot
--id        value
--lock-wait value
--nodeid    value
--keep-nodeid -
--log       file
--station   value
--ledger    value
--block     value
--lease     value
--lease-size value
--json      -
--strict    -
'

# prog9346-sim's own options; the utility's come after "--".
_prog9346_sim_options='
--eeprom            file
--trace             file
--trace-ports       -
--vcd               file
--summary           -
--show-chip         -
--no-pci-bios       -
--mechanism         value
--no-card           -
--vid               value
--did               value
--bar0              value
--irq               value
--id                value
--cmd-readback      value
--stuck-do          value
--write-fails       value
--dummy-one         value
--never-ready       -
--no-erase-write    -
--cycle-ms          value
--time              value
--power-fail-after  value
--help              -
--version           -
'

# prog9346-ledger's options, and its commands.
_prog9346_ledger_options='
--ledger    value
--json      -
--lease     value
--help      -
--version   -
'
_prog9346_ledger_commands='init add-block status export-log grant reconcile release'

# The utility's own argument: /A, /I or /U.
_prog9346_utility_arguments='/A /I /U'

# The kind of value that option $2 takes in table $1, or nothing for no such option.
_prog9346_value_kind() {
    local name kind
    while read -r name kind; do
        [ "$name" = "$2" ] && { echo "$kind"; return; }
    done <<<"$1"
}

_prog9346_option_names() {
    local name kind
    while read -r name kind; do
        [ -n "$name" ] && echo "$name"
    done <<<"$1"
}

# The PCI slots of the network controllers (class 02xx), as lspci -Dmn names them.
_prog9346_slots() {
    command -v lspci >/dev/null 2>&1 || return
    lspci -Dmn 2>/dev/null | awk '$2 ~ /^"02/ { print $1 }'
}

# Fills COMPREPLY for the word $cur: the value of the option before it in table $1, or
# one of the table's options and the words $2. An option's value may follow as the next
# word or after "=", which bash makes a word of its own.
_prog9346_complete_with() {
    local table=$1 option=$prev
    if [ "$prev" = "=" ] && [ "$COMP_CWORD" -ge 2 ]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    case $(_prog9346_value_kind "$table" "$option") in
        file)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        slot)
            mapfile -t COMPREPLY < <(compgen -W "$(_prog9346_slots)" -- "$cur") ;;
        value)
            COMPREPLY=() ;;
        *)
            mapfile -t COMPREPLY < <(compgen -W "$(_prog9346_option_names "$table") $2" -- "$cur") ;;
    esac
}

# The word being completed and the one before it; "=" of --name=value is no word of
# the value.
_prog9346_words() {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=
    [ "$COMP_CWORD" -ge 1 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
    [ "$cur" = "=" ] && cur=
}

_prog9346() {
    local cur prev
    _prog9346_words
    _prog9346_complete_with "$_prog9346_utility_options" "$_prog9346_utility_arguments"
}

# Before "--" the simulator's options, after it the utility's.
_prog9346_sim() {
    local cur prev i
    _prog9346_words
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [ "${COMP_WORDS[i]}" = "--" ]; then
            _prog9346_complete_with "$_prog9346_utility_options" "$_prog9346_utility_arguments"
            return
        fi
    done
    _prog9346_complete_with "$_prog9346_sim_options" "--"
}

_prog9346_ledger() {
    local cur prev
    _prog9346_words
    _prog9346_complete_with "$_prog9346_ledger_options" "$_prog9346_ledger_commands"
}

complete -F _prog9346 prog9346
complete -F _prog9346_sim prog9346-sim
complete -F _prog9346_ledger prog9346-ledger

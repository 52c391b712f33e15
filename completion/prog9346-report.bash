# SPDX-License-Identifier: GPL-2.0-or-later
# bash completion of prog9346-report, installed under its name in bash-completion's
# folder. Its words are options and run logs (files); an option's value follows as the
# next word or after "=".

# The options, one line each: the option and what its value is ("-" none, "file" a file
# name, "value" a value that is not completed).
_prog9346_report_options='
--json      -
--html      file
--serve     value
--since     value
--until     value
--station   value
--host      value
--help      -
--version   -
'

_prog9346_report() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev= option name kind
    [ "$COMP_CWORD" -ge 1 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
    [ "$cur" = "=" ] && cur=
    option=$prev
    if [ "$prev" = "=" ] && [ "$COMP_CWORD" -ge 2 ]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    kind=
    while read -r name value_kind; do
        [ -n "$name" ] && [ "$name" = "$option" ] && kind=$value_kind
    done <<<"$_prog9346_report_options"
    case $kind in
        value) COMPREPLY=(); return ;;
        file) ;;
        *)
            if [[ $cur == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$(while read -r name value_kind; do
                    [ -n "$name" ] && echo "$name"; done <<<"$_prog9346_report_options")" -- "$cur")
                return
            fi ;;
    esac
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _prog9346_report prog9346-report

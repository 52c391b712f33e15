#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The bash completion of prog9346-report, run as bash runs it: COMP_WORDS and
# COMP_CWORD set, the completion function called, COMPREPLY compared.
# usage: report_completion_test.sh SOURCE-FOLDER SCRATCH-FOLDER
set -u
source=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
touch "$scratch/line.log" "$scratch/lane.log"
# shellcheck source=/dev/null
. "$source/completion/prog9346-report.bash"
cd "$scratch" || exit 1

failures=0
# expect "WORDS" "WANTED": completes the last of WORDS (a trailing blank: an empty word)
# and compares the sorted replies, blank-separated.
expect() {
    local line=$1 wanted=$2 got
    read -r -a COMP_WORDS <<<"$line"
    [ "${line% }" != "$line" ] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _prog9346_report
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
    if [ "$got" != "$wanted" ]; then
        echo "FAILED: '$line': got '$got', wanted '$wanted'"
        failures=$((failures + 1))
    fi
}

expect "prog9346-report --s" "--serve --since --station"
expect "prog9346-report --j" "--json"
expect "prog9346-report l" "lane.log line.log"
expect "prog9346-report --json li" "line.log"
expect "prog9346-report --html " "lane.log line.log"
expect "prog9346-report --html = la" "lane.log"
expect "prog9346-report --since " ""
expect "prog9346-report --station = " ""
expect "prog9346-report --serve 8080 --" "--help --host --html --json --serve --since --station --until --version"

[ "$failures" -eq 0 ] || exit 1
echo "prog9346-report completion: every case as wanted"

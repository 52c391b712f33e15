#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The DOS release file: PROG9346.EXE, the sample configuration as 6B51.CFG and
# README.TXT, each text with CR LF line ends, in DOS-BUILD/prog9346-dos-VERSION.zip.
# usage: dos_package.sh DOS-BUILD   (after make dos; run from the source folder)
set -eu
build=${1:?usage: dos_package.sh DOS-BUILD}
version=$(sed -n '/^project/s/.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zipfile=$build/prog9346-dos-$version.zip
stage=$build/package

[ -f "$build/PROG9346.EXE" ] || { echo "dos_package.sh: $build/PROG9346.EXE is missing; run make dos" >&2; exit 66; }
command -v zip >/dev/null 2>&1 || { echo "dos_package.sh: zip is missing (sh scripts/install-deps.sh --dos)" >&2; exit 69; }

# Text in DOS form: every line ends in CR LF, also one that had a CR already.
dos_text() {
    sed 's/\r$//; s/$/\r/' "$1"
}

rm -rf "$stage"
mkdir -p "$stage"
cp "$build/PROG9346.EXE" "$stage/PROG9346.EXE"
dos_text examples/6B51.cfg >"$stage/6B51.CFG"
sed "s/@VERSION@/$version/" dos/README.TXT | sed 's/\r$//; s/$/\r/' >"$stage/README.TXT"
rm -f "$zipfile"
# -X: no extra attributes of this system; -j: the names alone, 8.3 as DOS wants them.
(cd "$stage" && zip -q -X -j "../$(basename "$zipfile")" PROG9346.EXE 6B51.CFG README.TXT)
echo "$zipfile"

#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The DOS release file: PROG9346.EXE, the trainer P9346SIM.EXE (the same program on a
# simulated card), the sample configuration as 6B51.CFG, README.TXT and the licence as
# COPYING.TXT, each text with CR LF line ends, in DOS-BUILD/prog9346-dos-VERSION.zip.
# usage: dos_package.sh DOS-BUILD   (after make dos; run from the source folder)
set -eu
build=${1:?usage: dos_package.sh DOS-BUILD}
version=$(sed -n '/^project/s/.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zipfile=$build/prog9346-dos-$version.zip
stage=$build/package

for program in PROG9346.EXE P9346SIM.EXE; do
    [ -f "$build/$program" ] || { echo "dos_package.sh: $build/$program is missing; run make dos" >&2; exit 66; }
done
command -v zip >/dev/null 2>&1 || { echo "dos_package.sh: zip is missing (sh scripts/install-deps.sh --dos)" >&2; exit 69; }

# Text in DOS form: every line ends in CR LF, also one that had a CR already.
dos_text() {
    sed 's/\r$//; s/$/\r/' "$1"
}

rm -rf "$stage"
mkdir -p "$stage"
cp "$build/PROG9346.EXE" "$build/P9346SIM.EXE" "$stage/"
dos_text examples/6B51.cfg >"$stage/6B51.CFG"
sed "s/@VERSION@/$version/" dos/README.TXT | sed 's/\r$//; s/$/\r/' >"$stage/README.TXT"
dos_text LICENSE >"$stage/COPYING.TXT"
rm -f "$zipfile"
# -X: no extra attributes of this system; -j: the names alone, 8.3 as DOS wants them.
(cd "$stage" && zip -q -X -j "../$(basename "$zipfile")" PROG9346.EXE P9346SIM.EXE 6B51.CFG README.TXT COPYING.TXT)
echo "$zipfile"

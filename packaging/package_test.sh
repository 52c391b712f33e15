#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The Debian packages of a build folder, made with CPack and unpacked with dpkg-deb -x
# into a scratch root, as an administrator would install them: the programs there run,
# prog9346-sim programs a card from the installed sample configuration, and the
# manual pages, completions and copyright files are where Debian wants them.
# Ends with 77 (skipped) when cpack, dpkg-deb or dpkg-shlibdeps is missing.
# usage: package_test.sh CPACK BUILD-FOLDER VERSION
set -u
cpack=$1
build=$2
version=$3
scratch=$build/package-test
root=$scratch/root

skip() {
    echo "SKIPPED: $1"
    exit 77
}
fail() {
    echo "FAILED: $1"
    exit 1
}

[ -x "$cpack" ] || skip "no cpack (Debian package cmake: sh scripts/install-deps.sh)"
for tool in dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null 2>&1 ||
        skip "no $tool (Debian package dpkg-dev: sh scripts/install-deps.sh --package)"
done

rm -rf "$scratch"
mkdir -p "$root" "$scratch/line"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack could not make the packages"; }
for deb in "$scratch"/packages/*.deb; do
    echo "unpacking $(basename "$deb")"
    dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x $deb"
done

sim=$root/usr/bin/prog9346-sim
[ "$("$sim" --version)" = "prog9346-sim $version" ] || fail "prog9346-sim --version: $("$sim" --version)"
doc=$root/usr/share/doc
for file in "$root/usr/share/man/man1/prog9346-sim.1.gz" \
            "$root/usr/share/bash-completion/completions/prog9346-sim" \
            "$doc/prog9346-sim/copyright" "$doc/prog9346-sim/changelog.gz" \
            "$doc/prog9346/README.md" "$doc/prog9346/examples/6B51.cfg"; do
    [ -f "$file" ] || fail "missing: ${file#"$root"}"
done
page=$(gzip -dc "$root/usr/share/man/man1/prog9346-sim.1.gz")
printf '%s\n' "$page" | grep -q "\"prog9346 $version\"" ||
    fail "the manual page does not carry version $version"
printf '%s\n' "$page" | grep -q '^\.I /usr/share/doc/prog9346$' ||
    fail "the manual page does not name /usr/share/doc/prog9346"

# A card programmed as on the line: the sample file from the package, a blank chip.
cp "$doc/prog9346/examples/6B51.cfg" "$scratch/line/6B51.cfg"
(cd "$scratch/line" && "$sim" --eeprom card1.bin >run.out 2>run.err)
status=$?
[ "$status" -eq 0 ] || { cat "$scratch/line/run.out" "$scratch/line/run.err"; fail "the demo run ended with status $status"; }
grep -q 'Programming 9346 is successful!!!' "$scratch/line/run.out" || fail "no success line"
grep -q '^NodeID = 00 11 22 33 44 56' "$scratch/line/6B51.cfg" || fail "6B51.cfg was not advanced"

# prog9346 where it was built: its version, its page, and libpci among its dependencies.
for deb in "$scratch"/packages/prog9346_*.deb; do
    [ -f "$deb" ] || continue
    [ "$("$root/usr/sbin/prog9346" --version)" = "prog9346 $version" ] ||
        fail "prog9346 --version: $("$root/usr/sbin/prog9346" --version)"
    [ -f "$root/usr/share/man/man8/prog9346.8.gz" ] || fail "missing: /usr/share/man/man8/prog9346.8.gz"
    [ -f "$doc/prog9346/copyright" ] || fail "missing: /usr/share/doc/prog9346/copyright"
    dpkg-deb -f "$deb" Depends | grep -q 'libpci' || fail "prog9346 does not depend on libpci"
done
echo "the packages install and run"

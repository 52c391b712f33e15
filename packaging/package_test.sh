#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The Debian packages of a build folder, made with CPack and unpacked with dpkg-deb -x
# into a scratch root, as an administrator would install them: each package holds its
# own files and no other, the programs there run and carry Debian's hardening,
# prog9346-sim programs a card from the installed sample configuration, and the
# manual pages, completions and copyright files are where Debian wants them.
# Ends with 77 (skipped) when cpack, dpkg-deb, dpkg-shlibdeps or readelf is missing.
# With --dos-zip: the DOS release file instead, made by dos/dos_package.sh from DOS
# programs built in a scratch folder: its files, 8.3 names, texts in CR LF, the
# programs as built and the README naming every file; skipped when g++ cannot build
# 16-bit code or zip is missing.
# usage: package_test.sh CPACK BUILD-FOLDER VERSION
#        package_test.sh --dos-zip SOURCE-FOLDER BUILD-FOLDER VERSION
set -u

skip() {
    echo "SKIPPED: $1"
    exit 77
}
fail() {
    echo "FAILED: $1"
    exit 1
}

# The DOS zip's files; the texts among them are in DOS form.
DOS_FILES="PROG9346.EXE P9346SIM.EXE 6B51.CFG README.TXT COPYING.TXT"
DOS_TEXTS="6B51.CFG README.TXT COPYING.TXT"

dos_zip_test() {
    source=$1
    scratch=$2/dos-zip-test
    version=$3
    for tool in zip unzip; do
        command -v "$tool" >/dev/null 2>&1 ||
            skip "no $tool (Debian package $tool: sh scripts/install-deps.sh --dos)"
    done
    mkdir -p "$scratch"
    printf '#include <cstdint>\nuint32_t probe(uint64_t v) { return uint32_t(v); }\n' >"$scratch/probe.cpp"
    g++ -std=c++20 -m16 -ffreestanding -c "$scratch/probe.cpp" -o "$scratch/probe.o" 2>/dev/null ||
        skip "g++ cannot build 16-bit code (Debian package g++-multilib: sh scripts/install-deps.sh --dos)"
    dos=$scratch/dos
    (cd "$source" && make -s -f dos/dos.mk DOS_BUILD="$dos" "$dos/PROG9346.EXE" "$dos/P9346SIM.EXE" &&
        sh dos/dos_package.sh "$dos") >"$scratch/build.log" 2>&1 ||
        { cat "$scratch/build.log"; fail "the DOS zip could not be made"; }
    zipfile=$dos/prog9346-dos-$version.zip
    [ -f "$zipfile" ] || fail "no $(basename "$zipfile")"
    names=$(unzip -Z1 "$zipfile" | tr '\n' ' ')
    [ "$names" = "$DOS_FILES " ] || fail "the zip holds $names, not $DOS_FILES"
    rm -rf "$scratch/unzipped"
    mkdir "$scratch/unzipped"
    unzip -q "$zipfile" -d "$scratch/unzipped" || fail "unzip $zipfile"
    for name in $DOS_FILES; do
        case $name in
            ????????.??? | ???????.??? | ??????.??? | ?????.??? | ????.??? | ???.??? | ??.??? | ?.???) ;;
            *) fail "$name is not an 8.3 name" ;;
        esac
    done
    for name in PROG9346.EXE P9346SIM.EXE; do
        cmp -s "$dos/$name" "$scratch/unzipped/$name" || fail "$name is not the program built"
    done
    for name in $DOS_TEXTS; do
        file=$scratch/unzipped/$name
        [ -s "$file" ] || fail "$name is empty"
        # A line end without its CR, or a last line without its end.
        if grep -q "$(printf '[^\r]$')" "$file" ||
            [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" != '\r\n' ]; then
            fail "$name is not in CR LF form"
        fi
    done
    tr -d '\r' <"$scratch/unzipped/COPYING.TXT" | cmp -s - "$source/LICENSE" ||
        fail "COPYING.TXT is not the licence"
    readme=$(tr -d '\r' <"$scratch/unzipped/README.TXT")
    printf '%s\n' "$readme" | grep -q "^PROG9346 $version " || fail "README.TXT does not carry version $version"
    for name in PROG9346.EXE P9346SIM.EXE 6B51.CFG COPYING.TXT; do
        printf '%s\n' "$readme" | grep -q "$name" || fail "README.TXT does not name $name"
    done
    printf '%s\n' "$readme" | grep -q 'retired' ||
        fail "README.TXT does not say that a failed card's address is retired with it"
    echo "the DOS zip holds its files"
    exit 0
}
[ "${1:-}" = --dos-zip ] && dos_zip_test "$2" "$3" "$4"

cpack=$1
build=$2
version=$3
scratch=$build/package-test
root=$scratch/root

[ -x "$cpack" ] || skip "no cpack (Debian package cmake: sh scripts/install-deps.sh)"
for tool in dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null 2>&1 ||
        skip "no $tool (Debian package dpkg-dev: sh scripts/install-deps.sh --package)"
done
command -v readelf >/dev/null 2>&1 || skip "no readelf (Debian package binutils)"

# The files of each package: PACKAGE, a path or a shell pattern, and whether at least one
# file must match it. A package may hold no file that none of its own lines match. The
# line's tools are in prog9346 where they were built. prog9346-doc keeps the documents
# in /usr/share/doc/prog9346, where the manual pages name them.
contents() {
    cat <<'TABLE'
prog9346      /usr/sbin/prog9346                                   required
prog9346      /usr/share/man/man8/prog9346.8.gz                    required
prog9346      /usr/share/bash-completion/completions/prog9346      required
prog9346      /usr/share/doc/prog9346/copyright                    required
prog9346      /usr/share/doc/prog9346/changelog.gz                 required
prog9346      /usr/bin/prog9346-report                             optional
prog9346      /usr/bin/prog9346-ledger                             optional
prog9346      /usr/share/man/man[18]/prog9346-*.gz                 optional
prog9346      /usr/share/bash-completion/completions/prog9346-*    optional
prog9346-sim  /usr/bin/prog9346-sim                                required
prog9346-sim  /usr/share/man/man1/prog9346-sim.1.gz                required
prog9346-sim  /usr/share/bash-completion/completions/prog9346-sim  required
prog9346-sim  /usr/share/doc/prog9346-sim/copyright                required
prog9346-sim  /usr/share/doc/prog9346-sim/changelog.gz             required
prog9346-doc  /usr/share/doc/prog9346-doc/copyright                required
prog9346-doc  /usr/share/doc/prog9346-doc/changelog.gz             required
prog9346-doc  /usr/share/doc/prog9346/README.md                    required
prog9346-doc  /usr/share/doc/prog9346/LICENSE                      required
prog9346-doc  /usr/share/doc/prog9346/docs/*.md                    required
prog9346-doc  /usr/share/doc/prog9346/examples/6B51.cfg            required
prog9346-doc  /usr/share/doc/prog9346/examples/station.sh          required
prog9346-doc  /usr/share/doc/prog9346/examples/utility_statuses.sh required
prog9346-doc  /usr/share/doc/prog9346/examples/line.sh             required
prog9346-doc  /usr/share/doc/prog9346/examples/line_summary.py     required
TABLE
}

rm -rf "$scratch"
mkdir -p "$root" "$scratch/line"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack could not make the packages"; }
for deb in "$scratch"/packages/*.deb; do
    echo "unpacking $(basename "$deb")"
    dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x $deb"
done

# Each package's files against its lines of the table.
for deb in "$scratch"/packages/*.deb; do
    package=$(dpkg-deb -f "$deb" Package)
    files=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's/^\.//' | grep -v '/$')
    lines=$(contents | awk -v p="$package" '$1 == p')
    [ -n "$lines" ] || fail "a package the table does not know: $package"
    for file in $files; do
        known=no
        for pattern in $(printf '%s\n' "$lines" | awk '{ print $2 }'); do
            # shellcheck disable=SC2254 # the table's entries are patterns
            case $file in $pattern) known=yes; break ;; esac
        done
        [ "$known" = yes ] || fail "$package holds $file, which is not one of its files"
    done
    for pattern in $(printf '%s\n' "$lines" | awk '$3 == "required" { print $2 }'); do
        found=no
        for file in $files; do
            # shellcheck disable=SC2254
            case $file in $pattern) found=yes; break ;; esac
        done
        [ "$found" = yes ] || fail "$package lacks $pattern"
    done
done
[ -f "$scratch"/packages/prog9346-doc_*_all.deb ] || fail "no prog9346-doc package for all architectures"
for deb in "$scratch"/packages/prog9346_*.deb "$scratch"/packages/prog9346-sim_*.deb; do
    [ -f "$deb" ] || continue
    dpkg-deb -f "$deb" Recommends | grep -q 'bash-completion' ||
        fail "$(basename "$deb") does not recommend bash-completion"
    dpkg-deb -f "$deb" Recommends | grep -q 'prog9346-doc' ||
        fail "$(basename "$deb") does not recommend prog9346-doc"
    # libpq is loaded only for --ledger, out of dpkg-shlibdeps' sight: recommended where
    # the ledger is built (prog9346-ledger is in the package), and no program links it.
    if [ -f "$root/usr/bin/prog9346-ledger" ]; then
        dpkg-deb -f "$deb" Recommends | grep -q 'libpq5' ||
            fail "$(basename "$deb") does not recommend libpq5"
    fi
    dpkg-deb -f "$deb" Depends | grep -q 'libpq' && fail "$(basename "$deb") depends on libpq"
done
for program in "$root"/usr/sbin/* "$root"/usr/bin/*; do
    readelf -d "$program" 2>/dev/null | grep -q 'NEEDED.*libpq' && fail "${program#"$root"} links libpq"
done

# Debian's hardening in every program linked dynamically (as the packages of `make
# package` are): relocations read-only and bound at start-up, fortified functions.
for program in "$root"/usr/sbin/* "$root"/usr/bin/*; do
    readelf -d "$program" 2>/dev/null | grep -q NEEDED || continue
    name=${program#"$root"}
    readelf -l "$program" | grep -q GNU_RELRO || fail "$name: no read-only relocations (-z relro)"
    readelf -d "$program" | grep -Eq 'BIND_NOW|FLAGS.*NOW' || fail "$name: not bound at start-up (-z now)"
    readelf -W --dyn-syms "$program" | grep -q '__[a-z_]*_chk' ||
        fail "$name: no fortified function (-D_FORTIFY_SOURCE=2)"
done

# station.sh and line.sh run the prog9346 and prog9346-sim of the packages' prefix.
grep -q '^installed=/usr/sbin/prog9346$' "$root/usr/share/doc/prog9346/examples/station.sh" ||
    fail "station.sh does not name the installed /usr/sbin/prog9346"
grep -q '^installed=/usr/bin/prog9346-sim$' "$root/usr/share/doc/prog9346/examples/line.sh" ||
    fail "line.sh does not name the installed /usr/bin/prog9346-sim"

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

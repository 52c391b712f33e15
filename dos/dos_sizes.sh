#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The sizes of the DOS programs of a build folder, from their files and the linker's
# maps (the symbols dos/dos.ld defines), as a table: the file, the code segment, the
# data the file carries, .bss, the stack, the part of the 64 KB data segment in use and
# the memory the program takes while it runs (its PSP, the image, .bss and the stack).
# usage: dos_sizes.sh DOS-BUILD [PROGRAM.EXE...]   (default PROG9346.EXE P9346SIM.EXE)
set -eu
build=${1:?usage: dos_sizes.sh DOS-BUILD [PROGRAM.EXE...]}
shift
[ $# -gt 0 ] || set -- PROG9346.EXE P9346SIM.EXE
pspSize=256

# The value of a symbol that the map shows as "0xVALUE  NAME = ...", in decimal.
symbol() {
    value=$(awk -v name="$2" '$2 == name && $3 == "=" { print $1; exit }' "$1")
    [ -n "$value" ] || { echo "dos_sizes.sh: $2 is not in $1" >&2; exit 66; }
    printf '%d' "$value"
}

printf '%-14s %8s %8s %8s %8s %8s %12s %8s\n' program file code data .bss stack "data segment" memory
for program in "$@"; do
    map=$build/$program.map
    [ -f "$build/$program" ] && [ -f "$map" ] ||
        { echo "dos_sizes.sh: $build/$program or its map is missing; run make dos" >&2; exit 66; }
    file=$(wc -c <"$build/$program")
    code=$(symbol "$map" __code_size)
    data=$(symbol "$map" __data_size)
    bss=$(symbol "$map" __bss_size)
    stack=$(symbol "$map" __stack_size)
    top=$(symbol "$map" __stack_top)
    extra=$(symbol "$map" __extra_paragraphs)
    header=$(od -An -tu2 -j8 -N2 "$build/$program" | tr -d ' ')
    memory=$((pspSize + file - header * 16 + extra * 16))
    printf '%-14s %8d %8d %8d %8d %8d %6d/65536 %8d\n' "$program" "$file" "$code" "$data" "$bss" \
        "$stack" "$top" "$memory"
done

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The DOS build under DOSBox.

Builds the DOS programs with dos/dos.mk, then runs them in one DOSBox session:
  - LAYERCHK.EXE: the DOS layer's own checks (start-up, division helpers, int 21h file
    and console calls, BIOS calls);
  - PROG9346.EXE with the sample 6B51.CFG: DOSBox has no PCI BIOS, so the utility prints
    " PCI system is not found !!! ", ends with status 15 and leaves the file as it was;
  - P9346SIM.EXE, the same core on the simulated card, over a table of cases. Each case
    also runs in prog9346-sim on Linux with the same configuration file, chip file,
    arguments and console input; console bytes (CR LF as LF), exit status, the
    rewritten 6B51.cfg and the chip file must be the same.

Exits 77 (skipped) when dosbox or g++'s 16-bit mode is missing.
"""
import argparse
import os
import shutil
import subprocess
import sys

SKIP = 77
NOT_FOUND = b" PCI system is not found !!! \r\n"


# (folder, utility arguments, 6B51.cfg (None: no file), console input, chip file
# (None: none, an erased chip is created))
def cases(sample):
    lf = b"NodeID = 00 11 22 33 44 55\nMedium = 10BASET\n"
    return [
        ("SAMPLE", [], sample, b"", None),
        ("CRLF", ["/i"], b"; DOS editor\r\nNodeID = 00 11 22 33 42 FF\r\nLEDS1_0 = LINKRXTX\r\n\x1a", b"", None),
        ("REFUSE42", [], b"NodeID = 00 11 22 33 42 55\n", b"", None),
        ("TYPEDIDS", ["/U"], lf, b"7e5a\r\n6B51\r\n", None),
        ("OTHERIDS", ["/u"], lf, b"1234\r\n5678\r\n", None),
        ("AUTOLOAD", ["/Auto"], None, b"", bytes(range(128))),
        ("OPTIONS", ["/x"], lf, b"", None),
        ("DUPLICAT", [], lf + b"Medium = AUTO\n", b"", None),
        ("DEFAULT", [], b"NodeID = 00 00 54 52 00 98\n", b"", None),
        ("NOFILE", [], None, b"", None),
        ("LASTNODE", [], b"NodeID = 00 11 22 33 4F FE\r\nLastNodeID = 00 11 22 33 4F FF\r\n", b"", None),
        ("PASTEND", [], b"LastNodeID = 00 11 22 33 4F FF\r\nNodeID = 00 11 22 33 50 00\r\n", b"", None),
    ]


def errorlevel_batch():
    """ST.BAT: writes the errorlevel (0-255) to ST.TXT. IF ERRORLEVEL N is true for N and
    more, so the ladder goes down from 255; each target writes its number."""
    lines = ["@echo off"]
    lines += [f"if errorlevel {n} goto e{n}" for n in range(255, 0, -1)]
    lines += ["echo 0 > ST.TXT", "goto end"]
    for n in range(255, 0, -1):
        lines += [f":e{n}", f"echo {n} > ST.TXT", "goto end"]
    lines.append(":end")
    return "\r\n".join(lines) + "\r\n"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def find_case_insensitive(folder, name):
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


def toolchain_missing(work):
    if shutil.which("dosbox") is None:
        return "dosbox is not installed (Debian package dosbox: sh scripts/install-deps.sh --dos)"
    probe = os.path.join(work, "probe.cpp")
    write(probe, b"#include <cstdint>\n#include <new>\nuint32_t probe(uint64_t v) { return uint32_t(v); }\n")
    result = subprocess.run(["g++", "-std=c++20", "-m16", "-ffreestanding", "-c", probe,
                             "-o", os.path.join(work, "probe.o")], capture_output=True)
    if result.returncode != 0:
        return ("g++ cannot build 16-bit code "
                "(Debian package g++-multilib: sh scripts/install-deps.sh --dos)")
    return None


def run_dosbox(folder, batch):
    write(os.path.join(folder, "RUN.BAT"), batch.replace("\n", "\r\n").encode())
    conf = os.path.join(folder, "dosbox.conf")
    write(conf, (f"[cpu]\ncore=auto\ncycles=max\n[autoexec]\nmount c \"{folder}\"\nc:\n"
                 "call RUN.BAT\nexit\n").encode())
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=folder)
    subprocess.run(["dosbox", "-conf", conf, "-noconsole", "-exit"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=False)


def dos_status(folder):
    text = read(os.path.join(folder, "ST.TXT"))
    return int(text.decode().strip()) if text else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--dos-build", required=True)
    parser.add_argument("--sim", required=True, help="prog9346-sim on this machine")
    args = parser.parse_args()

    work = os.path.abspath(os.path.join(args.dos_build, "dosbox-test"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    reason = toolchain_missing(work)
    if reason is not None:
        print(f"SKIPPED: {reason}")
        return SKIP

    build = subprocess.run(["make", "-s", "-f", "dos/dos.mk", f"DOS_BUILD={os.path.abspath(args.dos_build)}",
                            "dos-all"], cwd=args.source)
    if build.returncode != 0:
        print("FAIL: the DOS build failed")
        return 1

    sample = read(os.path.join(args.source, "examples", "6B51.cfg"))
    table = cases(sample)
    dos = os.path.join(work, "dos")
    os.makedirs(dos)
    for exe in ("PROG9346.EXE", "P9346SIM.EXE", "LAYERCHK.EXE"):
        shutil.copy(os.path.join(args.dos_build, exe), dos)

    batch = ["@echo off"]
    write(os.path.join(dos, "ST.BAT"), errorlevel_batch().encode())
    os.makedirs(os.path.join(dos, "LAYER"))
    write(os.path.join(dos, "LAYER", "DATA.TXT"), b"0123456789")
    batch += ["cd \\LAYER", "..\\LAYERCHK.EXE /one   two > OUT.TXT", "call \\ST.BAT", "cd \\"]
    os.makedirs(os.path.join(dos, "REAL"))
    write(os.path.join(dos, "REAL", "6B51.CFG"), sample)
    batch += ["cd \\REAL", "..\\PROG9346.EXE > OUT.TXT", "call \\ST.BAT", "cd \\"]
    for folder, utility_args, config, console_in, chip in table:
        path = os.path.join(dos, folder)
        os.makedirs(path)
        if config is not None:
            write(os.path.join(path, "6B51.CFG"), config)
        if chip is not None:
            write(os.path.join(path, "EEPROM.BIN"), chip)
        write(os.path.join(path, "IN.TXT"), console_in)
        batch += [f"cd \\{folder}", f"..\\P9346SIM.EXE {' '.join(utility_args)} < IN.TXT > OUT.TXT",
                  "call \\ST.BAT", "cd \\"]
    run_dosbox(dos, "\n".join(batch) + "\n")

    failures = []

    def expect(name, condition, detail=""):
        if not condition:
            failures.append(f"{name}: {detail}")

    layer = os.path.join(dos, "LAYER")
    layer_out = read(os.path.join(layer, "OUT.TXT")) or b""
    expect("LAYERCHK", layer_out.startswith(b"line\r\nend\r\n") and b"FAIL" not in layer_out
           and dos_status(layer) == 0, layer_out.decode(errors="replace"))
    expect("LAYERCHK DATA.TXT", read(os.path.join(layer, "DATA.TXT")) == b"01AB456789")
    expect("LAYERCHK SAVED.BIN", read(os.path.join(layer, "SAVED.BIN")) == b"new")
    expect("LAYERCHK leaves no temporary file",
           sorted(os.listdir(layer)) == ["DATA.TXT", "OUT.TXT", "SAVED.BIN", "ST.TXT"],
           repr(sorted(os.listdir(layer))))

    real = os.path.join(dos, "REAL")
    expect("PROG9346 output", read(os.path.join(real, "OUT.TXT")) == NOT_FOUND,
           repr(read(os.path.join(real, "OUT.TXT"))))
    expect("PROG9346 status", dos_status(real) == 15, repr(dos_status(real)))
    expect("PROG9346 6B51.CFG unchanged", read(os.path.join(real, "6B51.CFG")) == sample)

    for folder, utility_args, config, console_in, chip in table:
        linux = os.path.join(work, "linux", folder)
        os.makedirs(linux)
        if config is not None:
            write(os.path.join(linux, "6B51.cfg"), config)
        if chip is not None:
            write(os.path.join(linux, "eeprom.bin"), chip)
        result = subprocess.run([args.sim, "--eeprom", "eeprom.bin", "--"] + utility_args,
                                cwd=linux, input=console_in, capture_output=True, timeout=60)
        path = os.path.join(dos, folder)
        out = read(os.path.join(path, "OUT.TXT"))
        expect(f"{folder} ran", out, "no console output from P9346SIM.EXE")
        if not out:
            continue
        expect(f"{folder} console", out.replace(b"\r\n", b"\n") == result.stdout,
               f"\n  DOS:   {out!r}\n  Linux: {result.stdout!r}")
        expect(f"{folder} status", dos_status(path) == result.returncode,
               f"DOS {dos_status(path)}, Linux {result.returncode}")
        dos_cfg = find_case_insensitive(path, "6B51.cfg")
        dos_cfg_bytes = read(dos_cfg) if dos_cfg else None
        expect(f"{folder} 6B51.cfg", dos_cfg_bytes == read(os.path.join(linux, "6B51.cfg")),
               "the files differ")
        dos_chip = find_case_insensitive(path, "EEPROM.BIN")
        expect(f"{folder} chip", dos_chip is not None and
               read(dos_chip) == read(os.path.join(linux, "eeprom.bin")), "the chip files differ")
        print(f"{folder:10} status {result.returncode:3}  {' '.join(utility_args)}")

    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print(f"DOS build: layer checks, PROG9346.EXE and {len(table)} P9346SIM.EXE cases agree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Records many runs of prog9346-sim (and of prog9346, every fifth case, on this PC: the
runs that need no card end the same on any PC) as JSON lines: the status, standard output,
standard error and every file left in the run's folder, with the run log's changing fields
(time, run id, duration, host, path) left out. Two recordings of two builds are compared
with compare_runs.py: a change that should keep every byte must give "0 differ".
The same seed gives the same cases.

usage: record_runs.py PROG9346-SIM PROG9346 COUNT SEED OUT.jsonl"""
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

SIM, LINUX, COUNT, SEED, OUT = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]

def hexb(r): return "%02X" % r.choice([0x00, 0x11, 0x22, 0x42, 0x57, 0xFF, 0xFE, 0x41, 0x56, r.randrange(256)])
def bytes_(r, n, sep=" "): return sep.join(hexb(r) for _ in range(n))

KEYS = ["NodeID", "Medium", "BootROM", "PWRDN", "EARLY", "LEDS1_0", "FUDUP", "FCE", "ProductID",
        "PauseType", "PauseID", "VID", "DID", "ASID", "SVID", "SID", "LastNodeID"]
WORDS = {"Medium": ["AUTO", "10BASET", "10BASE2", "10BASE5", "bogus"],
         "BootROM": ["DISABLE", "8K", "16K", "32K", "64K"], "PWRDN": ["USED", "NOTUSED", "x"],
         "EARLY": ["USED", "NOTUSED"], "LEDS1_0": ["COLRXTX", "LINKRXTX", "COLCRSMCSB", "LINKCRSMCSB"],
         "FUDUP": ["USED", "NOTUSED"], "FCE": ["USED", "NOTUSED"]}
COUNTS = {"NodeID": 6, "ProductID": 8, "PauseType": 2, "PauseID": 6, "VID": 2, "DID": 2,
          "ASID": 2, "SVID": 2, "SID": 2, "LastNodeID": 6}

def line(r):
    k = r.choice(KEYS + ["NodeID"] * 4)
    form = r.random()
    name = k
    if form < 0.1: name = k.upper()
    elif form < 0.15: name = k[:max(1, r.randrange(len(k)))]
    elif form < 0.18: name = k + "2"
    if k in WORDS: value = r.choice(WORDS[k])
    else:
        n = COUNTS[k] + (r.choice([0, 0, 0, 0, -1, 1]))
        value = bytes_(r, max(0, n), r.choice([" ", " ", "\t"]))
        if r.random() < 0.05: value = value.lower()
    text = "%s%s=%s%s" % (name, r.choice([" ", "", "\t"]), r.choice([" ", ""]), value)
    if r.random() < 0.1: text += " ; comment"
    if r.random() < 0.05: text = "; " + text
    if r.random() < 0.03: text = "[section]\n" + text
    return text

def config(r):
    lines = []
    if r.random() < 0.8:
        lines.append("NodeID = 00 11 22 %s" % bytes_(r, 3))
    lines += [line(r) for _ in range(r.randrange(0, 8))]
    r.shuffle(lines)
    if r.random() < 0.1: lines.append("LastNodeID = 00 11 22 %s" % bytes_(r, 3))
    end = "\r\n" if r.random() < 0.2 else "\n"
    text = end.join(lines) + (end if r.random() < 0.9 else "")
    return text.encode()

SIM_OPTS = [[], [], [], ["--trace", "t.txt"], ["--vcd", "w.vcd"], ["--summary"], ["--show-chip"],
            ["--trace", "t.txt", "--trace-ports"], ["--no-card"], ["--no-pci-bios"], ["--mechanism", "2"],
            ["--bar0", "F0000000"], ["--stuck-do", "1"], ["--write-fails", "5"], ["--dummy-one", "40"],
            ["--dummy-one", "3"], ["--never-ready"], ["--no-erase-write"], ["--cmd-readback", "00"],
            ["--id", "1234"], ["--vid", "1234"], ["--power-fail-after", "400"],
            ["--power-fail-after", "3000"], ["--eeprom", "c1.bin"], ["--bogus"]]
UTIL = [[], [], [], [], ["/I"], ["/A"], ["/U"], ["/x"], ["/i", "/a"], ["--check"], ["--check", "/I"],
        ["--read", "r.bin"], ["--show"], ["--verify", "r.bin"], ["--restore", "r.bin"],
        ["--backup", "b.bin"], ["--id", "7E5A:6B51"], ["--id", "1234:5678"], ["--slot", "00:0a.0"],
        ["--help"], ["--version"], ["--bogus"], ["--read="], ["/I", "--check"], ["--lock-wait", "0"], ["--log", "l.jsonl"],
        ["--log", "l.jsonl", "--station", "s1", "/I"], ["--nodeid", "00:11:22:33:44:66"], ["--keep-nodeid"],
        ["--json", "--check"], ["--json", "--show"], ["--json", "--read", "j.bin"], ["--json", "--version"]]

def files_of(d):
    out = {}
    for name in sorted(os.listdir(d)):
        p = os.path.join(d, name)
        if os.path.isfile(p):
            data = open(p, "rb").read()
            if name.endswith(".jsonl.index"):
                # The run log's index holds the log's device, inode and bytes (times, run
                # ids): only its size is the same from one recording to the next.
                out[name] = "run log index, %d bytes" % len(data)
                continue
            if name.endswith(".jsonl"):
                recs = []
                for l in data.decode().splitlines():
                    x = json.loads(l)
                    for k in ("time", "run", "duration_ms", "host", "station"): x.pop(k, None)
                    if isinstance(x.get("config"), dict): x["config"].pop("path", None)
                    recs.append(x)
                out[name] = recs
                continue
            out[name] = data.decode("latin-1") if len(data) < 4096 else hashlib.sha256(data).hexdigest()
    return out

def run(cmd, d, stdin):
    p = subprocess.run(cmd, cwd=d, input=stdin, capture_output=True, timeout=60)
    norm = lambda b: b.decode("latin-1").replace(d, "<dir>")
    return {"status": p.returncode, "stdout": norm(p.stdout), "stderr": norm(p.stderr), "files": files_of(d)}

r = random.Random(SEED)
with open(OUT, "w") as out:
    for n in range(COUNT):
        d = tempfile.mkdtemp(prefix="rec")
        cfg = config(r)
        if r.random() > 0.03: open(os.path.join(d, "6B51.cfg"), "wb").write(cfg)
        if r.random() < 0.3:
            open(os.path.join(d, "r.bin"), "wb").write(bytes(r.randrange(256) for _ in range(128)))
        if r.random() < 0.2:
            open(os.path.join(d, "eeprom.bin"), "wb").write(bytes(r.randrange(256) for _ in range(128)))
        sim = r.choice(SIM_OPTS) + (r.choice(SIM_OPTS) if r.random() < 0.3 else [])
        util = r.choice(UTIL)
        stdin = b"1234\n5678\n" if r.random() < 0.5 else b"7e5a\n6b51\n"
        rec = {"case": n, "sim": sim, "util": util}
        rec["simrun"] = run([SIM] + sim + (["--"] + util if util else []), d, stdin)
        if os.path.exists(LINUX) and n % 5 == 0:
            # prog9346 on this machine: no card; runs that need none end the same on any PC.
            shutil.rmtree(d); d = tempfile.mkdtemp(prefix="rec")
            open(os.path.join(d, "6B51.cfg"), "wb").write(cfg)
            rec["linuxrun"] = run([LINUX] + util, d, stdin)
        shutil.rmtree(d)
        out.write(json.dumps(rec, sort_keys=True) + "\n")

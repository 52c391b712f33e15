#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# prog9346-report on a big line: a generated log of 1,000,000 runs (two records each,
# four stations, failed cards, bench runs and a few addresses given twice), summed up
# with --json; its wall time and peak memory, its figures against a straightforward
# reference count of the same log, the served page's answers after the first read, and
# the server's peak memory with 20 viewers refreshing while the log grows.
#
#   report_log.sh BUILD
#
# Prints tab-separated rows: measure, result, target.
set -eu
build=${1:?usage: report_log.sh BUILD}
top=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$top/$build ;; esac
report=$build/report/prog9346-report
tool=$build/benchmarks/prog9346-report-bench
runs=1000000
target_seconds=5
target_mb=200
target_answer_ms=1000

if [ ! -x "$report" ]; then
  printf 'report: %s runs summed up\tnot built\t\n' "$runs"
  exit 0
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/prog9346-report-bench-XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
log=$scratch/line.log
"$tool" generate "$runs" "$log"
cat "$log" >/dev/null  # in the page cache, as a log the stations just wrote

# Exit 1: the log holds addresses given twice, on purpose.
/usr/bin/time -f '%e %M' -o "$scratch/time.txt" "$report" --json "$log" >"$scratch/figures.json" || true
read -r seconds peak_kb < <(tail -n 1 "$scratch/time.txt")
mb=$((peak_kb / 1024))
verdict() { if awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; then echo ok; else echo MISSED; fi; }
size_mb=$(( $(stat -c %s "$log") / 1048576 ))
printf 'report: %s runs (%s MB) summed up\t%s s\tat most %s s %s\n' "$runs" "$size_mb" "$seconds" \
  "$target_seconds" "$(verdict "$seconds" "$target_seconds")"
printf 'report: peak memory\t%s MB\tat most %s MB %s\n' "$mb" "$target_mb" "$(verdict "$mb" "$target_mb")"
same=$("$tool" check "$log" "$scratch/figures.json" || true)
printf 'report: figures against a reference count\t%s\tequal %s\n' "$same" \
  "$([ "$same" = equal ] && echo ok || echo MISSED)"

# The server reads the log before it listens; then every answer comes from the figures
# it holds, also while it reads the log again every few seconds.
start=$(date +%s.%N)
"$report" --serve 127.0.0.1:0 "$log" 2>"$scratch/serve.txt" &
server=$!
port=
for _ in $(seq 600); do
  port=$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$scratch/serve.txt")
  [ -n "$port" ] && break
  sleep 0.1
done
first_read=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
printf 'report: served log, first read\t%s s\t\n' "$first_read"
slowest=$(python3 - "$port" <<'PYTHON'
import sys, time, urllib.request
base = f"http://127.0.0.1:{sys.argv[1]}"
slowest = 0.0
end = time.monotonic() + 8  # several re-reads of the log by the server
while time.monotonic() < end:
    for path in ("/", "/figures.json"):
        began = time.monotonic()
        with urllib.request.urlopen(base + path, timeout=10) as answer:
            answer.read()
        slowest = max(slowest, time.monotonic() - began)
    time.sleep(0.2)
print(f"{slowest * 1000:.0f}")
PYTHON
)
printf 'report: served page, slowest answer after the first read\t%s ms\tat most %s ms %s\n' "$slowest" \
  "$target_answer_ms" "$(verdict "$slowest" "$target_answer_ms")"

# 20 viewers, each fetching the page every 3 seconds as the served page does, while the
# stations append cards to the log; the server's peak memory (VmHWM) at the end. First
# 100,000 runs interrupted (a reservation, no result) are appended, for long lists.
viewers=20
target_served_mb=200
served_peak=$(python3 - "$port" "$server" "$log" "$viewers" <<'PYTHON'
import json, sys, threading, time, urllib.request
port, pid, log, viewers = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
base = f"http://127.0.0.1:{port}"
failures = []
after = 1717545600  # 2024-06-05T00:00:00Z: just after the generated log's last run
with open(log, "a") as out:
    for n in range(100000):
        out.write(json.dumps({"schema": 1, "record": "reserved", "time": "2024-06-05T00:00:00.000Z",
                              "station": "st0", "run": "%032x" % (0xdef << 100 | n),
                              "config": {"path": "/srv/line/st0/6B51.cfg"}, "nodeid_source": "file",
                              "nodeid": "00:11:44:%02x:%02x:%02x" % (n >> 16, n >> 8 & 255, n & 255)}) + "\n")
time.sleep(3)  # read, and its page made
end = time.monotonic() + 40

def viewer():
    while time.monotonic() < end:
        try:
            with urllib.request.urlopen(base + "/", timeout=30) as answer:
                answer.read()
        except Exception as error:  # counted, not fatal: the peak is what is measured
            failures.append(error)
        time.sleep(3)

threads = [threading.Thread(target=viewer) for _ in range(viewers)]
for thread in threads:
    thread.start()
serial = 0
while time.monotonic() < end:
    lines = []
    for _ in range(200):  # cards appended every 2 seconds
        serial += 1
        run = "%032x" % (0xabc << 100 | serial)
        when = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(after + serial))
        common = {"schema": 1, "time": when, "station": "appender", "run": run,
                  "config": {"path": "/srv/line/appender/6B51.cfg"}, "nodeid_source": "file",
                  "nodeid": "00:11:33:%02x:%02x:%02x" % (serial >> 16 & 255, serial >> 8 & 255, serial & 255)}
        lines.append(json.dumps({"record": "reserved", **common}))
        lines.append(json.dumps({"record": "result", **common, "status": 0 if serial % 50 else 8}))
    with open(log, "a") as out:
        out.write("\n".join(lines) + "\n")
    time.sleep(2)
for thread in threads:
    thread.join()
with open(f"/proc/{pid}/status") as status:
    peak = [int(line.split()[1]) for line in status if line.startswith("VmHWM:")][0]
print(f"{peak // 1024} {len(failures)}")
PYTHON
)
read -r served_mb viewer_failures <<<"$served_peak"
printf 'report: served log, peak memory with %s viewers and appends\t%s MB (%s failed fetches)\tat most %s MB %s\n' \
  "$viewers" "$served_mb" "$viewer_failures" "$target_served_mb" "$(verdict "$served_mb" "$target_served_mb")"

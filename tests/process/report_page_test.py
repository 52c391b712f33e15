#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""What the report's page tells a supervisor at a glance, in headless chromium.

usage: report_page_test.py PROG9346_REPORT SCRATCH_FOLDER

A log written as of now: a station programming, one failing, one whose block is used
up, one idle, one record with its clock years ahead, and more interrupted runs than the
page lists. Checks each station's state and its colour, the wrong clock kept out of the
span, the chart and the rates, the lists cut to their most recent, the --html page
without a script, and the served page's mark when the server stops answering. Exit 77
(SKIPPED) when chromium is missing.
"""

import datetime
import json
import os
import shutil
import signal
import sys
import tempfile
import time

from report_test import SKIPPED, Browser, Failure, check, report, start_server, wait_for

RED = "rgb(204, 0, 0)"
INTERRUPTED = 60   # more than the page lists
LISTED = 50


def line_log(path):
    now = datetime.datetime.now(datetime.timezone.utc)
    lines = []
    serial = [0]

    def stamp(minutes_ago):
        return (now - datetime.timedelta(minutes=minutes_ago)).strftime("%Y-%m-%dT%H:%M:%S.000Z")

    def card(station, minutes_ago, status=0, left=1000, result=True, time_text=None):
        serial[0] += 1
        run = "%032x" % serial[0]
        when = time_text or stamp(minutes_ago)
        common = {"schema": 1, "time": when, "station": station, "run": run,
                  "config": {"path": f"/srv/line/{station}/6B51.cfg"}, "nodeid_source": "file",
                  "nodeid": "00:11:22:%02x:%02x:%02x" % (len(station), serial[0] // 256,
                                                         serial[0] % 256),
                  "addresses_left": left}
        lines.append(json.dumps({"record": "reserved", **common}))
        if result:
            text = None if status == 0 else (
                "The card did not answer after the write: take it out, check its seating and "
                "the programmer's cable, then try again")
            lines.append(json.dumps({"record": "result", **common, "status": status,
                                     "text": text}))

    for n in range(30):
        card("good", 58 - 2 * n)
    card("good", 0, time_text="2031-06-01T10:00:00.000Z")  # a clock years ahead
    for n in range(10):
        card("failing", 50 - 2 * n)
    for n in range(3):
        card("failing", 6 - 2 * n, status=19)
    for n in range(5):
        card("usedup", 20 - 2 * n, left=4 - n)
    for n in range(5):
        card("quiet", 90 - 2 * n)
    for n in range(INTERRUPTED):
        card("good", 59, result=False)
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def state_of(browser, station):
    return browser.evaluate(
        "(function () { for (const row of document.querySelectorAll('#stations tr')) {"
        f" if (row.cells[0].textContent === {json.dumps(station)}) {{"
        " const cell = row.cells[1];"
        " return [cell.textContent, getComputedStyle(cell).color]; } } return null; })()")


def check_page(browser, where):
    text = browser.text()
    cases = [  # station, the state's words, red or not
        ("good", "programming", False),
        ("failing", "failing since", True),
        ("usedup", "block used up since", True),
        ("quiet", "idle for", False),
    ]
    for station, words, red in cases:
        state = state_of(browser, station)
        check(state is not None and words in state[0], f"{where}: {station}'s state {state}")
        check((state[1] == RED) == red, f"{where}: {station}'s state in {state[1]}")
    check("last 3 cards failed" in state_of(browser, "failing")[0], f"{where}: the failing row")
    check("2031" not in browser.evaluate("document.querySelector('.span').textContent"),
          f"{where}: the span ends before the wrong clock")
    check("1 with a clock wrong" in text and "Clock wrong" in text, f"{where}: the wrong clock listed")
    check("Cards and failures per 10 minutes" in text, f"{where}: the chart's buckets of 10 minutes")
    check("2031" not in browser.evaluate("document.getElementById('chart').textContent"),
          f"{where}: the chart ends before the wrong clock")
    last_hour = browser.evaluate(
        "(function () { for (const row of document.querySelectorAll('#stations tr')) {"
        " if (row.cells[0].textContent === 'good') return row.cells[9].textContent; } })()")
    check(last_hour == "30", f"{where}: good's last hour counted back from now: {last_hour}")
    rows = browser.evaluate("document.querySelectorAll('#interrupted tr').length - 1")
    check(rows == LISTED and f"and {INTERRUPTED - LISTED} more" in text,
          f"{where}: {rows} interrupted runs listed of {INTERRUPTED}")
    check(browser.evaluate("document.documentElement.scrollWidth <= 1280"),
          f"{where}: no sideways scrolling at 1280x800")


def check_stale(browser, server):
    updated = "document.getElementById('updated').textContent"
    wait_for(lambda: browser.evaluate(updated).startswith("updated "), 15, "the served page updated")
    server.send_signal(signal.SIGSTOP)
    try:
        wait_for(lambda: browser.evaluate(updated).startswith("not updated since "), 15,
                 "the served page says it is not updated while the server stalls")
        check("stale" in browser.evaluate("document.getElementById('updated').className"),
              "the stale mark stands out")
    finally:
        server.send_signal(signal.SIGCONT)
    wait_for(lambda: browser.evaluate(updated).startswith("updated "), 15,
             "the served page updated again once the server answers")


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 64
    program, scratch = argv[1:3]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    chromium = shutil.which("chromium")
    if chromium is None:
        print("SKIPPED: chromium (Debian package chromium) is missing; "
              "sh scripts/install-deps.sh --browser installs it")
        return SKIPPED
    log = os.path.join(scratch, "line.log")
    line_log(log)
    try:
        browser = Browser(chromium, tempfile.mkdtemp(dir=scratch, prefix="profile-"))
        try:
            page = os.path.join(scratch, "report.html")
            status, _, err = report(program, "--html", page, log)
            check(status == 0, f"--html: status {status} {err}")
            with open(page, encoding="utf-8") as html:
                check("<script" not in html.read(), "--html: no script")
            browser.open("file://" + page)
            check_page(browser, "--html")
            browser.screenshot(os.path.join(scratch, "states-html.png"))
            server, base = start_server(program, [log])
            try:
                browser.open(base + "/")
                check_page(browser, "--serve")
                check_stale(browser, server)
            finally:
                server.terminate()
                server.wait(timeout=10)
                server.stderr.close()
        finally:
            browser.close()
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"the page's states, wrong clock, lists and stale mark checked; screenshots in {scratch}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

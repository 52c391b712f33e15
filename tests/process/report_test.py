#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""prog9346-report as a line supervisor sees it.

usage: report_test.py PROG9346_SIM PROG9346_REPORT SCRATCH_FOLDER

Runs a small line on the simulated PC (three stations, good cards, an EEPROM Error, a
power cut, a bench run), plants a duplicate and garbage lines in the logs, then checks
the report's text and --json figures against a count made here, loads the --html page
and the --serve page in headless chromium (the page's text, a screenshot, no request
leaving the machine) and appends cards while the served page is open, which must show
them without a reload. Exit 77 (SKIPPED) when chromium is missing: the figures and the
server are still checked, without a browser.
"""

import base64
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIPPED = 77
ADDRESS = re.compile(r"^[0-9a-fA-F]{2}(:[0-9a-fA-F]{2}){5}$")


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


# --- the line -------------------------------------------------------------------------

def run_card(sim, station_folder, log, station, chip, *extra_sim, utility=()):
    """One card programmed by the simulated PC; its exit status."""
    command = [sim, "--eeprom", chip, *extra_sim, "--", "--log", log, "--station", station,
               *utility]
    return subprocess.run(command, cwd=station_folder, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=60).returncode


def station_folder(scratch, name, sample, last_node_id=None, node_id=None):
    folder = os.path.join(scratch, name)
    os.makedirs(folder, exist_ok=True)
    with open(sample, encoding="ascii") as source:
        text = source.read()
    if node_id:
        text = text.replace("NodeID = 00 11 22 33 44 55", "NodeID = " + node_id)
    if last_node_id:
        text = text.replace("\nMedium", "\nLastNodeID = " + last_node_id + "\nMedium", 1)
    with open(os.path.join(folder, "6B51.cfg"), "w", encoding="ascii", newline="\r\n") as out:
        out.write(text)
    return folder


def build_line(sim, scratch, sample):
    """The logs of a small line: line.log (stations s1 and s2) and s3.log (station s3)."""
    line_log = os.path.join(scratch, "line.log")
    s3_log = os.path.join(scratch, "s3.log")
    s1 = station_folder(scratch, "s1", sample)
    s2 = station_folder(scratch, "s2", sample, node_id="00 11 22 33 55 00",
                        last_node_id="00 11 22 33 55 40")
    s3 = station_folder(scratch, "s3", sample, node_id="00 11 22 33 66 00")
    for card in range(4):
        check(run_card(sim, s1, line_log, "s1", f"good{card}.bin") == 0, "s1 card")
    check(run_card(sim, s1, line_log, "s1", "bad.bin", "--write-fails", "3") == 8,
          "an EEPROM Error on s1")
    for card in range(3):
        check(run_card(sim, s2, line_log, "s2", f"good{card}.bin") == 0, "s2 card")
    check(run_card(sim, s2, line_log, "s2", "cut.bin", "--power-fail-after", "400") == 99,
          "a power cut on s2")
    check(run_card(sim, s2, line_log, "s2", "after.bin") == 0, "s2 card after the cut")
    for card in range(2):
        check(run_card(sim, s3, s3_log, "s3", f"good{card}.bin") == 0, "s3 card")
    # A bench run reprograms s1's first card with the address it carries.
    check(run_card(sim, s1, s3_log, "s3", "good0.bin", utility=("--keep-nodeid",)) == 0,
          "a bench run")
    # A duplicate planted by hand: s1's first card again, under another run id, with
    # the address in upper case.
    with open(line_log, encoding="utf-8") as log:
        first = next(json.loads(line) for line in log if '"result"' in line)
    planted = dict(first, run="feedc0de" * 4, station="s3", nodeid=first["nodeid"].upper())
    with open(s3_log, "a", encoding="utf-8") as log:
        log.write(json.dumps(planted) + "\n")
        log.write("garbage, not JSON\n")
        log.write('{"run":["x"]}\n[1,2,3]\n{"run":"only a run"}\n"text"\n')
        log.write('{"record":"result","run":"' + "ab" * 16 + '","status":0')  # torn
    return [line_log, s3_log]


# --- the count made here --------------------------------------------------------------

def address_of(value):
    return value.lower() if isinstance(value, str) and ADDRESS.match(value) else None


def is_record(value):
    if not isinstance(value, dict) or value.get("record") not in ("reserved", "result"):
        return False
    schema = value.get("schema", 1)
    return (isinstance(value.get("run"), str) and value["run"] != "" and
            type(schema) is int and schema == 1)


def reference_count(paths, station=None):
    runs = {}
    not_records = torn = 0
    for path in paths:
        with open(path, "rb") as log:
            lines = log.read().split(b"\n")
        if lines.pop().strip(b" \t\r\n"):
            torn += 1
        for raw in lines:
            if not raw.strip(b" \t\r\n"):
                continue
            try:
                record = json.loads(raw.decode("utf-8"))
            except ValueError:
                record = None
            if not is_record(record):
                not_records += 1
                continue
            if station is not None and record.get("station") != station:
                continue
            run = runs.setdefault(record["run"].lower(), {"first": record})
            run.setdefault(record["record"], record)
    stations, retired, interrupted, given = {}, [], [], {}
    for run_id, run in runs.items():
        name = run["first"].get("station") if isinstance(run["first"].get("station"), str) else ""
        figures = stations.setdefault(name, dict(station=name, programmed=0, failed=0,
                                                 failures={}, retired=0, interrupted=0))
        reserved, result = run.get("reserved"), run.get("result")
        sources = [r.get("nodeid_source") for r in (run["first"], reserved, result) if r]
        source = next((s for s in sources if s in ("file", "nodeid", "card")), None)
        address = address_of(result.get("nodeid")) if result else None
        if address is None and reserved:
            address = address_of(reserved.get("nodeid"))
        retired_address = address_of(result.get("retired_nodeid")) if result else None
        status = result.get("status") if result else None
        status = status if type(status) is int else -1
        programmed = result is not None and status in (0, 255) and retired_address is None
        if result is None:
            figures["interrupted"] += 1
            interrupted.append(run_id)
        elif programmed:
            figures["programmed"] += 1
        else:
            figures["failed"] += 1
            figures["failures"][str(status)] = figures["failures"].get(str(status), 0) + 1
        if retired_address:
            figures["retired"] += 1
            retired.append(retired_address)
        gave = retired_address or (address if programmed or result is None else None)
        if gave and source not in ("nodeid", "card"):
            given.setdefault(gave, []).append(run_id)
    duplicates = {a: sorted(r) for a, r in given.items() if len(r) > 1}
    return dict(runs=len(runs), not_records=not_records, torn_lines=torn,
                stations=sorted(stations.values(), key=lambda s: s["station"]),
                retired=sorted(retired), interrupted=sorted(interrupted), duplicates=duplicates)


def report(program, *arguments):
    done = subprocess.run([program, *arguments], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def compare_json(program, paths, expected, *options):
    status, out, err = report(program, "--json", *options, *paths)
    check(status == (1 if expected["duplicates"] else 0), f"--json {options}: status {status} {err}")
    got = json.loads(out)
    for key in ("runs", "not_records", "torn_lines"):
        check(got[key] == expected[key], f"--json {options}: {key} {got[key]} != {expected[key]}")
    stations = [{k: s[k] for k in ("station", "programmed", "failed", "failures", "retired",
                                    "interrupted")} for s in got["stations"]]
    check(stations == expected["stations"], f"--json {options}: stations {stations} != "
          f"{expected['stations']}")
    check(sorted(got["retired"]) == expected["retired"], f"--json {options}: retired")
    check(sorted(got["interrupted"]) == expected["interrupted"], f"--json {options}: interrupted")
    duplicates = {d["nodeid"]: sorted(d["runs"]) for d in got["duplicates"]}
    check(duplicates == expected["duplicates"], f"--json {options}: duplicates {duplicates}")
    for key in ("first", "last", "cards_per_hour"):
        check(all(key in s for s in got["stations"]), f"--json: {key} in every station")
    return got


def check_figures(program, paths):
    expected = reference_count(paths)
    check(expected["duplicates"] and expected["retired"] and expected["interrupted"],
          "the line holds a duplicate, a retired address and an interrupted run")
    got = compare_json(program, paths, expected)
    check(got["addresses_left"] and all(isinstance(v, int) for v in got["addresses_left"].values()),
          "addresses left of the block with LastNodeID")
    check(len(got["reprogrammed"]) == 1 and not got["outside_line"], "the bench run reprogrammed")
    compare_json(program, paths, reference_count(paths, "s1"), "--station", "s1")
    compare_json(program, paths, reference_count(paths, "nobody"), "--station", "nobody")
    status, out, _ = report(program, "--json", "--since", "2999-01-01", *paths)
    check(status == 0 and json.loads(out)["runs"] == 0, "--since after every record")

    # The text: a row per station with the same figures, then the lists by name.
    status, out, _ = report(program, *paths)
    check(status == 1, f"the text summary ends with 1 on a duplicate, not {status}")
    for station in expected["stations"]:
        row = re.search(r"^%s +(\d+) +(\d+) +(\d+) +(\d+) " % re.escape(station["station"]), out,
                        re.MULTILINE)
        check(row is not None, f"a text row for {station['station']}")
        check([int(n) for n in row.groups()] == [station[k] for k in
              ("programmed", "failed", "retired", "interrupted")], f"text row {row.group(0)}")
    for address in list(expected["duplicates"]) + expected["retired"]:
        check(address in out, f"{address} in the text")
    for run_id in expected["interrupted"]:
        check(run_id in out, f"interrupted run {run_id} in the text")

    status, _, err = report(program, paths[0], paths[0] + ".missing")
    check(status == 2 and ".missing" in err, "a log that cannot be read: status 2 and its name")
    with open(paths[1], "rb") as log:
        before = log.read()
    os.symlink(paths[1], paths[1] + ".link")
    for page in (paths[1], paths[1] + ".link"):
        status, _, err = report(program, "--html", page, *paths)
        check(status == 64 and "one of the logs" in err, f"--html over a log ({page}): status {status}")
    with open(paths[1], "rb") as log:
        check(log.read() == before, "--html over a log leaves the log as it was")
    status, _, err = report(program, "--since", "yesterday", *paths)
    check(status == 64 and "--since" in err, "a bad time: status 64")
    return expected


# --- the browser ----------------------------------------------------------------------

class Browser:
    """Headless chromium driven over its DevTools pipe (file descriptors 3 and 4)."""

    def __init__(self, chromium, profile):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run",
                 "--disable-quic", "--disable-extensions", "--disable-default-apps",
                 "--no-default-browser-check", "--remote-debugging-pipe",
                 "--user-data-dir=" + profile, "--window-size=1280,800"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        script = 'exec "$0" "$@" 3<&%d 4>&%d' % (to_browser_read, from_browser_write)
        self.process = subprocess.Popen(["sh", "-c", script, chromium, *flags],
                                        pass_fds=(to_browser_read, from_browser_write),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.next_id = 0
        self.pending = b""
        self.requests = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        self.call("Network.enable", session=True)
        self.call("Page.enable", session=True)
        self.call("Emulation.setDeviceMetricsOverride", session=True, width=1280, height=800,
                  deviceScaleFactor=1, mobile=False)

    def close(self):
        try:
            self.call("Browser.close")
        except Failure:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)

    def message(self, deadline):
        while b"\0" not in self.pending:
            left = deadline - time.monotonic()
            check(left > 0, "chromium did not answer in time")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 65536)
                check(chunk, "chromium ended")
                self.pending += chunk
        text, self.pending = self.pending.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, session=False, **params):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params}
        if session:
            command["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(command).encode() + b"\0")
        deadline = time.monotonic() + 60
        while True:
            answer = self.message(deadline)
            if answer.get("method") == "Network.requestWillBeSent":
                self.requests.append(answer["params"]["request"]["url"])
            if answer.get("id") == self.next_id:
                check("error" not in answer, f"{method}: {answer.get('error')}")
                return answer["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=True, expression=expression,
                           returnByValue=True)
        return result["result"].get("value")

    def open(self, url):
        self.call("Page.navigate", session=True, url=url)
        deadline = time.monotonic() + 30
        while self.evaluate("document.readyState") != "complete":
            check(time.monotonic() < deadline, f"{url} did not load")
            time.sleep(0.1)

    def text(self):
        return self.evaluate("document.body.innerText")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", session=True, format="png")["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))


def check_page_text(text, expected, where):
    for station in expected["stations"]:
        check(station["station"] in text, f"{where}: station {station['station']}")
    for address in expected["retired"]:
        check(address in text, f"{where}: retired address {address}")
    for address in expected["duplicates"]:
        check(address in text, f"{where}: duplicate {address}")
    check("given to two cards" in text, f"{where}: the duplicate's banner")


def check_local(requests, allowed, where):
    for url in requests:
        check(any(url.startswith(prefix) for prefix in allowed), f"{where}: a request to {url}")


def check_html_page(browser, program, paths, expected, scratch):
    page = os.path.join(scratch, "report.html")
    status, _, err = report(program, "--html", page, *paths)
    check(status == 1 and os.path.isfile(page), f"--html: status {status} {err}")
    with open(page, encoding="utf-8") as html:
        source = html.read()
    check("<script" not in source and "http://" not in source.replace(
        "http://www.w3.org/2000/svg", "") and "https://" not in source,
          "--html: no script and nothing from elsewhere")
    browser.requests.clear()
    browser.open("file://" + page)
    check_page_text(browser.text(), expected, "--html")
    banner = browser.evaluate(
        "getComputedStyle(document.getElementById('duplicates')).backgroundColor")
    check(banner == "rgb(204, 0, 0)", f"--html: a red banner, not {banner}")
    check(browser.evaluate("document.documentElement.scrollWidth <= 1280"),
          "--html: no sideways scrolling at 1280x800")
    browser.screenshot(os.path.join(scratch, "report-html.png"))
    pdf = browser.call("Page.printToPDF", session=True)["data"]
    check(len(base64.b64decode(pdf)) > 1000, "--html: the page prints")
    check_local(browser.requests, ("file://", "data:"), "--html")


def start_server(program, paths):
    server = subprocess.Popen([program, "--serve", "127.0.0.1:0", *paths],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    line = server.stderr.readline()
    found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not found:
        server.kill()
        raise Failure(f"--serve did not say where it serves: {line!r}")
    return server, f"http://127.0.0.1:{found.group(1)}"


def fetch(url, method="GET"):
    try:
        with urllib.request.urlopen(urllib.request.Request(url, method=method), timeout=10) as answer:
            return answer.status, answer.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as error:
        return error.code, ""


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        check(time.monotonic() < deadline, what)
        time.sleep(0.5)


def check_served_page(browser, program, sim, paths, expected, scratch, sample):
    server, base = start_server(program, paths)
    try:
        status, figures = fetch(base + "/figures.json")
        check(status == 200 and json.loads(figures)["runs"] == expected["runs"], "/figures.json")
        for path in ("/etc/passwd", "/../../etc/passwd", "/figures.json/..", "/report.html",
                     "//", "/%2e%2e/%2e%2e/etc/passwd", "/s3.log"):
            check(fetch(base + path)[0] == 404, f"{path} is not served")
        check(fetch(base + "/", "POST")[0] >= 400, "POST is not served")
        taken = subprocess.run([program, "--serve", base.rsplit("/", 1)[1], *paths],
                               capture_output=True, text=True, timeout=60)
        check(taken.returncode == 69 and "cannot serve" in taken.stderr,
              f"--serve on a port taken: status {taken.returncode} {taken.stderr!r}")

        if browser is not None:
            browser.requests.clear()
            browser.open(base + "/")
            check_page_text(browser.text(), expected, "--serve")
            browser.evaluate("window.notReloaded = 'still the same page'")
        # A new station's cards reach the open page without a reload.
        s4 = station_folder(scratch, "s4", sample, node_id="00 11 22 33 77 00")
        for card in range(2):
            check(run_card(sim, s4, paths[0], "s4", f"good{card}.bin") == 0, "s4 card")
        wait_for(lambda: "00:11:22:33:77:01" in fetch(base + "/figures.json")[1], 15,
                 "--serve: the appended cards in the figures within 15 s")
        if browser is not None:
            wait_for(lambda: "s4" in browser.text() and "00:11:22:33:77:01" in browser.text(), 15,
                     "--serve: the appended cards on the open page within 15 s")
            check(browser.evaluate("window.notReloaded") == "still the same page",
                  "--serve: the page was not reloaded")
            browser.screenshot(os.path.join(scratch, "report-served.png"))

        # Rotated, then missing for a while: the server answers throughout.
        os.rename(paths[0], paths[0] + ".1")
        check(fetch(base + "/")[0] == 200, "--serve while the log is missing")
        time.sleep(2.5)
        check(fetch(base + "/")[0] == 200, "--serve while the log is still missing")
        missing = json.loads(fetch(base + "/figures.json")[1])
        check(missing["logs"][0]["error"] and missing["runs"] >= expected["runs"],
              "--serve: a missing log named, its figures kept")
        s5 = station_folder(scratch, "s5", sample, node_id="00 11 22 33 88 00")
        check(run_card(sim, s5, paths[0], "s5", "good.bin") == 0, "s5 card in the new log")
        wait_for(lambda: "s5" in json.loads(fetch(base + "/figures.json")[1])["last_cards"][0]
                 ["station"], 15, "--serve: the new log after the rotation")
        if browser is not None:
            check_local(browser.requests, (base + "/", "data:"), "--serve")
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
        server.stderr.close()
    check(server.returncode == 0, f"--serve ends with 0 on SIGTERM, not {server.returncode}")


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 64
    sim, program, scratch, sample = argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    try:
        paths = build_line(sim, scratch, sample)
        expected = check_figures(program, paths)
        chromium = shutil.which("chromium")
        if chromium is None:
            check_served_page(None, program, sim, paths, expected, scratch, sample)
            print("SKIPPED: chromium (Debian package chromium) is missing: the figures and the "
                  "server were checked, the pages were not loaded in a browser; "
                  "sh scripts/install-deps.sh --browser installs it")
            return SKIPPED
        browser = Browser(chromium, tempfile.mkdtemp(dir=scratch, prefix="profile-"))
        try:
            check_html_page(browser, program, paths, expected, scratch)
            check_served_page(browser, program, sim, paths, expected, scratch, sample)
        finally:
            browser.close()
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"report figures, page and served page checked; screenshots in {scratch}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

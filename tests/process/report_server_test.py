#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""prog9346-report --serve as hostile and careless clients meet it, on the loopback.

usage: report_server_test.py PROG9346_REPORT SCRATCH_FOLDER

Idle connections by the hundred, a client that dribbles its request, bodies too big to
take, a Host that names another site, requests one after the other on one connection,
and a pipe among the logs: the server answers a normal request throughout, drops the
clients that hold it up, and reads each log as it should.
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
import traceback

# A server that answers only once the idle connections time out takes minutes; a normal
# answer takes milliseconds. The bounds lie far from both.
ANSWER_SECONDS = 5
DROPPED_WITHIN_SECONDS = 15


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def record(kind, run, station="s1", status=0, minute=0):
    fields = {"schema": 1, "record": kind, "time": f"2024-05-06T09:{minute:02d}:00.000Z",
              "station": station, "run": run, "config": {"path": "/line/6B51.cfg"},
              "nodeid_source": "file", "nodeid": f"00:11:22:33:44:{int(run[-2:], 16):02x}"}
    if kind == "result":
        fields["status"] = status
    return json.dumps(fields) + "\n"


def card(run, **fields):
    return record("reserved", run, **fields) + record("result", run, **fields)


class Server:
    def __init__(self, program, *arguments):
        self.process = subprocess.Popen([program, "--serve", "127.0.0.1:0", *arguments],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        line = self.process.stderr.readline()
        found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not found:
            self.process.kill()
            raise Failure(f"--serve did not say where it serves: {line!r}")
        self.port = int(found.group(1))

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=ANSWER_SECONDS)
        READERS.pop(sock.fileno(), None)  # a reader of an earlier socket of that number
        return sock

    def ask(self, request, host=None):
        """One request on a connection of its own: the status and the body."""
        if host is None:
            host = f"127.0.0.1:{self.port}"
        with self.connect() as sock:
            text = request.replace("HOST", host).encode()
            sock.sendall(text)
            return read_answer(sock)

    def figures(self):
        status, body = self.ask("GET /figures.json HTTP/1.1\r\nHost: HOST\r\nConnection: close\r\n\r\n")
        check(status == 200, f"/figures.json: status {status}")
        return json.loads(body)

    def resident_kb(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        return self.process.returncode


READERS = {}


def read_answer(sock):
    """Reads one answer (its head and a body of Content-Length bytes); what follows it
    stays for the next call on the same socket."""
    reader = READERS.setdefault(sock.fileno(), sock.makefile("rb"))
    lines = []
    while True:
        line = reader.readline()
        check(line, f"the connection ended before an answer: {lines!r}")
        if line in (b"\r\n", b"\n"):
            break
        lines.append(line.decode("latin-1").rstrip("\r\n"))
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.lower() == "content-length":
            length = int(value)
    body = reader.read(length)
    check(len(body) == length, "the connection ended within the body")
    return status, body.decode("utf-8", "replace")


def closed_within(sock, seconds, feed=None):
    """True when the server closes the connection within `seconds`; `feed` is sent every
    second meanwhile (a client that dribbles)."""
    deadline = time.monotonic() + seconds
    sock.settimeout(1)
    while time.monotonic() < deadline:
        try:
            if feed is not None:
                sock.sendall(feed)
            if sock.recv(65536) == b"":
                return True
        except socket.timeout:
            continue
        except (BrokenPipeError, ConnectionResetError):
            return True
    return False


def timed_answer(server):
    began = time.monotonic()
    status = server.ask("GET / HTTP/1.1\r\nHost: HOST\r\nConnection: close\r\n\r\n")[0]
    return status, time.monotonic() - began


def check_holders(server):
    # Idle connections do not keep a normal request waiting, and are dropped.
    idle = [server.connect() for _ in range(300)]
    status, seconds = timed_answer(server)
    check(status == 200 and seconds < ANSWER_SECONDS,
          f"300 idle connections open: status {status} after {seconds:.1f} s")
    check(closed_within(idle[0], DROPPED_WITHIN_SECONDS), "an idle connection is dropped")
    for sock in idle:
        sock.close()

    # Clients that send a header line now and then are dropped; others are answered.
    dribblers = []
    for _ in range(15):
        sock = server.connect()
        sock.sendall(b"GET / HTTP/1.1\r\n")
        dribblers.append(sock)
    results = []
    threads = [threading.Thread(target=lambda s=s: results.append(closed_within(s, DROPPED_WITHIN_SECONDS,
                                                                               b"X-Slow: 1\r\n")))
               for s in dribblers]
    for thread in threads:
        thread.start()
    time.sleep(1)
    status, seconds = timed_answer(server)
    check(status == 200 and seconds < ANSWER_SECONDS,
          f"15 clients dribbling their request: status {status} after {seconds:.1f} s")
    for thread in threads:
        thread.join()
    check(all(results) and len(results) == 15, "a client dribbling its request is dropped")
    for sock in dribblers:
        sock.close()


def check_bodies(server):
    before = server.resident_kb()
    for _ in range(8):
        with server.connect() as sock:
            sock.sendall(f"POST / HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
                         "Content-Length: 60000000\r\n\r\n".encode())
            try:
                sock.sendall(b"x" * (4 << 20))  # as much as the socket takes before the answer
            except (BrokenPipeError, ConnectionResetError):
                pass
            try:
                status, _ = read_answer(sock)
            except (ConnectionResetError, Failure):
                status = 413  # refused and closed before the answer could be read back
            check(status == 413, f"a body of 60 MB: status {status}")
    for request in ("POST / HTTP/1.1\r\nHost: HOST\r\nTransfer-Encoding: chunked\r\n\r\n",
                    "GET / HTTP/1.1\r\nHost: HOST\r\nContent-Length: 10\r\n\r\n"):
        status, _ = server.ask(request)
        check(status == 413, f"a request with a body: {request!r} gets {status}")
    grown_mb = (server.resident_kb() - before) / 1024
    check(grown_mb < 20, f"8 bodies of 60 MB refused: the server grew by {grown_mb:.0f} MB")
    status, _ = server.ask("GET / HTTP/1.1\r\nHost: HOST\r\n" + "X-Long: " + "a" * 20000 + "\r\n\r\n")
    check(status == 431, f"a request head of 20 kB: status {status}")


def check_hosts(program, log):
    cases = [  # (Host, --host names given, status)
        ("127.0.0.1:PORT", (), 200),
        ("localhost:PORT", (), 200),
        ("LOCALHOST:PORT", (), 200),
        ("evil.example:PORT", (), 421),
        ("evil.example", (), 421),
        ("127.0.0.1:1", (), 421),
        ("127.0.0.1.evil.example:PORT", (), 421),
        ("line-pc.example:PORT", ("line-pc.example",), 200),
        ("evil.example:PORT", ("line-pc.example",), 421),
    ]
    servers = {}
    try:
        for host, names, wanted in cases:
            if names not in servers:
                arguments = [argument for name in names for argument in ("--host", name)]
                servers[names] = Server(program, *arguments, log)
            server = servers[names]
            value = host.replace("PORT", str(server.port))
            status, _ = server.ask("GET /figures.json HTTP/1.1\r\nHost: HOST\r\nConnection: close\r\n\r\n",
                                   host=value)
            check(status == wanted, f"Host {value} with --host {names}: status {status}, not {wanted}")
        server = servers[()]
        check(server.ask("GET / HTTP/1.1\r\nConnection: close\r\n\r\n")[0] == 400, "HTTP/1.1 without a Host")
        check(server.ask("GET / HTTP/1.0\r\n\r\n")[0] == 200, "HTTP/1.0 without a Host")
        check(server.ask("DELETE / HTTP/1.1\r\nHost: HOST\r\n\r\n")[0] == 405, "DELETE")
    finally:
        for server in servers.values():
            server.stop()
    refused = subprocess.run([program, "--host", "line-pc.example", log], capture_output=True, text=True)
    check(refused.returncode == 64 and "--host" in refused.stderr, "--host without --serve: status 64")


def check_one_connection(server):
    # Two requests sent at once on one connection: both answered, in order.
    with server.connect() as sock:
        sock.sendall(f"GET /figures.json HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n\r\n"
                     f"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n\r\n".encode())
        first = read_answer(sock)
        second = read_answer(sock)
    check(first[0] == 200 and json.loads(first[1])["runs"] >= 1 and second[0] == 404,
          f"two requests on one connection: {first[0]}, {second[0]}")


def check_pipe(program, scratch, log):
    pipe = os.path.join(scratch, "line.pipe")
    os.mkfifo(pipe)
    server = Server(program, log, pipe)
    try:
        with open(pipe, "w") as writer:
            writer.write(card("00000000000000000000000000000b01", station="piped"))
        # Read once, to its end, and kept through the reads that follow.
        deadline = time.monotonic() + DROPPED_WITHIN_SECONDS
        while "piped" not in [s["station"] for s in server.figures()["stations"]]:
            check(time.monotonic() < deadline, "the pipe's card in the figures")
            time.sleep(0.5)
        time.sleep(4.5)
        figures = server.figures()
        check("piped" in [s["station"] for s in figures["stations"]], "the pipe's card 4 s later")
        # The other log edited in place at its length (as many records, other ones):
        # everything read again, the pipe's card still counted.
        with open(log) as before:
            text = before.read()
        with open(log, "r+") as out:
            out.write(text.replace('"station": "s1"', '"station": "s9"', 1))
        deadline = time.monotonic() + DROPPED_WITHIN_SECONDS
        while "s9" not in [s["station"] for s in server.figures()["stations"]]:
            check(time.monotonic() < deadline, "the rewritten log read again")
            time.sleep(0.5)
        figures = server.figures()
        check("piped" in [s["station"] for s in figures["stations"]],
              "the pipe's card counted after the other log was read again")
    finally:
        server.stop()


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 64
    program, scratch = argv[1:3]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    log = os.path.join(scratch, "line.log")
    with open(log, "w") as out:
        for n in range(1, 21):
            out.write(card(f"00000000000000000000000000000a{n:02x}", minute=n))
    try:
        check_hosts(program, log)
        server = Server(program, log)
        try:
            check_one_connection(server)
            check_bodies(server)
            check_holders(server)
            status, seconds = timed_answer(server)
            check(status == 200, f"answering after it all: {status}")
        finally:
            code = server.stop()
        check(code == 0, f"--serve ends with 0 on SIGTERM, not {code}")
        check_pipe(program, scratch, log)
    except (Failure, OSError) as failure:
        traceback.print_exc()
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print("the server answers through idle, slow and oversized clients and foreign Hosts")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

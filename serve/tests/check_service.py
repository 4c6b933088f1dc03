#!/usr/bin/env python3
"""Lumvex_Serve.exe run for real under Wine, in a fresh folder beside the
console reader and the simulated library, spoken to over 127.0.0.1 from
here: Wine's sockets are the host's. Every test starts its own service on a
free port and ends it, whatever happens.

    check_service.py --serve EXE --reader EXE --simulator DLL --wine-run SCRIPT [unittest args]
"""

import argparse
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = None
ORIGIN = "https://desk.example"
# How long a service may take to start under Wine, and a request to be
# answered when nothing makes it wait: bounds for a hung service, not
# measures of speed.
START_TIMEOUT = 60
ANSWER_TIMEOUT = 30


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wine_prefix():
    return os.environ.get("WINEPREFIX") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(ARGS.wine_run))), "build", "wine")


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # [(lower-case name, value)] as sent
        self.body = body

    def header(self, name):
        values = [v for n, v in self.headers if n == name.lower()]
        return values[0] if len(values) == 1 else (None if not values else values)

    def json(self):
        return json.loads(self.body.decode("utf-8"))


def read_response(sock):
    """One response from the socket: status line, headers, Content-Length body."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError(f"connection closed before a whole answer: {data!r}")
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split(" ")[1])
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append((name.strip().lower(), value.strip()))
    length = int(dict(headers).get("content-length", "0"))
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("connection closed inside the body")
        rest += chunk
    return Response(status, headers, rest[:length])


def raw_request(port, data, timeout=ANSWER_TIMEOUT):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(data)
        return read_response(sock)


def request_bytes(method, path, port, headers=None, body=b"", host=None):
    lines = [f"{method} {path} HTTP/1.1", f"Host: {host or f'127.0.0.1:{port}'}"]
    for name, value in (headers or {}).items():
        lines.append(f"{name}: {value}")
    if body or method == "POST":
        lines.append(f"Content-Length: {len(body)}")
    lines.append("Connection: close")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


def http(port, method, path, headers=None, body=b"", host=None, timeout=ANSWER_TIMEOUT):
    return raw_request(port, request_bytes(method, path, port, headers, body, host), timeout)


def read(port, origin=ORIGIN, body=b"", timeout=ANSWER_TIMEOUT):
    headers = {"Lumvex-Client": "test"}
    if origin:
        headers["Origin"] = origin
    return http(port, "POST", "/v1/read", headers, body, timeout=timeout)


class Service:
    """A fresh folder with the service, the console reader and (unless told
    not to) the simulated library; the simulator's control file and call log
    beside them."""

    def __init__(self, args=(), library=True, allow=(ORIGIN,), control="card=resident"):
        self.folder = tempfile.mkdtemp(prefix="lumvex-serve.")
        shutil.copy(ARGS.serve, os.path.join(self.folder, "Lumvex_Serve.exe"))
        shutil.copy(ARGS.reader, os.path.join(self.folder, "Lumvex_Read.exe"))
        if library:
            shutil.copy(ARGS.simulator, os.path.join(self.folder, "Lumvex.dll"))
        self.control = os.path.join(self.folder, "control.txt")
        self.log = os.path.join(self.folder, "calls.log")
        self.set_control(control)
        self.port = free_port()
        self.args = ["--port", str(self.port)]
        for origin in allow:
            self.args += ["--allow-origin", origin]
        self.args += list(args)
        self.process = None
        self.output = []
        self.errors = b""
        self.pid = None

    def env(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update(LUMVEX_SIM_CONTROL=self.windows_path(self.control),
                   LUMVEX_SIM_LOG=self.windows_path(self.log))
        for name in ("LUMVEX_SIM_CARD", "LUMVEX_SIM_FAULT", "LUMVEX_SIM_DELAY"):
            env.pop(name, None)
        return env

    @staticmethod
    def windows_path(path):
        return "Z:" + path.replace("/", "\\")

    def set_control(self, words):
        with open(self.control, "w") as f:
            f.write(words)

    def start(self):
        self.process = subprocess.Popen(
            [ARGS.wine_run, os.path.join(self.folder, "Lumvex_Serve.exe")] + self.args,
            cwd=self.folder, env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        listening = threading.Event()

        def pump_output():
            for line in self.process.stdout:
                line = line.decode("utf-8", "replace").rstrip("\r\n")
                self.output.append(line)
                match = re.match(r"Lumvex_Serve \S+ \(process (\d+)\)", line)
                if match:
                    self.pid = int(match.group(1))
                if line.startswith("Listening on"):
                    listening.set()
            listening.set()

        def pump_errors():
            self.errors = self.process.stderr.read()

        self.pumps = [threading.Thread(target=pump_output, daemon=True),
                      threading.Thread(target=pump_errors, daemon=True)]
        for pump in self.pumps:
            pump.start()
        listening.wait(START_TIMEOUT)
        if not any(line.startswith("Listening on") for line in self.output):
            self.stop()
            raise AssertionError(f"the service did not start: {self.output} {self.errors!r}")
        return self

    def stop(self):
        if self.process and self.process.poll() is not None:
            # It ended by itself: what it said is the only clue to why.
            print(f"\nthe service ended by itself with status {self.process.returncode};"
                  f" its last lines: {self.output[-20:]}", file=sys.stderr)
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        # A reader child started as the service was ended may outlive it
        # under Wine (still suspended, not yet in its job): it is this
        # test's, and holds the service's output open.
        for pid in self.service_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.process:
            for pump in self.pumps:
                pump.join(10)
            if not any(pump.is_alive() for pump in self.pumps):
                self.process.stdout.close()
                self.process.stderr.close()
            if self.process.returncode not in (0, -signal.SIGTERM) and self.errors:
                print(f"the service's error output: {self.errors[-2000:]!r}", file=sys.stderr)

    def close(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    def calls(self):
        """The commands of the call log, in order: 'Open', 'PreRead', 'Read', 'Close'."""
        names = {"0x41": "Open", "0x43": "PreRead", "0x49": "Read", "0x42": "Close"}
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="latin-1") as f:
            return [names[m.group(1)] for m in re.finditer(r"^UCommand1 (0x4[1239])", f.read(), re.M)]

    def service_pids(self):
        """The host processes of this copy's Windows processes: the service
        and any reader child, each found by its program's path, in this
        test's folder (the service's in the host's form, as started)."""
        prefixes = (self.folder + "/", self.windows_path(self.folder) + "\\")
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    program = f.read().split(b"\0")[0].decode("utf-8", "replace")
            except OSError:
                continue
            if program.startswith(prefixes):
                pids.append(int(entry))
        return pids

    def pids_of(self, program):
        """The host processes of this copy's service or reader children."""
        found = []
        for pid in self.service_pids():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if f.read().split(b"\0")[0].endswith(program.encode()):
                        found.append(pid)
            except OSError:
                pass
        return found

    def process_measures(self):
        """The service's open files (its sockets, under Wine host sockets)
        and private bytes (resident anonymous memory), read from its host
        process, as Wine does not count a process's handles and private
        bytes for the process itself."""
        for pid in self.service_pids():
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if not f.read().split(b"\0")[0].endswith(b"Lumvex_Serve.exe"):
                    continue
            with open(f"/proc/{pid}/status") as f:
                anon = int(re.search(r"RssAnon:\s+(\d+) kB", f.read()).group(1)) * 1024
            return len(os.listdir(f"/proc/{pid}/fd")), anon
        raise AssertionError("the service's process is not to be found")

    def private_folders(self):
        """Read folders of this copy left in the prefix's temporary folders."""
        pattern = os.path.join(wine_prefix(), "drive_c", "users", "*", "**",
                               f"Lumvex_Serve-{self.pid}-*")
        return glob.glob(pattern, recursive=True)

    def photos(self):
        return glob.glob(os.path.join(self.folder, "**", "zp.bmp"), recursive=True)

    def files_in_private_folders(self):
        return [os.path.join(where, name) for folder in self.private_folders()
                for where, _, names in os.walk(folder) for name in names]

    def check_nothing_left(self, test):
        """No photo, and no read folder but the prepared child's, empty."""
        test.assertLessEqual(len(self.private_folders()), 1, self.private_folders())
        test.assertEqual(self.files_in_private_folders(), [])
        test.assertEqual(self.photos(), [])


def console_read(env_control):
    """The console reader's JSON for one read, run directly in a folder of its own."""
    folder = tempfile.mkdtemp(prefix="lumvex-serve-direct.")
    try:
        shutil.copy(ARGS.reader, os.path.join(folder, "Lumvex_Read.exe"))
        shutil.copy(ARGS.simulator, os.path.join(folder, "Lumvex.dll"))
        control = os.path.join(folder, "control.txt")
        with open(control, "w") as f:
            f.write(env_control)
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["LUMVEX_SIM_CONTROL"] = Service.windows_path(control)
        out = subprocess.run([ARGS.wine_run, os.path.join(folder, "Lumvex_Read.exe")], cwd=folder,
                             env=env, capture_output=True, timeout=120)
        return json.loads(out.stdout.decode("utf-8"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def without_folder(answer):
    """The answer with the read's working folder left out of the photo's path."""
    text = json.dumps(answer, ensure_ascii=False)
    return json.loads(re.sub(r"[A-Z]:(\\\\[^\\\\\"]+)+\\\\zp\.bmp", "FOLDER/zp.bmp", text))


def never_overlapping(calls):
    """True when no Open comes before the previous read's Close (or its end)."""
    open_read = False
    for call in calls:
        if call == "Open":
            if open_read:
                return False
            open_read = True
        elif call == "Close":
            open_read = False
    return True


class ReadTest(unittest.TestCase):
    def test_card_read_equals_the_console_readers(self):
        with Service() as service:
            answer = read(service.port)
            self.assertEqual(answer.status, 200, answer.body)
            got = answer.json()
            self.assertEqual(got["outcome"], "card_read")
            self.assertEqual(got["photo"]["status"], "included")
            # The photo's path names the folder each read ran in.
            self.assertEqual(without_folder(got), without_folder(console_read("card=resident")))
            self.assertEqual(service.calls(), ["Open", "PreRead", "Read", "Close"])
            service.check_nothing_left(self)

    def test_cors_headers_exact(self):
        with Service(allow=(ORIGIN, "http://localhost:8080")) as service:
            cases = [
                ("allowed page", ORIGIN, ORIGIN),
                ("second allowed page", "http://localhost:8080", "http://localhost:8080"),
                ("program", None, None),
            ]
            for name, origin, echoed in cases:
                with self.subTest(name):
                    answer = read(service.port, origin=origin)
                    self.assertEqual(answer.status, 200)
                    self.assertEqual(answer.header("access-control-allow-origin"), echoed)
                    self.assertEqual(answer.header("vary"), "Origin")
                    self.assertEqual(answer.header("cache-control"), "no-store")
                    self.assertEqual(answer.header("x-content-type-options"), "nosniff")
                    self.assertEqual(answer.header("content-type"),
                                     "application/json; charset=utf-8")
                    self.assertIsNone(answer.header("access-control-allow-credentials"))
                    self.assertEqual(answer.json()["outcome"], "card_read")

    def test_preflight(self):
        with Service() as service:
            allowed = http(service.port, "OPTIONS", "/v1/read", {
                "Origin": ORIGIN, "Access-Control-Request-Method": "POST",
                "Access-Control-Request-Headers": "lumvex-client"})
            self.assertEqual(allowed.status, 204)
            self.assertEqual(allowed.header("access-control-allow-origin"), ORIGIN)
            self.assertEqual(allowed.header("access-control-allow-methods"), "POST, OPTIONS")
            self.assertEqual(allowed.header("access-control-allow-headers"),
                             "Lumvex-Client, Content-Type")
            self.assertEqual(allowed.header("vary"), "Origin")
            self.assertIsNone(allowed.header("access-control-allow-credentials"))
            for name, origin in (("another site", "https://evil.example"), ("null", "null")):
                with self.subTest(name):
                    refused = http(service.port, "OPTIONS", "/v1/read", {
                        "Origin": origin, "Access-Control-Request-Method": "POST"})
                    self.assertEqual(refused.status, 403)
                    self.assertIsNone(refused.header("access-control-allow-origin"))
            self.assertEqual(service.calls(), [])

    def test_status(self):
        with Service() as service:
            status = http(service.port, "GET", "/v1/status")
            self.assertEqual(status.status, 200)
            body = status.json()
            self.assertEqual(body["service"], "Lumvex_Serve")
            self.assertRegex(body["version"], r"^\d+\.\d+\.\d+$")
            self.assertTrue(body["library_bound"])
            self.assertEqual(body["library"]["outcome"], "library_bound")
            self.assertFalse(body["read_running"])
            self.assertEqual(service.calls(), [])

    def test_status_with_the_library_missing(self):
        with Service(library=False) as service:
            body = http(service.port, "GET", "/v1/status").json()
            self.assertFalse(body["library_bound"])
            self.assertEqual(body["library"]["outcome"], "library_not_found")
            answer = read(service.port)
            self.assertEqual(answer.status, 200)
            self.assertEqual(answer.json()["outcome"], "library_not_found")


class RefusalTest(unittest.TestCase):
    def test_each_refusal(self):
        with Service(args=["--header-limit", "2048", "--body-limit", "64"]) as service:
            port = service.port
            client = {"Lumvex-Client": "test"}
            page = {"Origin": ORIGIN, "Lumvex-Client": "test"}
            cases = [
                ("rebound host name", request_bytes("POST", "/v1/read", port, page,
                                                    host=f"evil.example:{port}"), 403),
                ("host on another port", request_bytes("POST", "/v1/read", port, page,
                                                       host=f"127.0.0.1:{port + 1}"), 403),
                ("other origin", request_bytes("POST", "/v1/read", port,
                                               dict(client, Origin="https://evil.example")), 403),
                ("null origin", request_bytes("POST", "/v1/read", port, dict(client, Origin="null")),
                 403),
                ("no Lumvex-Client", request_bytes("POST", "/v1/read", port, {"Origin": ORIGIN}),
                 403),
                ("no Lumvex-Client from a program", request_bytes("POST", "/v1/read", port), 403),
                ("GET of the read", request_bytes("GET", "/v1/read", port, page), 405),
                ("DELETE of the status", request_bytes("DELETE", "/v1/status", port), 405),
                ("unknown path", request_bytes("POST", "/v1/photo", port, page), 404),
                ("body not JSON", request_bytes("POST", "/v1/read", port, page, b"now"), 400),
                ("wait too long", request_bytes("POST", "/v1/read", port, page,
                                                b'{"wait_seconds": 31}'), 400),
                ("malformed header", f"POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                                     "Lumvex-Client test\r\n\r\n".encode(), 400),
                ("malformed request line", b"POST /v1/read HTTP/1.1 extra\r\n\r\n", 400),
                ("body too large", request_bytes("POST", "/v1/read", port, page, b"{" + b" " * 99 + b"}"),
                 413),
                ("headers too large", request_bytes("POST", "/v1/read", port,
                                                    dict(page, Padding="x" * 4000)), 431),
            ]
            for name, data, status in cases:
                with self.subTest(name):
                    answer = raw_request(port, data)
                    self.assertEqual(answer.status, status, answer.body)
                    self.assertIsInstance(answer.json()["error"], str)
                    self.assertEqual(answer.header("cache-control"), "no-store")
                    self.assertEqual(answer.header("x-content-type-options"), "nosniff")
                    self.assertNotEqual(answer.header("access-control-allow-origin"), "*")
                    self.assertEqual(service.calls(), [])
                    self.assertEqual(http(port, "GET", "/v1/status").status, 200)

    def test_no_origin_allowed(self):
        with Service(allow=()) as service:
            said = "\n".join(service.output)
            self.assertIn("No site is allowed: every browser page is refused", said)
            self.assertIn("--allow-origin", said)
            self.assertEqual(read(service.port).status, 403)
            self.assertEqual(service.calls(), [])
            self.assertEqual(read(service.port, origin=None).json()["outcome"], "card_read")


class WaitTest(unittest.TestCase):
    def test_card_placed_during_the_wait(self):
        with Service(control="fault=nocard") as service:
            result = {}
            thread = threading.Thread(target=lambda: result.update(
                answer=read(service.port, body=b'{"wait_seconds": 20}', timeout=60)))
            thread.start()
            time.sleep(3)
            service.set_control("card=resident")
            thread.join(60)
            self.assertEqual(result["answer"].status, 200)
            self.assertEqual(result["answer"].json()["outcome"], "card_read")
            calls = service.calls()
            self.assertGreater(calls.count("Open"), 1, calls)
            self.assertEqual(calls[-4:], ["Open", "PreRead", "Read", "Close"])

    def test_time_up_gives_no_card(self):
        with Service(control="fault=nocard") as service:
            started = time.monotonic()
            answer = read(service.port, body=b'{"wait_seconds": 3}', timeout=60)
            self.assertGreaterEqual(time.monotonic() - started, 2)
            self.assertEqual(answer.json()["outcome"], "no_card")
            self.assertGreater(service.calls().count("Open"), 1)

    def test_client_gone_stops_the_wait(self):
        with Service(control="fault=nocard") as service:
            sock = socket.create_connection(("127.0.0.1", service.port))
            sock.sendall(request_bytes("POST", "/v1/read", service.port,
                                       {"Lumvex-Client": "test"}, b'{"wait_seconds": 30}'))
            time.sleep(3)
            sock.close()
            time.sleep(2)
            opens = service.calls().count("Open")
            self.assertGreater(opens, 0)
            time.sleep(4)
            self.assertEqual(service.calls().count("Open"), opens)
            body = http(service.port, "GET", "/v1/status").json()
            self.assertFalse(body["read_running"])
            self.assertTrue(any(" 499 " in line for line in service.output), service.output)


class QueueTest(unittest.TestCase):
    def test_reads_at_once_never_overlap(self):
        with Service(args=["--queue-length", "8"], control="card=resident delay=300") as service:
            answers = []
            threads = [threading.Thread(target=lambda: answers.append(read(service.port, timeout=120)))
                       for _ in range(6)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(180)
            self.assertEqual([a.status for a in answers], [200] * 6)
            calls = service.calls()
            self.assertEqual(calls.count("Close"), 6)
            self.assertTrue(never_overlapping(calls), calls)

    def test_queue_full_gives_409(self):
        with Service(args=["--queue-length", "0"], control="card=resident delay=4000") as service:
            first = {}
            thread = threading.Thread(target=lambda: first.update(answer=read(service.port, timeout=60)))
            thread.start()
            deadline = time.monotonic() + ANSWER_TIMEOUT
            while not http(service.port, "GET", "/v1/status").json()["read_running"]:
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.1)
            busy = read(service.port)
            self.assertEqual(busy.status, 409)
            self.assertEqual(busy.header("retry-after"), "2")
            self.assertEqual(busy.header("access-control-allow-origin"), ORIGIN)
            thread.join(60)
            self.assertEqual(first["answer"].status, 200)
            self.assertEqual(service.calls().count("Open"), 1)

    def test_load_of_reads_and_status_requests(self):
        """20 clients at once, a read in every ten requests: every request
        answered, no two reads overlapping, and the service's handles and
        private bytes steady from one round to the next."""
        with Service(control="card=resident") as service:
            def client(index, answers):
                for n in range(10):
                    try:
                        if (index + n) % 10 == 0:
                            answers.append(("read", read(service.port, timeout=120).status))
                        else:
                            answers.append(("status", http(service.port, "GET", "/v1/status").status))
                    except OSError as error:
                        answers.append(("failed", str(error)))

            measures = []
            for round in range(3):
                answers = []
                threads = [threading.Thread(target=client, args=(i, answers)) for i in range(20)]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join(300)
                with self.subTest(round=round):
                    self.assertEqual(len(answers), 200)
                    self.assertEqual([a for a in answers if a[1] not in (200, 409)], [])
                    self.assertIn(("read", 200), answers)
                    self.assertEqual([a for a in answers if a[0] == "status" and a[1] != 200], [])
                measures.append(service.process_measures())
            calls = service.calls()
            self.assertTrue(never_overlapping(calls), calls)
            self.assertEqual(calls.count("Open"), calls.count("Close"))
            print(f"\nopen files and private bytes after each round: {measures}", file=sys.stderr)
            (files1, bytes1), (files2, bytes2) = measures[1], measures[2]
            self.assertLessEqual(files2 - files1, 4, measures)
            self.assertLess(bytes2 - bytes1, 4 << 20, measures)

    def test_slow_sockets_do_not_block_an_honest_request(self):
        """100 sockets trickling their headers a byte a second, more than
        the connections allowed: an honest status request is still answered."""
        with Service() as service:
            stop = threading.Event()
            socks = []
            for _ in range(100):
                sock = socket.create_connection(("127.0.0.1", service.port))
                sock.sendall(b"GET /v1/status HTTP/1.1\r\n")
                socks.append(sock)

            def trickle():
                while not stop.is_set():
                    for sock in socks:
                        try:
                            sock.send(b"X")
                        except OSError:
                            pass
                    stop.wait(1)

            trickler = threading.Thread(target=trickle)
            trickler.start()
            try:
                time.sleep(2)
                for _ in range(3):
                    answer = http(service.port, "GET", "/v1/status", timeout=10)
                    self.assertEqual(answer.status, 200)
            finally:
                stop.set()
                trickler.join()
                for sock in socks:
                    sock.close()


class FaultTest(unittest.TestCase):
    def check_fault(self, fault, status, outcome, timeout_setting, within):
        with Service(args=["--library-timeout", str(timeout_setting)],
                     control=f"fault={fault}") as service:
            started = time.monotonic()
            answer = read(service.port, timeout=within + 30)
            took = time.monotonic() - started
            self.assertEqual(answer.status, status, answer.body)
            self.assertEqual(answer.json()["outcome"], outcome)
            self.assertIsInstance(answer.json()["error"], str)
            self.assertLess(took, within)
            service.set_control("card=resident")
            again = read(service.port)
            self.assertEqual(again.json()["outcome"], "card_read")
            service.check_nothing_left(self)
            self.assertEqual(service.calls().count("Open"), 2)

    def test_crash_inside_read(self):
        self.check_fault("crash", 502, "library_failed", 15, 15)

    def test_read_that_never_returns(self):
        self.check_fault("hang", 504, "library_timed_out", 3, 3 + 10)


def wait_for(condition, seconds=ANSWER_TIMEOUT):
    """True as soon as `condition()` is, False when the time is up."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


class ChildTest(unittest.TestCase):
    """The reader child: prepared while the service is idle, holding none of
    the service's sockets, replaced when its library changes, and ended with
    the service; its folder owner-only and never left behind for good."""

    def test_child_holds_no_socket_of_the_service(self):
        """A connection the service closes while a reader child runs closes at
        once, not when the child ends: the child holds no copy of it."""
        with Service(args=["--read-timeout", "3", "--library-timeout", "15"],
                     control="fault=hang") as service:
            idle = socket.create_connection(("127.0.0.1", service.port), timeout=9)
            try:
                idle.sendall(f"GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1:{service.port}\r\n\r\n"
                             .encode())
                self.assertEqual(read_response(idle).status, 200)
                # The library's file changed: the read's child is started
                # now, while the idle connection is open.
                later = time.time() + 60
                os.utime(os.path.join(service.folder, "Lumvex.dll"), (later, later))
                result = {}
                reading = threading.Thread(target=lambda: result.update(
                    answer=read(service.port, timeout=60)))
                reading.start()
                # Closed by the service after its 3 idle seconds; a child
                # holding the socket would keep it open for 15.
                try:
                    self.assertEqual(idle.recv(1), b"")
                except ConnectionResetError:
                    pass
            finally:
                idle.close()
            reading.join(60)
            self.assertEqual(result["answer"].status, 504)

    def test_status_from_a_page_starts_no_child(self):
        """Status requests without Origin or the client header, as an <img>
        on any page sends them, over more than the old check's 5 seconds:
        no reader child is started, so the library is never loaded for them."""
        with Service() as service:
            before = set(service.pids_of("Lumvex_Read.exe"))
            seen = set(before)
            stop = threading.Event()

            def watch():
                while not stop.is_set():
                    seen.update(service.pids_of("Lumvex_Read.exe"))
                    time.sleep(0.02)

            watcher = threading.Thread(target=watch)
            watcher.start()
            try:
                for _ in range(8):
                    self.assertEqual(http(service.port, "GET", "/v1/status").status, 200)
                    time.sleep(1)
            finally:
                stop.set()
                watcher.join()
            self.assertEqual(seen, before)

    def test_prepared_child_replaced_when_the_library_changes(self):
        with Service() as service:
            library = os.path.join(service.folder, "Lumvex.dll")
            self.assertEqual(read(service.port).json()["outcome"], "card_read")

            def child_killed():
                killed = service.pids_of("Lumvex_Read.exe")
                for pid in killed:
                    os.kill(pid, signal.SIGKILL)
                self.assertTrue(wait_for(lambda: not set(killed) & set(
                    service.pids_of("Lumvex_Read.exe"))))

            def no_library():
                os.remove(library)

            def not_a_library():
                with open(library, "w") as f:
                    f.write("not a library")

            def the_library_again():
                os.remove(library)
                shutil.copy(ARGS.simulator, library)

            cases = [
                ("the prepared child killed", child_killed, "card_read", True),
                ("removed", no_library, "library_not_found", False),
                ("a file that is no library", not_a_library, "library_not_found", False),
                ("the library again", the_library_again, "card_read", True),
            ]
            for name, change, outcome, bound in cases:
                with self.subTest(name):
                    change()
                    self.assertEqual(read(service.port).json()["outcome"], outcome)
                    self.assertTrue(wait_for(lambda: http(service.port, "GET", "/v1/status")
                                             .json()["library_bound"] == bound))
            service.check_nothing_left(self)

    def test_library_that_hangs_while_binding(self):
        with Service(args=["--library-timeout", "3"], control="fault=hangload") as service:
            status = http(service.port, "GET", "/v1/status").json()
            self.assertFalse(status["library_bound"])
            self.assertEqual(status["library"]["outcome"], "library_timed_out")
            self.assertEqual(service.pids_of("Lumvex_Read.exe"), [])
            started = time.monotonic()
            answer = read(service.port, timeout=60)
            self.assertEqual(answer.status, 504)
            self.assertEqual(answer.json()["outcome"], "library_timed_out")
            # Its own 3 seconds, and at most one preparation's before it.
            self.assertLess(time.monotonic() - started, 3 + 3 + 10)
            service.set_control("card=resident")
            self.assertEqual(read(service.port, timeout=60).json()["outcome"], "card_read")
            service.check_nothing_left(self)

    def test_read_folder_is_owner_only(self):
        """Wine keeps no Windows security of its own on a folder: it gives
        the folder's DACL as the Unix mode, where users other than the
        service's then have no access at all."""
        with Service(control="card=resident delay=4000") as service:
            reading = threading.Thread(target=lambda: read(service.port, timeout=60))
            reading.start()
            try:
                self.assertTrue(wait_for(lambda: service.private_folders()))
                for folder in service.private_folders():
                    self.assertEqual(os.stat(folder).st_mode & 0o007, 0, folder)
            finally:
                reading.join(60)

    def test_service_ended_leaves_no_child_and_its_folder_goes_at_the_next_start(self):
        """The service ended hard during a read (End task, a crash): its reader
        child ends with it; the read's folder stays until a copy starts,
        which removes it, and keeps the folders of a copy that still runs."""
        with Service() as running:
            temp = [folder for folder in glob.glob(os.path.join(
                wine_prefix(), "drive_c", "users", "*", "Temp")) if "/Public/" not in folder][0]
            kept = os.path.join(temp, f"Lumvex_Serve-{running.pid}-999-1")
            gone = os.path.join(temp, "Lumvex_Serve-99999996-1-1")
            for folder in (kept, gone):
                os.makedirs(folder)
                with open(os.path.join(folder, "zp.bmp"), "wb") as f:
                    f.write(b"BM")
            try:
                with Service(control="card=resident delay=8000") as service:
                    reading = threading.Thread(target=lambda: self.assertRaises(
                        OSError, read, service.port, timeout=60))
                    reading.start()
                    self.assertTrue(wait_for(
                        lambda: service.calls().count("Read") == 0 and
                        http(service.port, "GET", "/v1/status").json()["read_running"]))
                    left = service.private_folders()
                    self.assertTrue(left)
                    os.kill(service.pids_of("Lumvex_Serve.exe")[0], signal.SIGKILL)
                    reading.join(60)
                    self.assertTrue(wait_for(lambda: not service.pids_of("Lumvex_Read.exe")),
                                    service.pids_of("Lumvex_Read.exe"))
                    with Service() as next_copy:
                        for folder in left + [gone]:
                            self.assertFalse(os.path.exists(folder), folder)
                        self.assertTrue(os.path.exists(kept))
                        self.assertTrue(any(line.startswith("Lumvex_Serve: removed ")
                                            for line in next_copy.output), next_copy.output)
            finally:
                shutil.rmtree(kept, ignore_errors=True)
                shutil.rmtree(gone, ignore_errors=True)


class ProgramTest(unittest.TestCase):
    def test_listens_on_loopback_only(self):
        with Service() as service:
            listing = subprocess.run(["ss", "-ltnH", f"sport = :{service.port}"],
                                     capture_output=True, text=True, check=True).stdout
            addresses = [line.split()[3] for line in listing.splitlines()]
            self.assertEqual(addresses, [f"127.0.0.1:{service.port}"], listing)

    def test_second_copy_on_the_port_fails(self):
        with Service() as service:
            second = subprocess.run(
                [ARGS.wine_run, os.path.join(service.folder, "Lumvex_Serve.exe"), "--port",
                 str(service.port)], env=service.env(), capture_output=True, timeout=120)
            self.assertNotEqual(second.returncode, 0)
            errors = [line for line in second.stderr.decode("utf-8", "replace").splitlines()
                      if not line.startswith("wine-run:")]
            self.assertEqual(len(errors), 1, errors)
            self.assertIn(f"cannot listen on 127.0.0.1:{service.port}", errors[0])
            self.assertEqual(http(service.port, "GET", "/v1/status").status, 200)

    def test_bad_arguments(self):
        exe = os.path.join(tempfile.gettempdir(), "unused")
        folder = tempfile.mkdtemp(prefix="lumvex-serve-args.")
        try:
            exe = os.path.join(folder, "Lumvex_Serve.exe")
            shutil.copy(ARGS.serve, exe)
            cases = [
                (["--bogus"], "unknown argument \"--bogus\""),
                (["--port"], "--port needs a value"),
                (["--port", "0"], "port takes a whole number"),
                (["--allow-origin", "*"], "allow-origin takes an origin"),
                (["--allow-origin", "https://desk.example/"], "allow-origin takes an origin"),
                (["--settings", "Z:\\nowhere\\none.settings"], "no settings file"),
            ]
            for args, said in cases:
                with self.subTest(" ".join(args)):
                    run = subprocess.run([ARGS.wine_run, exe] + args, capture_output=True,
                                         timeout=120)
                    self.assertEqual(run.returncode, 2)
                    lines = run.stderr.decode("utf-8").splitlines()
                    self.assertTrue(lines[0].startswith("Lumvex_Serve: "), lines)
                    self.assertIn(said, lines[0])
                    self.assertTrue(lines[1].startswith("Usage: Lumvex_Serve"), lines)
                    self.assertEqual(run.stdout, b"")
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_settings_file_beside_the_program(self):
        service = Service(allow=())
        service.args = []
        with open(os.path.join(service.folder, "Lumvex_Serve.settings"), "w", encoding="utf-8") as f:
            f.write(f"# front desk\nport = {service.port}\nallow-origin = {ORIGIN}\nqueue-length = 2\n")
        with service:
            said = "\n".join(service.output)
            self.assertIn(f"allow-origin         {ORIGIN}", said)
            self.assertRegex(said, r"queue-length\s+2")
            self.assertEqual(read(service.port).json()["outcome"], "card_read")

    def test_install_and_uninstall(self):
        key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
        folder = tempfile.mkdtemp(prefix="lumvex-serve-install.")
        try:
            exe = os.path.join(folder, "Lumvex_Serve.exe")
            shutil.copy(ARGS.serve, exe)

            def run(*args):
                return subprocess.run([ARGS.wine_run] + list(args), capture_output=True,
                                      timeout=120)

            def query():
                return run("reg", "query", key, "/v", "Lumvex_Serve")

            installed = run(exe, "--install")
            self.assertEqual(installed.returncode, 0, installed.stderr)
            self.assertIn(b"will start at this user's logon", installed.stdout)
            value = query().stdout.decode("utf-8", "replace")
            self.assertIn('"' + Service.windows_path(exe).replace("Z:", "") , value.replace("Z:", ""))
            removed = run(exe, "--uninstall")
            self.assertEqual(removed.returncode, 0)
            self.assertIn(b"will no longer start at logon", removed.stdout)
            self.assertNotEqual(query().returncode, 0)
            again = run(exe, "--uninstall")
            self.assertEqual(again.returncode, 0)
            self.assertIn(b"was not set to start at logon", again.stdout)
        finally:
            subprocess.run([ARGS.wine_run, "reg", "delete", key, "/v", "Lumvex_Serve", "/f"],
                           capture_output=True)
            shutil.rmtree(folder, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--serve", required=True)
    parser.add_argument("--reader", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--wine-run", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.wine_run = os.path.abspath(ARGS.wine_run)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Lumvex_Serve.exe run for real under Wine, in a fresh folder beside the
console reader and the simulated library, spoken to over 127.0.0.1 from
here: Wine's sockets are the host's. Every test starts its own service on a
free port and ends it, whatever happens.

    check_service.py --serve EXE --reader EXE --simulator DLL --wine-run SCRIPT [unittest args]
"""

import contextlib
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "common"))
from lumvex_harness import (ANSWER_TIMEOUT, ORIGIN, START_TIMEOUT, NamingResult, Service, http,  # noqa: E402
                            keep_answer, parse_program_args, raw_request, read, read_response,
                            request_bytes, windows_path, wine_prefix)

ARGS = None


def console_read(env_control, *args):
    """The console reader's JSON for one read, run directly in a folder of its own."""
    folder = tempfile.mkdtemp(prefix="lumvex-serve-direct.")
    try:
        shutil.copy(ARGS.reader, os.path.join(folder, "Lumvex_Read.exe"))
        shutil.copy(ARGS.simulator, os.path.join(folder, "Lumvex.dll"))
        control = os.path.join(folder, "control.txt")
        with open(control, "w") as f:
            f.write(env_control)
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["LUMVEX_SIM_CONTROL"] = windows_path(control)
        out = subprocess.run([ARGS.wine_run, os.path.join(folder, "Lumvex_Read.exe")] + list(args),
                             cwd=folder, env=env, capture_output=True, timeout=120)
        keep_answer(out.stdout)
        return json.loads(out.stdout.decode("utf-8"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def strings_in(value):
    """Every string in a JSON value, members' names included, at any depth."""
    if isinstance(value, str):
        return [value]
    if isinstance(value, dict):
        return [t for k, v in value.items() for t in [k] + strings_in(v)]
    if isinstance(value, list):
        return [t for v in value for t in strings_in(v)]
    return []


def windows_temp_folder():
    """The temporary folder of the prefix's user, as the service sees it."""
    out = subprocess.run([ARGS.wine_run, "cmd", "/c", "echo", "%TEMP%"], capture_output=True,
                         timeout=120, env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
    folder = out.stdout.decode("utf-8", "replace").strip().rstrip("\\")
    if not re.match(r"^[A-Za-z]:\\.+", folder):
        raise AssertionError(f"no temporary folder from cmd: {out.stdout!r} {out.stderr!r}")
    return folder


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
            # The service runs the console reader with --no-paths: no folder
            # of its run is in the answer, so the two are equal whole.
            self.assertEqual(got, console_read("card=resident", "--no-paths"))
            self.assertEqual(service.calls(), ["Open", "PreRead", "Read", "Close"])
            service.check_nothing_left(self)

    def test_photo_the_parser_refuses_is_handed_over_as_refused(self):
        # The same answer as the console reader's: no bytes, a word that says why.
        for fault, reason in (("pngphoto", "not_bitmap"), ("textphoto", "not_bitmap"),
                              ("cutphoto", "unusable_bitmap")):
            with self.subTest(fault), Service(control=f"card=foreign fault={fault}") as service:
                answer = read(service.port)
                self.assertEqual(answer.status, 200, answer.body)
                got = answer.json()
                self.assertEqual(got["outcome"], "card_read")
                self.assertEqual(got["exit_code"], 0)
                self.assertEqual(got["photo"]["status"], "refused")
                self.assertEqual(got["photo"]["reason"], reason)
                self.assertNotIn("base64", got["photo"])
                self.assertEqual(got["card"]["nationality"], "CAN")
                self.assertEqual(got,
                                 console_read(f"card=foreign fault={fault}", "--no-paths"))
                self.assertEqual(service.photos(), [])

    def test_control_file_chooses_each_kind_and_fault_per_read(self):
        # One service, the control file rewritten before each read, as
        # sim/README.md tells an integrator to do.
        rows = [("card=resident", 200, "card_read", "resident_id"),
                ("card=fingerprint", 200, "card_read", "resident_id_fingerprint"),
                ("card=foreign", 200, "card_read", "foreign_permanent_resident"),
                ("card=permit", 200, "card_read", "hmt_residence_permit"),
                ("card=permit fault=nocard", 200, "no_card", None),
                ("card=permit fault=nodevice", 200, "no_device", None)]
        with Service() as service:
            for words, status, outcome, kind in rows:
                with self.subTest(words):
                    service.set_control(words)
                    answer = read(service.port)
                    self.assertEqual(answer.status, status, answer.body)
                    self.assertEqual(answer.json()["outcome"], outcome)
                    self.assertEqual(answer.json().get("kind"), kind)

    def test_no_local_path_in_any_answer(self):
        """No text in a read's answer or the status answer holds the
        service's temporary folder (the account's name is in it) or its
        program folder, nor any drive's path: with the library there and
        without it."""
        temp = windows_temp_folder().lower()
        for name, library, outcome in (("library there", True, "card_read"),
                                       ("no library", False, "library_not_found")):
            with self.subTest(name), Service(library=library) as service:
                program = windows_path(service.folder).lower()
                answer = read(service.port)
                self.assertEqual(answer.json()["outcome"], outcome)
                status = http(service.port, "GET", "/v1/status")
                for what, body in (("read", answer.json()), ("status", status.json())):
                    texts = strings_in(body)
                    self.assertEqual([t for t in texts if temp in t.lower()], [], what)
                    self.assertEqual([t for t in texts if program in t.lower()], [], what)
                    self.assertEqual([t for t in texts if re.search(r"[A-Za-z]:[\\/]", t)], [],
                                     what)
                if library:
                    self.assertEqual(answer.json()["fields"]["photo_path"], "zp.bmp")
                else:
                    self.assertEqual(answer.json()["load_failure"]["path"], "Lumvex.dll")
                    self.assertEqual(status.json()["library"]["load_failure"]["path"],
                                     "Lumvex.dll")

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
            self.assertEqual(list(body)[0], "schema_version")
            self.assertEqual(body["schema_version"], 1)
            self.assertEqual(body["service"], "Lumvex_Serve")
            self.assertRegex(body["version"], r"^\d+\.\d+\.\d+$")
            self.assertTrue(body["library_bound"])
            self.assertEqual(body["library"]["outcome"], "library_bound")
            self.assertEqual(body["mode"], "console")
            self.assertIs(body["library"]["simulator"], True)
            self.assertFalse(body["read_running"])
            self.assertEqual(service.calls(), [])

    def test_status_with_the_library_missing(self):
        with Service(library=False) as service:
            body = http(service.port, "GET", "/v1/status").json()
            self.assertFalse(body["library_bound"])
            self.assertEqual(body["library"]["outcome"], "library_not_found")
            self.assertIs(body["library"]["simulator"], False)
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
                    self.assertEqual(list(answer.json()), ["schema_version", "error"])
                    self.assertEqual(answer.json()["schema_version"], 1)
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
            self.assertEqual(list(busy.json()), ["schema_version", "error", "outcome"])
            self.assertEqual(busy.json()["outcome"], "busy")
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
        with Service() as service, trickling(service.port, 100, b"GET /v1/status HTTP/1.1\r\n"):
            time.sleep(2)
            for _ in range(3):
                answer = http(service.port, "GET", "/v1/status", timeout=10)
                self.assertEqual(answer.status, 200)


@contextlib.contextmanager
def trickling(port, count, opening):
    """`count` sockets that each send `opening`, then a byte a second each
    until the block ends."""
    stop = threading.Event()
    socks = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
    for sock in socks:
        sock.sendall(opening)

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
        yield
    finally:
        stop.set()
        trickler.join()
        for sock in socks:
            sock.close()


class ConnectionTest(unittest.TestCase):
    def test_kept_alive_rounds_several_at_once(self):
        """A read and a status request in turn over one kept-alive
        connection, on six connections at once: the read's answer and the end
        of the watch on its client finish in either order, and every request
        on the connection is answered once."""
        with Service(args=["--queue-length", "8"]) as service:
            failures = []

            def client(index):
                try:
                    with socket.create_connection(("127.0.0.1", service.port),
                                                  timeout=120) as sock:
                        for round in range(15):
                            sock.sendall(request_bytes("POST", "/v1/read", service.port,
                                                       {"Lumvex-Client": "test"}, keep_alive=True))
                            answer = read_response(sock)
                            if answer.status != 200 or answer.json()["outcome"] != "card_read":
                                failures.append((index, round, "read", answer.status, answer.body))
                                return
                            sock.sendall(request_bytes("GET", "/v1/status", service.port,
                                                       keep_alive=True))
                            answer = read_response(sock)
                            if answer.status != 200 or not answer.json()["library_bound"]:
                                failures.append((index, round, "status", answer.status, answer.body))
                                return
                except OSError as error:
                    failures.append((index, "failed", str(error)))

            threads = [threading.Thread(target=client, args=(i,)) for i in range(6)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(600)
            # The service's lines name each change in what the library's
            # binding gave.
            self.assertEqual(failures, [], service.output_text())
            self.assertIsNone(service.process.poll(), "the service ended")
            calls = service.calls()
            self.assertEqual(calls.count("Open"), 6 * 15)
            self.assertTrue(never_overlapping(calls), calls)
            service.check_nothing_left(self)

    def test_lingering_sockets_do_not_block_an_honest_request(self):
        """80 sockets (more than the 64 connections allowed) that each sent a
        whole request, HTTP/1.0 so that its answer closes the connection, and
        then trickle a byte a second: an honest status request is still
        answered within 10 seconds, while they trickle and after."""
        with Service() as service:
            request = f"GET /v1/status HTTP/1.0\r\nHost: 127.0.0.1:{service.port}\r\n\r\n"
            with trickling(service.port, 80, request.encode()):
                for wait in (1, 4):
                    with self.subTest(after=wait):
                        time.sleep(wait)
                        answer = http(service.port, "GET", "/v1/status", timeout=10)
                        self.assertEqual(answer.status, 200)
            service.check_nothing_left(self)


class FaultTest(unittest.TestCase):
    def check_fault(self, fault, status, outcome, timeout_setting, within):
        with Service(args=["--library-timeout", str(timeout_setting)],
                     control=f"fault={fault}") as service:
            started = time.monotonic()
            answer = read(service.port, timeout=within + 30)
            took = time.monotonic() - started
            self.assertEqual(answer.status, status, answer.body)
            self.assertEqual(list(answer.json()), ["schema_version", "error", "outcome"])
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

    def test_plain_http_origin_on_the_network_refused(self):
        """An http origin of a host on the network stops the start with one
        line that says why, from the command line or the settings file, and
        nothing listens."""
        cases = [
            ("on the command line", ["--allow-origin", "http://desk.example"], None,
             "http://desk.example"),
            ("in the settings file", [], "allow-origin = http://10.0.0.7:8080\n",
             "http://10.0.0.7:8080"),
            ("the setting saying no", ["--allow-insecure-http-origins", "no", "--allow-origin",
                                       "https://desk.example", "--allow-origin",
                                       "http://desk.example"], None, "http://desk.example"),
        ]
        for name, args, settings, origin in cases:
            with self.subTest(name):
                service = Service(allow=())
                try:
                    service.args += args
                    if settings:
                        with open(os.path.join(service.folder, "Lumvex_Serve.settings"), "w") as f:
                            f.write(settings)
                    process = subprocess.Popen(
                        [ARGS.wine_run, os.path.join(service.folder, "Lumvex_Serve.exe")] +
                        service.args, cwd=service.folder, env=service.env(),
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
                    try:
                        out, err = process.communicate(timeout=START_TIMEOUT)
                    except subprocess.TimeoutExpired:
                        os.killpg(process.pid, signal.SIGKILL)
                        out, err = process.communicate()
                        self.fail(f"the service started: {out!r}")
                    self.assertEqual(process.returncode, 2, out)
                    self.assertNotIn(b"Listening on", out)
                    errors = [line for line in err.decode("utf-8").splitlines()
                              if not line.startswith("wine-run:")]
                    self.assertEqual(len(errors), 1, errors)
                    self.assertTrue(errors[0].startswith(f"Lumvex_Serve: allow-origin {origin} "
                                                         "refused: a plain-http site"), errors)
                    self.assertIn("allow-insecure-http-origins = yes", errors[0])
                finally:
                    service.close()

    def test_plain_http_origin_taken_when_the_owner_says_so(self):
        with Service(allow=("http://desk.example", "http://localhost:8080"),
                     args=["--allow-insecure-http-origins", "yes"]) as service:
            said = "\n".join(service.output)
            self.assertIn("  allow-origin         http://desk.example  (plain http on the "
                          "network: insecure)\n", said)
            self.assertIn("  allow-origin         http://localhost:8080\n", said)
            warnings = [line for line in service.output if line.startswith("Warning:")]
            self.assertEqual(len(warnings), 1, warnings)
            self.assertIn("allow-origin http://desk.example is plain http on the network",
                          warnings[0])
            answer = read(service.port, origin="http://desk.example")
            self.assertEqual(answer.json()["outcome"], "card_read")
            self.assertEqual(answer.header("access-control-allow-origin"), "http://desk.example")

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
            self.assertIn('"' + Service.windows_path(exe).replace("Z:", "") + '" --logon',
                          value.replace("Z:", ""))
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


def pe_subsystem(path):
    """The subsystem a PE file's optional header names: 2 a GUI program (no
    console), 3 a console program (Windows opens a console window for it when
    it starts without one, as from the Run key or as a service)."""
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = int.from_bytes(data[0x3C:0x40], "little")
    return int.from_bytes(data[pe + 24 + 68 : pe + 24 + 70], "little")


def user_log_file():
    """The log a copy started at logon writes: %LOCALAPPDATA%\\Lumvex in the prefix."""
    users = os.path.join(wine_prefix(), "drive_c", "users")
    folders = [os.path.join(users, name, "AppData", "Local", "Lumvex")
               for name in os.listdir(users) if name.lower() != "public"]
    return os.path.join(folders[0], "Lumvex_Serve.log")


def read_text(path):
    """A file's UTF-8 text; empty while it does not exist."""
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class WindowTest(unittest.TestCase):
    def test_no_console_at_logon_or_as_a_service(self):
        # What the Run key and the service start is this file itself.
        self.assertEqual(pe_subsystem(ARGS.serve), 2, "Lumvex_Serve.exe is not a GUI program")

    def test_by_hand_it_still_prints(self):
        # A GUI program whose output is redirected writes there, as the
        # console run did.
        run = subprocess.run([ARGS.wine_run, ARGS.serve, "--help"], capture_output=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0)
        self.assertTrue(run.stdout.startswith(b"Usage: Lumvex_Serve"), run.stdout[:200])


class LogTest(unittest.TestCase):
    def test_blocked_output_never_blocks_an_answer(self):
        # The service's output is a pipe this test stops reading: once full,
        # every write to it waits, as a console held by a Quick Edit
        # selection does. The answers must go on all the same.
        with Service() as service:
            service.output_held.set()
            long_path = "/" + "x" * 99
            for _ in range(2000):
                self.assertEqual(http(service.port, "GET", long_path).status, 404)
            times = []
            for _ in range(5):
                started = time.monotonic()
                self.assertEqual(http(service.port, "GET", "/v1/status", timeout=10).status, 200)
                times.append(time.monotonic() - started)
            self.assertLess(sorted(times)[2], 1.0, times)
            self.assertEqual(read(service.port).json()["outcome"], "card_read")
            service.output_released.set()
            deadline = time.monotonic() + ANSWER_TIMEOUT
            while time.monotonic() < deadline and not any(
                    "log lines dropped" in line for line in service.output):
                time.sleep(0.2)
            self.assertTrue(any("log lines dropped" in line for line in service.output),
                            service.output[-5:])

    def test_log_file_at_logon(self):
        log = user_log_file()
        for name in (log, log + ".1"):
            if os.path.exists(name):
                os.remove(name)
        service = Service(args=("--logon",))
        try:
            service.process = subprocess.Popen(
                [ARGS.wine_run, os.path.join(service.folder, "Lumvex_Serve.exe")] + service.args,
                cwd=service.folder, env=service.env(), stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, start_new_session=True)
            service.pumps = []
            listening = f"Listening on http://127.0.0.1:{service.port}"
            deadline = time.monotonic() + START_TIMEOUT
            while time.monotonic() < deadline and listening not in read_text(log):
                time.sleep(0.2)
            body = http(service.port, "GET", "/v1/status").json()
            self.assertEqual(body["mode"], "logon")
            self.assertEqual(read(service.port).json()["outcome"], "card_read")
            service.set_control("card=resident fault=nocard")
            self.assertEqual(read(service.port).json()["outcome"], "no_card")
            self.assertEqual(read(service.port, origin="https://other.example").status, 403)

            # A second copy at logon finds the port held: it says so in the
            # log and ends.
            second = subprocess.run(
                [ARGS.wine_run, os.path.join(service.folder, "Lumvex_Serve.exe"), "--logon",
                 "--port", str(service.port)], env=service.env(), capture_output=True,
                timeout=120)
            self.assertEqual(second.returncode, 1)
            self.assertEqual(second.stdout, b"")

            deadline = time.monotonic() + ANSWER_TIMEOUT
            wanted = [(f"{ORIGIN} POST /v1/read 200 card_read ", 1),
                      (f"{ORIGIN} POST /v1/read 200 no_card ", 1),
                      ("https://other.example POST /v1/read 403 origin_not_allowed ", 1),
                      (f"Refused to start: cannot listen on 127.0.0.1:{service.port}", 1)]
            while True:
                with open(log, "rb") as f:
                    data = f.read()
                text = data.decode("utf-8")
                if all(text.count(line) == n for line, n in wanted) or (
                        time.monotonic() > deadline):
                    break
                time.sleep(0.2)
            for line, n in wanted:
                self.assertEqual(text.count(line), n, f"{line!r} in {text[-2000:]}")
            self.assertIn("mode logon", text)
            self.assertIn("Library check: library_bound", text)
            # The card's holder and number, in every encoding they could take.
            for secret in ("李明轩", "110108198704220318"):
                for encoding in ("utf-8", "gbk", "utf-16-le"):
                    self.assertNotIn(secret.encode(encoding), data, f"{secret} as {encoding}")
            self.assertEqual(data.count(b"\n"), data.count(b"\r\n"))
        finally:
            service.close()
            for name in (log, log + ".1"):
                if os.path.exists(name):
                    os.remove(name)


def main():
    global ARGS
    ARGS, rest = parse_program_args(__doc__)
    unittest.main(argv=[sys.argv[0]] + rest,
                  testRunner=unittest.TextTestRunner(verbosity=2, resultclass=NamingResult))


if __name__ == "__main__":
    main()

"""What the Python tests of the service and the web page share: a free
port, host paths as Wine's programs see them, an HTTP client that sends
exactly the bytes a test means, and `Service`, Lumvex_Serve.exe run for real
under Wine in a fresh folder beside the console reader and the simulated
library.

A test script imports it from tests/common/ and calls `parse_program_args`
once; every `Service` then takes its programs from there."""

import argparse
import fcntl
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
import unittest
import urllib.request

ORIGIN = "https://desk.example"
# How long a service may take to start under Wine, and a request to be
# answered when nothing makes it wait: bounds for a hung service, not
# measures of speed.
START_TIMEOUT = 60
ANSWER_TIMEOUT = 30

# The programs under test, as parse_program_args read them.
PROGRAMS = None


def parse_program_args(description, *extra):
    """The command line every service test takes: --serve, --reader,
    --simulator, --wine-run (and the `extra` options, each required). Returns
    the programs and the arguments left for the caller."""
    global PROGRAMS
    parser = argparse.ArgumentParser(description=description)
    for name in ("--serve", "--reader", "--simulator", "--wine-run") + extra:
        parser.add_argument(name, required=True)
    PROGRAMS, rest = parser.parse_known_args()
    PROGRAMS.wine_run = os.path.abspath(PROGRAMS.wine_run)
    # As scripts/wine-run says: it alone knows which prefix a test runs in.
    PROGRAMS.prefix = subprocess.run([PROGRAMS.wine_run, "--print-prefix"], check=True,
                                     capture_output=True, text=True).stdout.strip()
    hold_prefix()
    return PROGRAMS, rest


# Held for the whole test script: the tests look into the prefix's temporary
# folder, registry and log, and another script's service there would be seen
# as theirs. A server CTest gave this script is its own, and the lock is then
# never waited for; run by hand, the scripts take turns.
_prefix_lock = None


def hold_prefix():
    global _prefix_lock
    _prefix_lock = open(os.path.join(wine_prefix(), ".service-test-lock"), "w")
    fcntl.flock(_prefix_lock, fcntl.LOCK_EX)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def windows_path(path):
    """A host path as Windows programs under Wine see it: the host's root is drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_prefix():
    """The prefix scripts/wine-run runs the programs in."""
    return PROGRAMS.prefix


def wine_environment():
    """This process's environment for a program under Wine: no display (the
    service and the console reader open no window) and none of the
    simulator's settings, which a test gives through its control file."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    for name in ("LUMVEX_SIM_CARD", "LUMVEX_SIM_FAULT", "LUMVEX_SIM_DELAY"):
        env.pop(name, None)
    return env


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


# The test running now (ReadTest.test_status): the answers it receives are
# kept under its name (NamingResult).
current_test = "serve"


def keep_answer(body):
    """With LUMVEX_ANSWER_DIR set, a JSON answer is kept there as it came, one
    file per answer named after the test, for the check against the schemas
    (web/schema/check_answers.py)."""
    folder = os.environ.get("LUMVEX_ANSWER_DIR")
    if not folder or not body.startswith(b"{"):
        return
    for n in range(1, 10000):
        try:
            with open(os.path.join(folder, f"serve.{current_test}-{n}.json"), "xb") as f:
                f.write(body)
            return
        except FileExistsError:
            continue
    raise AssertionError(f"no free name for an answer of {current_test} in {folder}")


class NamingResult(unittest.TextTestResult):
    """Makes the running test's name known to keep_answer."""

    def startTest(self, test):
        global current_test
        current_test = test.id().split(".", 1)[-1]
        super().startTest(test)


def raw_request(port, data, timeout=ANSWER_TIMEOUT):
    """The one way a test's request reaches the service: these bytes, one
    answer, kept for the schema check when it is JSON."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(data)
        response = read_response(sock)
    if str(response.header("content-type")).startswith("application/json"):
        keep_answer(response.body)
    return response


def request_bytes(method, path, port, headers=None, body=b"", host=None, keep_alive=False):
    lines = [f"{method} {path} HTTP/1.1", f"Host: {host or f'127.0.0.1:{port}'}"]
    for name, value in (headers or {}).items():
        lines.append(f"{name}: {value}")
    if body or method == "POST":
        lines.append(f"Content-Length: {len(body)}")
    if not keep_alive:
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
    beside them. `port` picks the port (a free one when None)."""

    windows_path = staticmethod(windows_path)

    def __init__(self, args=(), library=True, allow=(ORIGIN,), control="card=resident", port=None):
        self.folder = tempfile.mkdtemp(prefix="lumvex-serve.")
        shutil.copy(PROGRAMS.serve, os.path.join(self.folder, "Lumvex_Serve.exe"))
        shutil.copy(PROGRAMS.reader, os.path.join(self.folder, "Lumvex_Read.exe"))
        if library:
            shutil.copy(PROGRAMS.simulator, os.path.join(self.folder, "Lumvex.dll"))
        self.control = os.path.join(self.folder, "control.txt")
        self.log = os.path.join(self.folder, "calls.log")
        self.set_control(control)
        self.port = port or free_port()
        self.args = ["--port", str(self.port)]
        for origin in allow:
            self.args += ["--allow-origin", origin]
        self.args += list(args)
        self.process = None
        self.output = []
        self.errors = b""
        self.pid = None
        self.listening = threading.Event()
        # Set: the output is no longer read, and the pipe fills.
        self.output_held = threading.Event()
        self.output_released = threading.Event()

    def env(self):
        env = wine_environment()
        env.update(LUMVEX_SIM_CONTROL=windows_path(self.control),
                   LUMVEX_SIM_LOG=windows_path(self.log))
        return env

    def set_control(self, words):
        with open(self.control, "w") as f:
            f.write(words)

    def start(self, wait=True):
        """Starts the service; with `wait`, returns once it listens (or
        fails the test). Without, `wait_listening` does that later, so that
        the caller can start something else meanwhile."""
        self.process = subprocess.Popen(
            [PROGRAMS.wine_run, os.path.join(self.folder, "Lumvex_Serve.exe")] + self.args,
            cwd=self.folder, env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True)

        def pump_output():
            for line in self.process.stdout:
                if self.output_held.is_set():
                    self.output_released.wait()
                line = line.decode("utf-8", "replace").rstrip("\r\n")
                self.output.append(line)
                match = re.match(r"Lumvex_Serve \S+ \(process (\d+)\)", line)
                if match:
                    self.pid = int(match.group(1))
                if line.startswith("Listening on"):
                    self.listening.set()
            self.listening.set()

        def pump_errors():
            self.errors = self.process.stderr.read()

        self.pumps = [threading.Thread(target=pump_output, daemon=True),
                      threading.Thread(target=pump_errors, daemon=True)]
        for pump in self.pumps:
            pump.start()
        if wait and not self.wait_listening():
            self.stop()
            raise AssertionError(f"the service did not start: {self.output} {self.errors!r}")
        return self

    def wait_listening(self, seconds=START_TIMEOUT):
        """True once the service says it listens; false when it ended first or not within `seconds`."""
        self.listening.wait(seconds)
        return any(line.startswith("Listening on") for line in self.output)

    def status(self):
        """The status and JSON of GET /v1/status, as a program on this PC asks."""
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/v1/status",
                                    timeout=ANSWER_TIMEOUT) as answer:
            return answer.status, json.loads(answer.read().decode("utf-8"))

    def output_text(self):
        return "\n".join(self.output)

    def stop(self):
        self.output_released.set()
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

    def clear_log(self):
        open(self.log, "w").close()

    def calls(self):
        """The commands of the call log, in order: 'Open', 'PreRead', 'Read', 'Close'."""
        names = {"0x41": "Open", "0x43": "PreRead", "0x49": "Read", "0x42": "Close"}
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="latin-1") as f:
            return [names[m.group(1)] for m in re.finditer(r"^UCommand1 (0x4[1239])", f.read(), re.M)]

    def opens(self):
        """How many reads the library saw begin: an Open starts every one."""
        return self.calls().count("Open")

    def service_pids(self):
        """The host processes of this copy's Windows processes: the service
        and any reader child, each found by its program's path, in this
        test's folder (the service's in the host's form, as started). A
        child whose start the service's end cut short may still be Wine's
        loader, its program the loader's first argument."""
        prefixes = (self.folder + "/", windows_path(self.folder) + "\\")
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    args = f.read().decode("utf-8", "replace").split("\0")
            except OSError:
                continue
            if args[0].startswith(prefixes) or (
                    os.path.basename(args[0]).startswith("wine") and len(args) > 1
                    and args[1].startswith(prefixes)):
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
        raise AssertionError("the service's process is not to be found; "
                             f"its last lines: {self.output[-20:]}")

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

#!/usr/bin/env python3
"""The loopback service's cost, as docs/benchmark.md shows it:

- a read through the service (POST /v1/read) against the same read by
  Lumvex_Read.exe run directly, in rounds that alternate the two; the
  median of each round, and the median of the rounds' ratios with their
  spread;
- status requests a second with 10 keep-alive clients at once.

    bench/serve_bench.py --serve EXE --reader EXE --simulator DLL --wine-run SCRIPT
                         [--reads 10] [--rounds 3] [--seconds 10] [--settle 1]

Both reads run under Wine beside the simulated library (card=resident, no
delay) in folders of their own. Each timed read starts after a pause
(--settle seconds), in which the service prepares its next reader child: on
two cores that work would otherwise run during the direct read and slow it.
A benchmark: nothing here passes or fails.
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "common"))
from lumvex_harness import free_port  # noqa: E402


def layout(args, with_serve):
    folder = tempfile.mkdtemp(prefix="lumvex-serve-bench.")
    shutil.copy(args.reader, os.path.join(folder, "Lumvex_Read.exe"))
    shutil.copy(args.simulator, os.path.join(folder, "Lumvex.dll"))
    if with_serve:
        shutil.copy(args.serve, os.path.join(folder, "Lumvex_Serve.exe"))
    return folder


def http_read(port):
    body = (f"POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nLumvex-Client: bench\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n").encode()
    with socket.create_connection(("127.0.0.1", port)) as sock:
        sock.sendall(body)
        data = b""
        while chunk := sock.recv(65536):
            data += chunk
    if b" 200 " not in data.split(b"\r\n", 1)[0] or b'"card_read"' not in data:
        raise RuntimeError(f"the service did not read: {data[:200]!r}")


def status_client(port, stop, counts, index):
    request = f"GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    with socket.create_connection(("127.0.0.1", port)) as sock:
        pending = b""
        while not stop.is_set():
            sock.sendall(request)
            while b"\r\n\r\n" not in pending:
                pending += sock.recv(65536)
            head, _, pending = pending.partition(b"\r\n\r\n")
            length = int(head.lower().split(b"content-length:")[1].split(b"\r\n")[0])
            while len(pending) < length:
                pending += sock.recv(65536)
            pending = pending[length:]
            counts[index] += 1
            # A connection carries keep-alive-requests (100) requests; the
            # service closes it after the last.
            if counts[index] % 100 == 0:
                return status_client(port, stop, counts, index)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("--serve", "--reader", "--simulator", "--wine-run"):
        parser.add_argument(name, required=True)
    parser.add_argument("--reads", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--settle", type=float, default=1)
    args = parser.parse_args()
    args.wine_run = os.path.abspath(args.wine_run)
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.update(LUMVEX_SIM_CARD="resident", LUMVEX_SIM_FAULT="none", LUMVEX_SIM_DELAY="0")
    env.pop("LUMVEX_SIM_CONTROL", None)
    env.pop("LUMVEX_SIM_LOG", None)

    direct = layout(args, False)
    served = layout(args, True)
    port = free_port()
    service = subprocess.Popen(
        [args.wine_run, os.path.join(served, "Lumvex_Serve.exe"), "--port", str(port)],
        cwd=served, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
        start_new_session=True)
    try:
        for line in service.stdout:
            if line.startswith(b"Listening on"):
                break
        threading.Thread(target=service.stdout.read, daemon=True).start()
        http_read(port)  # warm: the first read loads what every later one finds loaded
        ratios = []
        for round_index in range(args.rounds):
            times = {"direct": [], "service": []}
            for _ in range(args.reads):
                time.sleep(args.settle)
                started = time.perf_counter()
                out = subprocess.run([args.wine_run, os.path.join(direct, "Lumvex_Read.exe")],
                                     cwd=direct, env=env, capture_output=True)
                times["direct"].append(time.perf_counter() - started)
                if out.returncode != 0:
                    raise RuntimeError(f"Lumvex_Read.exe ended with {out.returncode}:"
                                       f" {out.stderr[-500:]!r}")
                time.sleep(args.settle)
                started = time.perf_counter()
                http_read(port)
                times["service"].append(time.perf_counter() - started)
            d = statistics.median(times["direct"]) * 1000
            s = statistics.median(times["service"]) * 1000
            ratios.append(s / d)
            print(f"round {round_index + 1}: read direct {d:.0f} ms, through the service {s:.0f} ms,"
                  f" ratio {s / d:.3f}")
        print(f"read through the service / direct: median of rounds {statistics.median(ratios):.3f}"
              f" (rounds {min(ratios):.3f} - {max(ratios):.3f})")

        stop = threading.Event()
        counts = [0] * 10
        clients = [threading.Thread(target=status_client, args=(port, stop, counts, i))
                   for i in range(10)]
        started = time.perf_counter()
        for client in clients:
            client.start()
        time.sleep(args.seconds)
        stop.set()
        for client in clients:
            client.join()
        took = time.perf_counter() - started
        print(f"status requests, 10 keep-alive clients: {sum(counts) / took:.0f} a second"
              f" ({sum(counts)} in {took:.1f} s)")
    finally:
        os.killpg(service.pid, 15)
        service.wait()
        shutil.rmtree(direct, ignore_errors=True)
        shutil.rmtree(served, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

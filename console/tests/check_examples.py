#!/usr/bin/env python3
"""Runs the console reader as its README tells another language to: the
Python line of package/README.txt, as written but for the program's path,
which goes through Wine here. Then every simulator mode once more, read
by Python's own JSON parser from strictly decoded UTF-8. Every run is
without a display: the reader must work from a service or a script."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

FAULTS = ["none", "nodevice", "nocard", "nophoto", "nonul", "badbytes", "limits",
          "emptyphoto", "cutphoto", "textphoto", "widephoto", "hugephoto", "folderphoto"]
CARDS = ["resident", "fingerprint", "foreign", "permit"]
EXIT_CODES = {"card_read": 0, "no_device": 3, "no_card": 4}

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def readme_python_line(readme):
    """The code of the README's one-line Python example."""
    with open(readme, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith('python -c "') and "json.loads" in line:
                return line[len('python -c "'):-1]
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--wine-run", required=True)
    args = parser.parse_args()
    wine_run = os.path.abspath(args.wine_run)

    folder = tempfile.mkdtemp(prefix="lumvex-read-example.")
    try:
        shutil.copy(args.exe, os.path.join(folder, "Lumvex_Read.exe"))
        shutil.copy(args.simulator, os.path.join(folder, "Lumvex.dll"))
        exe = os.path.join(folder, "Lumvex_Read.exe")
        headless = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env = dict(headless, LUMVEX_SIM_CARD="resident", LUMVEX_SIM_FAULT="none")

        code = readme_python_line(args.readme)
        check(code is not None, "package/README.txt has no one-line Python example")
        if code:
            program = "['Lumvex_Read.exe'"
            check(program in code, f"the example does not start {program}: {code}")
            code = code.replace(program, f"[{wine_run!r}, {exe!r}")
            run = subprocess.run([sys.executable, "-c", code], cwd=folder, env=env,
                                 capture_output=True, timeout=120)
            out = run.stdout.decode("utf-8").strip()
            check(out == "0 card_read 李明轩", f"the example printed {out!r}: {run.stderr!r}")

        for fault in FAULTS:
            for card in CARDS:
                env = dict(headless, LUMVEX_SIM_CARD=card, LUMVEX_SIM_FAULT=fault)
                run = subprocess.run([wine_run, exe], cwd=folder, env=env,
                                     capture_output=True, timeout=120)
                where = f"{card} {fault}"
                try:
                    result = json.loads(run.stdout.decode("utf-8", errors="strict"))
                except ValueError as error:
                    check(False, f"{where}: not strict UTF-8 JSON: {error}; exit {run.returncode},"
                                 f" output {run.stdout[:200]!r}, errors {run.stderr[-500:]!r}")
                    continue
                outcome = result.get("outcome")
                # A folder named zp.bmp (folderphoto) cannot be deleted: 7.
                expected = 7 if "photo_left" in result else EXIT_CODES.get(outcome, -1)
                check(run.returncode == expected == result.get("exit_code"),
                      f"{where}: exit {run.returncode}, exit_code {result.get('exit_code')}"
                      f" for outcome {outcome}")
                check(("photo_left" in result) == (fault == "folderphoto"),
                      f"{where}: photo_left is {result.get('photo_left')}")
                check(not os.path.isfile(os.path.join(folder, "zp.bmp")),
                      f"{where}: zp.bmp is left")
                leftover = os.path.join(folder, "zp.bmp")
                if os.path.isdir(leftover):
                    os.rmdir(leftover)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    for message in failures:
        print(f"FAILED: {message}")
    print(f"{len(FAULTS) * len(CARDS)} runs and the README's example: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The Windows Installer package installed, upgraded and removed under Wine,
in a fresh Wine prefix of its own (made here, removed at the end): a wrong
origin fails the install and leaves nothing; an install with ALLOW_ORIGIN and
PORT runs the service, which reads for the allowed site and refuses another;
the package of this version replaces one of a lower version; its files are
the zip's; msiexec /x leaves no file, folder,
service, registry value or process of ours.

    check_installer.py --msi MSI --zip ZIP --make-msi ARGS... --wine-run SCRIPT

Wine 8 starts a service only as LocalSystem (NT AUTHORITY\\LocalService fails
to start and the install rolls back), so the test sets SERVICE_ACCOUNT; the
default account, the failure actions and the settings kept through an
upgrade's removal of the older product (below) are left to a real Windows.
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "common"))
from lumvex_harness import ORIGIN, free_port, http, read  # noqa: E402

ARGS = None
LOWER_VERSION = "0.9.0"
HOLDER = ("李明轩", "110108198704220318")


class InstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="lumvex-installer.")
        cls.prefix = os.path.join(cls.temp, "prefix")
        cls.env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        cls.env["WINEPREFIX"] = cls.prefix
        started = time.monotonic()
        cls.wine("wineboot", "-i")
        cls.persist()
        print(f"\nprefix made in {time.monotonic() - started:.0f} s", file=sys.stderr)
        cls.lower = os.path.join(cls.temp, f"Lumvex-{LOWER_VERSION}-win64.msi")
        subprocess.run([sys.executable] + ARGS.make_msi + ["--version", LOWER_VERSION,
                                                           "--output", cls.lower], check=True)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([ARGS.wineserver, "-k"], env=cls.env)
        shutil.rmtree(cls.temp, ignore_errors=True)

    @classmethod
    def persist(cls):
        """The service must outlive msiexec: the server stays until killed.
        One already running answers with status 2."""
        status = subprocess.run([ARGS.wineserver, "-p"], env=cls.env).returncode
        assert status in (0, 2), f"wineserver -p: status {status}"

    @classmethod
    def wine(cls, *args, check=True):
        # Output to files, not pipes: a Wine service or system process started
        # meanwhile inherits them and would hold a pipe open for ever.
        with tempfile.TemporaryFile(dir=cls.temp) as out, \
                tempfile.TemporaryFile(dir=cls.temp) as err:
            run = subprocess.run([ARGS.wine_run] + list(args), env=cls.env, stdout=out,
                                 stderr=err, timeout=300)
            out.seek(0)
            err.seek(0)
            run.stdout, run.stderr = out.read(), err.read()
        if check and run.returncode != 0:
            raise AssertionError(f"{args}: status {run.returncode}: {run.stderr[-2000:]!r}")
        return run

    def windows(self, path):
        return "Z:" + path.replace("/", "\\")

    def msiexec(self, action, package, log, *properties):
        return self.wine("msiexec", action, self.windows(package), "/qn", "/l*v",
                         self.windows(log), *properties, check=False)

    def drive(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    def service_state(self):
        said = self.wine("sc", "query", "Lumvex_Serve", check=False).stdout.decode("utf-8", "replace")
        match = re.search(r"STATE\s+:\s+\d+\s+(\w+)", said)
        return match.group(1) if match else None

    def wait_status(self, port):
        deadline = time.monotonic() + 60
        while True:
            try:
                return http(port, "GET", "/v1/status").json()
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)

    def ours_left(self):
        """Every trace of ours in the prefix: files, folders, registry, processes."""
        subprocess.run([ARGS.wineserver, "-k"], env=self.env)  # writes the registry out
        left = [p for p in (self.drive("Program Files", "Lumvex"), self.drive("ProgramData", "Lumvex"))
                if os.path.exists(p)]
        for hive in ("system.reg", "user.reg", "userdef.reg"):
            with open(os.path.join(self.prefix, hive), encoding="utf-8", errors="replace") as f:
                left += [f"{hive}: {line.strip()}" for line in f if "lumvex" in line.lower()]
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    mine = f"WINEPREFIX={self.prefix}".encode() in f.read()
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    if mine and b"lumvex" in f.read().lower():
                        left.append(f"process {entry}")
            except OSError:
                continue
        self.persist()
        return left

    def test_install_upgrade_uninstall(self):
        port = free_port()
        started = time.monotonic()

        # A wrong origin: the service's own check refuses it, the install
        # rolls back, and the installer's log names the step.
        log = os.path.join(self.temp, "wrong.log")
        wrong = self.msiexec("/i", self.lower, log, f"ALLOW_ORIGIN={ORIGIN} http://bad.example/",
                             "SERVICE_ACCOUNT=LocalSystem")
        self.assertNotEqual(wrong.returncode, 0)
        self.assertIn(b'not "http://bad.example/"', wrong.stderr)
        # The log is in the system's language and code page (936 here);
        # Wine's msi says 0 for an action that failed.
        with open(log, encoding="gbk", errors="replace") as f:
            self.assertRegex(f.read(), r"WriteSettings\W+(Return value|返回值) 0")
        self.assertEqual(self.ours_left(), [])

        # The lower version, as an IT department's command line installs it.
        log = os.path.join(self.temp, "lower.log")
        lower = self.msiexec("/i", self.lower, log, f"ALLOW_ORIGIN={ORIGIN} https://backup.example",
                             f"PORT={port}", "SERVICE_ACCOUNT=LocalSystem", "INSTALL_SIMULATOR=1")
        self.assertEqual(lower.returncode, 0, lower.stderr[-2000:])
        self.assertEqual(self.service_state(), "RUNNING")
        settings_path = self.drive("ProgramData", "Lumvex", "Lumvex_Serve.settings")
        with open(settings_path, "rb") as f:
            settings = f.read()
        self.assertIn(f"port = {port}\r\nallow-origin = {ORIGIN}\r\n"
                      "allow-origin = https://backup.example\r\n".encode(), settings)

        # The package's step with no property given, as an upgrade runs it,
        # keeps the settings as they are.
        program = self.drive("Program Files", "Lumvex")
        kept = self.wine(os.path.join(program, "Lumvex_Serve.exe"), "--write-settings",
                         r"C:\ProgramData\Lumvex\Lumvex_Serve.settings", "--port", "",
                         "--allow-origin", "")
        with open(settings_path, "rb") as f:
            self.assertEqual(f.read(), settings, kept.stderr)
        # The settings are removed on a plain uninstall only, not when an
        # upgrade removes the older product. Wine's RemoveExistingProducts
        # does not pass UPGRADINGPRODUCTCODE to that removal, so under Wine
        # the older product's removal takes the settings: here the
        # condition is shown as the package holds it, and the upgrade is
        # given the properties again.
        with open(ARGS.msi, "rb") as f:
            self.assertIn(b'REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE', f.read())

        # This version over the lower one.
        log = os.path.join(self.temp, "upgrade.log")
        upgrade = self.msiexec("/i", ARGS.msi, log, f"ALLOW_ORIGIN={ORIGIN} https://backup.example",
                               f"PORT={port}", "SERVICE_ACCOUNT=LocalSystem", "INSTALL_SIMULATOR=1")
        self.assertEqual(upgrade.returncode, 0, upgrade.stderr[-2000:])
        with open(settings_path, "rb") as f:
            self.assertEqual(f.read(), settings)
        self.assertEqual(self.service_state(), "RUNNING")
        listed = self.wine("reg", "query",
                           r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall", "/s",
                           check=False).stdout.decode("utf-8", "replace")
        versions = re.findall(r"DisplayVersion\s+REG_SZ\s+(\S+)", listed)
        self.assertEqual(len(re.findall(r"DisplayName\s+REG_SZ\s+Lumvex\s*$", listed, re.M)), 1)
        self.assertNotIn(LOWER_VERSION, versions)

        # The files installed are the zip's, byte for byte.
        with zipfile.ZipFile(ARGS.zip) as archive:
            for installed, entry in (("Lumvex_Demo.exe", "Lumvex_Demo.exe"),
                                     ("Lumvex_Read.exe", "Lumvex_Read.exe"),
                                     ("Lumvex_Serve.exe", "Lumvex_Serve.exe"),
                                     ("README.txt", "README.txt"),
                                     ("Lumvex.dll", "simulator/Lumvex.dll"),
                                     ("web/read-card.html", "web/read-card.html"),
                                     ("web/lumvex.js", "web/lumvex.js")):
                with self.subTest(installed), open(os.path.join(program, installed), "rb") as f:
                    self.assertEqual(hashlib.sha256(f.read()).hexdigest(),
                                     hashlib.sha256(archive.read(entry)).hexdigest())
        self.assertEqual(sorted(os.listdir(program)),
                         ["Lumvex.dll", "Lumvex_Demo.exe", "Lumvex_Read.exe", "Lumvex_Serve.exe",
                          "README.txt", "web"])

        # The service reads for the allowed site and refuses another.
        status = self.wait_status(port)
        self.assertEqual(status["mode"], "service")
        self.assertIs(status["library"]["simulator"], True)
        answer = read(port)
        self.assertEqual(answer.status, 200, answer.body)
        self.assertEqual(answer.json()["fields"]["name"], HOLDER[0])
        self.assertEqual(read(port, origin="https://other.example").status, 403)
        # The log's own thread writes the lines a moment after the answers.
        wanted = b"https://other.example POST /v1/read 403 origin_not_allowed "
        deadline = time.monotonic() + 30
        while True:
            with open(self.drive("ProgramData", "Lumvex", "Log", "Lumvex_Serve.log"), "rb") as f:
                service_log = f.read()
            if wanted in service_log or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertIn(f"{ORIGIN} POST /v1/read 200 card_read ".encode(), service_log)
        self.assertIn(wanted, service_log)
        self.assertIn(b"mode service", service_log)
        for secret in HOLDER:
            self.assertNotIn(secret.encode("utf-8"), service_log)

        # Removed: nothing of ours stays.
        log = os.path.join(self.temp, "uninstall.log")
        removed = self.msiexec("/x", ARGS.msi, log)
        self.assertEqual(removed.returncode, 0, removed.stderr[-2000:])
        self.assertIsNone(self.service_state())
        self.assertEqual(self.ours_left(), [])
        print(f"\ninstall, upgrade, reads and uninstall: {time.monotonic() - started:.0f} s",
              file=sys.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--msi", required=True)
    parser.add_argument("--zip", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--wineserver", default="/usr/lib/wine/wineserver")
    parser.add_argument("--make-msi", nargs=argparse.REMAINDER, required=True,
                        help="make_msi.py and its arguments but --version and --output")
    ARGS, rest = parser.parse_known_args()
    ARGS.wine_run = os.path.abspath(ARGS.wine_run)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

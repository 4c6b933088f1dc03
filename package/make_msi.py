#!/usr/bin/env python3
"""Writes the Windows Installer package Lumvex-<version>-win64.msi from
Lumvex.wxs with wixl. The files it installs are the zip's bytes (README.txt
made as make_package.py makes it), and the package's codes and times come from
the version alone, so that two builds of one version give the same bytes."""

import argparse
import os
import re
import shutil
import struct
import subprocess
import tempfile
import uuid

from make_package import readme_bytes

# The product's upgrade code (Lumvex.wxs): the namespace of the codes derived
# from the version. A new version gets a new product code, as a major
# upgrade needs.
UPGRADE_CODE = uuid.UUID("21535E7E-B4D8-4D7E-B602-8F467648E882")
# The time wixl writes into the package's summary and the cabinet's file
# dates: a fixed one, the day after the zip entries' date (1980-01-02 UTC), so
# that no time zone can take it before the earliest date a cabinet holds.
FIXED_TIME = 315619200


# The summary information's property set (FMTID_SummaryInformation), and the
# properties wixl fills from the clock whatever it is told: the package code
# (PID_REVNUMBER, a fresh GUID) and the times (PID_CREATE_DTM,
# PID_LASTSAVE_DTM).
SUMMARY_FMTID = bytes.fromhex("e0859ff2f94f6810ab9108002b27b3d9")
PID_REVNUMBER = 9
PID_TIMES = (12, 13)
VT_LPSTR, VT_FILETIME = 30, 64


def fix_summary(data, package_code):
    """The package with its package code and times replaced in place (same
    lengths, so the compound file's layout stays as wixl wrote it). Fails
    unless the summary stream lies whole where it was found."""
    at = data.find(SUMMARY_FMTID)
    if at < 28 or data.find(SUMMARY_FMTID, at + 1) != -1:
        raise SystemExit("make_msi: the package's summary information was not found once")
    stream = at - 28  # byte order mark, version, system, class id, section count
    section = stream + struct.unpack_from("<I", data, at + 16)[0]
    count = struct.unpack_from("<I", data, section + 4)[0]
    filetime = (FIXED_TIME + 11644473600) * 10**7
    fixed = bytearray(data)
    seen = set()
    for i in range(count):
        pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * i)
        value = section + offset
        kind = struct.unpack_from("<I", data, value)[0]
        if pid == PID_REVNUMBER and kind == VT_LPSTR:
            length = struct.unpack_from("<I", data, value + 4)[0]
            old = data[value + 8 : value + 8 + length]
            new = ("{" + package_code + "}").encode("ascii") + b"\0"
            if not re.fullmatch(rb"\{[0-9A-F-]{36}\}\0", old) or len(new) != length:
                raise SystemExit(f"make_msi: unexpected package code {old!r}")
            fixed[value + 8 : value + 8 + length] = new
            seen.add(pid)
        elif pid in PID_TIMES and kind == VT_FILETIME:
            struct.pack_into("<Q", fixed, value + 4, filetime)
            seen.add(pid)
    if seen != {PID_REVNUMBER, *PID_TIMES}:
        raise SystemExit(f"make_msi: the summary held {sorted(seen)} of the properties to fix")
    return bytes(fixed)


def code(kind, version):
    return str(uuid.uuid5(UPGRADE_CODE, f"{kind} {version}")).upper()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--version", required=True)
    parser.add_argument("--exe", required=True, help="Lumvex_Demo.exe")
    parser.add_argument("--reader", required=True, help="Lumvex_Read.exe")
    parser.add_argument("--serve", required=True, help="Lumvex_Serve.exe")
    parser.add_argument("--simulator", required=True, help="the simulated Lumvex.dll")
    parser.add_argument("--readme", required=True, help="README.txt, UTF-8")
    parser.add_argument("--page", required=True, help="the example page")
    parser.add_argument("--module", required=True, help="web/lumvex.js, which the page imports")
    parser.add_argument("--wxs", required=True)
    parser.add_argument("--output", required=True, help="the package to write")
    args = parser.parse_args()

    # The files under the names the source gives them, in a folder of their
    # own: no path of this machine reaches the package.
    output = os.path.abspath(args.output)
    with tempfile.TemporaryDirectory(prefix="lumvex-msi.") as stage:
        for source, name in ((args.exe, "Lumvex_Demo.exe"), (args.reader, "Lumvex_Read.exe"),
                             (args.serve, "Lumvex_Serve.exe"), (args.simulator, "Lumvex.dll"),
                             (args.page, "read-card.html"), (args.module, "lumvex.js"),
                             (args.wxs, "Lumvex.wxs")):
            shutil.copyfile(source, os.path.join(stage, name))
        with open(os.path.join(stage, "README.txt"), "wb") as f:
            f.write(readme_bytes(args.readme, args.version))
        for name in os.listdir(stage):
            os.utime(os.path.join(stage, name), (FIXED_TIME, FIXED_TIME))
        command = ["wixl", "-a", "x64", "-o", output + ".part",
                   "-D", f"Version={args.version}",
                   "-D", f"ProductCode={code('product', args.version)}",
                   "Lumvex.wxs"]
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(FIXED_TIME), TZ="UTC")
        # wixl orders the sequence tables' actions by the addresses of its
        # objects: without address randomisation that order is the same on
        # every run.
        command = ["setarch", os.uname().machine, "--addr-no-randomize"] + command
        subprocess.run(command, check=True, env=env, cwd=stage)
    # wixl 0.101 writes a fresh package code and the build time whatever it
    # is given: both are set here from the version and the fixed time.
    with open(output + ".part", "rb") as f:
        data = fix_summary(f.read(), code("package", args.version))
    with open(output + ".part", "wb") as f:
        f.write(data)
    # Renamed into place, so a failed run leaves no package that looks whole.
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main()

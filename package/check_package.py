#!/usr/bin/env python3
"""Checks the release zip as shipped: its entries, that they are this build's
files and these sources', their digests, the README's form and claims, and
that neither binary holds a build time or a folder of the machine that built
it."""

import argparse
import glob
import hashlib
import os
import re
import struct
import sys
import zipfile

PROGRAMS = [
    "Lumvex_Demo.exe",
    "Lumvex_Read.exe",
    "Lumvex_Serve.exe",
    "README.txt",
    "simulator/Lumvex.dll",
]


# What a web developer needs without the repository, each with the option
# that names its source; then every JSON file of web/schema/ and web/samples/.
DOCUMENTS = [
    ("docs/browsers.md", "browsers"),
    ("serve/README.md", "serve_readme"),
    ("console/README.md", "console_readme"),
    ("web/lumvex.js", None),
    ("web/lumvex.d.ts", None),
    ("web/package.json", None),
    ("web/read-card.html", "page"),
]
REQUIRED_SCHEMAS = ["web/schema/read-answer.schema.json", "web/schema/status.schema.json"]

# What the deploy page and both languages of README.txt must say.
DEPLOY_NEEDLES = ("msiexec /i", "msiexec /x", "ALLOW_ORIGIN", "PORT=", "SERVICE_ACCOUNT",
                  "INSTALL_SIMULATOR", "/l*v", "ProgramData\\Lumvex", "LOCALAPPDATA",
                  "LoopbackNetworkAllowedForUrls", "LocalNetworkAccessAllowedForUrls", "gpupdate")

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def pe_timestamps(data):
    """The times a PE file can hold: the file header's, the export
    directory's and the root resource directory's, by name."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe : pe + 4] != b"PE\0\0":
        return {"PE signature": -1}
    sections, stamp, _, _, optional_size = struct.unpack_from("<HIIIH", data, pe + 6)
    times = {"file header": stamp}
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        return {"PE32+ optional header": -1}
    table = optional + optional_size
    section_rows = [struct.unpack_from("<8sIIII", data, table + 40 * i) for i in range(sections)]

    def offset(rva):
        for _, size, address, raw_size, raw in section_rows:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        return None

    for index, name in ((0, "export directory"), (2, "resource directory")):
        rva, size = struct.unpack_from("<II", data, optional + 112 + 8 * index)
        at = offset(rva) if size else None
        if at is not None:
            times[name] = struct.unpack_from("<I", data, at + 4)[0]
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--zip", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--reader", required=True)
    parser.add_argument("--serve", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--readme", required=True, help="the README's source, UTF-8")
    parser.add_argument("--serve-readme", required=True)
    parser.add_argument("--console-readme", required=True)
    parser.add_argument("--browsers", required=True)
    parser.add_argument("--web", required=True, help="the web/ folder")
    parser.add_argument("--page", required=True, help="the example page")
    parser.add_argument("--release-doc", required=True, help="docs/release.md, which README.txt points to")
    parser.add_argument("--version", required=True)
    parser.add_argument("--forbid", action="append", default=[], help="a folder no binary may name")
    parser.add_argument("--msi", required=True, help="the Windows Installer package beside the zip")
    parser.add_argument("--deploy", required=True, help="docs/deploy.md")
    args = parser.parse_args()

    sources = [(name, getattr(args, option) if option else os.path.join(args.web, name[len("web/"):]))
               for name, option in DOCUMENTS]
    for folder in ("schema", "samples"):
        for path in sorted(glob.glob(os.path.join(args.web, folder, "*.json"))):
            sources.append((f"web/{folder}/{os.path.basename(path)}", path))
    entries = PROGRAMS + [name for name, _ in sources] + ["SHA256SUMS"]
    with zipfile.ZipFile(args.zip) as archive:
        names = archive.namelist()
        check(names == entries, f"entries {names}, expected {entries}")
        for name in REQUIRED_SCHEMAS:
            check(name in names, f"the zip holds no {name}")
        files = {name: archive.read(name) for name in names}
        for info in archive.infolist():
            check(
                info.date_time == (1980, 1, 1, 0, 0, 0),
                f"{info.filename}: dated {info.date_time}, expected the fixed 1980-01-01 00:00",
            )

    built_files = (
        ("Lumvex_Demo.exe", args.exe),
        ("Lumvex_Read.exe", args.reader),
        ("Lumvex_Serve.exe", args.serve),
        ("simulator/Lumvex.dll", args.simulator),
    )
    for name, built in built_files:
        with open(built, "rb") as f:
            check(files.get(name) == f.read(), f"{name} is not the build's {built}")

    for name, source in sources:
        with open(source, "rb") as f:
            check(files.get(name) == f.read(), f"{name} is not the source's {source}")

    sums = files.get("SHA256SUMS", b"").decode("ascii").splitlines()
    expected = [f"{hashlib.sha256(files[n]).hexdigest()}  {n}" for n in entries[:-1] if n in files]
    check(sums == expected, f"SHA256SUMS holds {sums}, expected {expected}")

    readme = files.get("README.txt", b"")
    check(readme.startswith(b"\xef\xbb\xbf"), "README.txt has no UTF-8 byte order mark")
    check(
        readme.count(b"\n") == readme.count(b"\r\n") > 0, "README.txt has lines not ended by CRLF"
    )
    text = readme.decode("utf-8", "replace")
    check(f"Lumvex_Demo {args.version}" in text, f"README.txt does not name version {args.version}")
    check("simulator\\Lumvex.dll" in text, "README.txt does not say where the simulator is")
    for needle in ("Lumvex_Read.exe --photo", "Lumvex_Read.exe --no-photo", "json.loads"):
        check(needle in text, f"README.txt does not show the console reader's {needle}")
    # The service's part, in Chinese and in English: how to allow a site, to
    # start it at logon, and what the browsers ask.
    for needle in ("--allow-origin", "Lumvex_Serve.settings", "--install", "--uninstall",
                   "Local Network Access", "web\\lumvex.js", "status()", "docs\\browsers.md", "Windows 10"):
        check(text.count(needle) >= 2, f"README.txt does not say {needle} in both languages")
    # The service is built for the Windows 10 API (_WIN32_WINNT 0x0A00).
    check("Windows 7" not in text and "Windows 8" not in text,
          "README.txt promises a Windows older than 10, which the service needs")
    # Every section README.txt sends the reader to is in the document it names.
    with open(args.release_doc, encoding="utf-8") as f:
        headings = set(re.findall(r"^#+ (.+?)\s*$", f.read(), re.MULTILINE))
    pointed = [" ".join(name.split())
               for name in re.findall(r'"([^"]+)" section', text) + re.findall(r"“([^”]+)”\s*一节", text)]
    check(len(pointed) >= 2, f"README.txt points to {pointed}, expected a section of docs/release.md in both languages")
    check("docs/release.md" in text, "README.txt does not name docs/release.md")
    for section in pointed:
        check(section in headings, f"README.txt points to a section \"{section}\" that {args.release_doc} lacks")

    # The deploy part, in Chinese and in English, and the deploy page: the
    # silent install with its properties, upgrade, uninstall, the log, the
    # modes, and the browsers' policies for loopback.
    with open(args.deploy, encoding="utf-8") as f:
        deploy = f.read()
    for needle in DEPLOY_NEEDLES:
        check(text.count(needle) >= 2, f"README.txt does not say {needle} in both languages")
        check(needle in deploy, f"{args.deploy} does not say {needle}")

    # The release folder: the zip and the package, and SHA256SUMS listing both.
    dist = os.path.dirname(os.path.abspath(args.zip))
    with open(args.msi, "rb") as f:
        msi = f.read()
    with open(args.zip, "rb") as f:
        expected = [f"{hashlib.sha256(f.read()).hexdigest()}  {os.path.basename(args.zip)}",
                    f"{hashlib.sha256(msi).hexdigest()}  {os.path.basename(args.msi)}"]
    with open(os.path.join(dist, "SHA256SUMS"), encoding="ascii") as f:
        listed = f.read().splitlines()
    check(listed == expected, f"{dist}/SHA256SUMS holds {listed}, expected {expected}")
    check(msi.startswith(bytes.fromhex("d0cf11e0a1b11ae1")), f"{args.msi} is no Windows Installer file")

    for name, _ in built_files:
        data = files.get(name, b"")
        for part, stamp in pe_timestamps(data).items():
            check(stamp == 0, f"{name}: {part} time is {stamp:#x}, expected 0")
        for folder in args.forbid:
            folder = folder.rstrip("/")
            for form, needle in (("", folder.encode()), (" as UTF-16", folder.encode("utf-16-le"))):
                check(needle not in data, f"{name} names the build's folder {folder}{form}")

    for message in failures:
        print(f"FAILED: {message}")
    print(f"{args.zip}: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

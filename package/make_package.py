#!/usr/bin/env python3
"""Writes the release zip: the program, the console reader and the loopback
service at the top, the simulated reader library in simulator/, README.txt,
what a web developer needs without the repository (the service's and the
console reader's references, the browsers page, and web/: the JavaScript
module with its declarations and package.json, the example page, the JSON
schemas and the sample answers), and SHA256SUMS.

The zip's bytes depend on the input files alone: the entries come in a fixed
order with a fixed date and fixed attributes, and are stored uncompressed, so
no compressor version enters either.
"""

import argparse
import glob
import hashlib
import os
import zipfile

# The earliest date a zip entry can hold; the build's time must not show.
ENTRY_DATE = (1980, 1, 1, 0, 0, 0)


def readme_bytes(path, version):
    """The README as Notepad reads it on any Windows: UTF-8 with a byte order
    mark (the ANSI code page may be 936 or 1252) and CRLF line ends."""
    with open(path, encoding="utf-8") as f:
        text = f.read().replace("@VERSION@", version)
    return b"\xef\xbb\xbf" + text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def web_files(web, page):
    """The zip's web/ folder, in a fixed order: (name in the zip, source path).
    Every JSON file of web/schema/ and web/samples/, whatever is there."""
    files = [(f"web/{name}", os.path.join(web, name)) for name in ("lumvex.js", "lumvex.d.ts", "package.json")]
    files.append(("web/read-card.html", page))
    for folder in ("schema", "samples"):
        for path in sorted(glob.glob(os.path.join(web, folder, "*.json"))):
            files.append((f"web/{folder}/{os.path.basename(path)}", path))
    return files


def documents(args):
    """The references beside the programs, where their links to each other hold."""
    return [("docs/browsers.md", args.browsers), ("serve/README.md", args.serve_readme),
            ("console/README.md", args.console_readme)] + web_files(args.web, args.page)


def add_entry(archive, name, data):
    info = zipfile.ZipInfo(name, date_time=ENTRY_DATE)
    info.compress_type = zipfile.ZIP_STORED
    info.create_system = 0  # MS-DOS attributes: a Windows package
    info.external_attr = 0
    archive.writestr(info, data)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--version", required=True)
    parser.add_argument("--exe", required=True, help="Lumvex_Demo.exe")
    parser.add_argument("--reader", required=True, help="Lumvex_Read.exe, the console reader")
    parser.add_argument("--serve", required=True, help="Lumvex_Serve.exe, the loopback service")
    parser.add_argument("--simulator", required=True, help="the simulated Lumvex.dll")
    parser.add_argument("--readme", required=True, help="README.txt, UTF-8")
    parser.add_argument("--serve-readme", required=True, help="serve/README.md, the service's reference")
    parser.add_argument("--console-readme", required=True, help="console/README.md, the answer's members")
    parser.add_argument("--browsers", required=True, help="docs/browsers.md")
    parser.add_argument("--web", required=True, help="the web/ folder: module, declarations, schemas, samples")
    parser.add_argument("--page", required=True, help="the example page, read-card.html")
    parser.add_argument("--output", required=True, help="the zip to write")
    args = parser.parse_args()

    with open(args.exe, "rb") as f:
        exe = f.read()
    with open(args.reader, "rb") as f:
        reader = f.read()
    with open(args.serve, "rb") as f:
        serve = f.read()
    with open(args.simulator, "rb") as f:
        simulator = f.read()
    files = [
        ("Lumvex_Demo.exe", exe),
        ("Lumvex_Read.exe", reader),
        ("Lumvex_Serve.exe", serve),
        ("README.txt", readme_bytes(args.readme, args.version)),
        ("simulator/Lumvex.dll", simulator),
    ]
    for name, path in documents(args):
        with open(path, "rb") as f:
            files.append((name, f.read()))
    # The format sha256sum -c reads; the names as the zip holds them.
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files)
    files.append(("SHA256SUMS", sums.encode("ascii")))

    # Written aside and renamed, so a failed run leaves no zip that looks whole.
    partial = args.output + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name, data in files:
            add_entry(archive, name, data)
    os.replace(partial, args.output)


if __name__ == "__main__":
    main()

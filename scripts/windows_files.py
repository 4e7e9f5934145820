"""Helpers of scripts/windows.sh that are easier in Python.

download PROJECT FILENAME SHA256 DEST
    Fetches one file of a project from the package index pip uses
    (PIP_INDEX_URL, else pip's default), through the index's JSON API, so
    that nothing of it is built or run; keeps it as DEST only when its
    SHA-256 is the one given.

def-from-headers INCLUDE DLL OUT
    Writes a module-definition file naming every function and variable
    the headers in INCLUDE declare with PyAPI_FUNC or PyAPI_DATA, as
    exports of DLL: what an interpreter built from them exports on
    Windows, where it can be told from no DLL.

retag WHEEL TAG DEST
    Copies WHEEL into the folder DEST as a wheel for interpreter and ABI
    TAG (cp314, say) on the same platform, and prints its path. The
    build's interpreter names the tag it is run by, but a cross build is
    for another interpreter, whose headers and library it was given.
"""

from __future__ import annotations

import base64
import hashlib
import json
import os
import re
import sys
import tempfile
import urllib.request
import zipfile
from pathlib import Path


def index_url() -> str:
    url = os.environ.get("PIP_INDEX_URL")
    if not url:
        from pip._internal.models.index import PyPI

        url = PyPI.simple_url
    return url.rstrip("/")


def download(project: str, filename: str, sha256: str, dest: str) -> None:
    request = urllib.request.Request(
        f"{index_url()}/{project}/", headers={"Accept": "application/vnd.pypi.simple.v1+json"}
    )
    with urllib.request.urlopen(request, timeout=120) as answer:
        files = json.load(answer)["files"]
    matches = [entry for entry in files if entry["filename"] == filename]
    if not matches:
        sys.exit(f"{project} has no file {filename} on the index")
    target = Path(dest)
    target.parent.mkdir(parents=True, exist_ok=True)
    digest = hashlib.sha256()
    with tempfile.NamedTemporaryFile(dir=target.parent, delete=False) as partial:
        with urllib.request.urlopen(matches[0]["url"], timeout=600) as answer:
            while chunk := answer.read(1 << 20):
                digest.update(chunk)
                partial.write(chunk)
    if digest.hexdigest() != sha256:
        os.unlink(partial.name)
        sys.exit(f"{filename}: SHA-256 {digest.hexdigest()}, expected {sha256}")
    os.replace(partial.name, target)


# PyAPI_FUNC(type) name(...) and PyAPI_DATA(type) name; the type may hold
# parentheses of its own (a function pointer).
DECLARATION = re.compile(r"\bPyAPI_(FUNC|DATA)\(")
NAME = re.compile(r"[\s*()]*([A-Za-z_][A-Za-z0-9_]*)")


def declarations(text: str) -> dict[str, bool]:
    """Each declared name, and whether it is data."""
    found: dict[str, bool] = {}
    for match in DECLARATION.finditer(text):
        depth, at = 1, match.end()
        while depth and at < len(text):
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            at += 1
        name = NAME.match(text, at)
        if name:
            found[name.group(1)] = match.group(1) == "DATA"
    return found


def def_from_headers(include: str, dll: str, out: str) -> None:
    names: dict[str, bool] = {}
    for header in sorted(Path(include).rglob("*.h")):
        # The macro's own definitions in pyport.h and exports.h are no declarations.
        names.update(declarations(re.sub(r"#\s*define[^\n]*", "", header.read_text(errors="replace"))))
    lines = [f"LIBRARY {dll}", "EXPORTS"]
    lines += [f"    {name}{' DATA' if data else ''}" for name, data in sorted(names.items())]
    Path(out).write_text("\n".join(lines) + "\n")


def record_hash(data: bytes) -> str:
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def retag(wheel: str, tag: str, dest: str) -> None:
    name, version, _python, _abi, platform = Path(wheel).stem.split("-")
    target = Path(dest) / f"{name}-{version}-{tag}-{tag}-{platform}.whl"
    target.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(wheel) as source, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as copy:
        entries = {info.filename: source.read(info) for info in source.infolist()}
        record = next(path for path in entries if path.endswith(".dist-info/RECORD"))
        wheel_file = record.removesuffix("RECORD") + "WHEEL"
        lines = entries[wheel_file].decode().splitlines()
        lines = [line for line in lines if not line.startswith("Tag: ")] + [f"Tag: {tag}-{tag}-{platform}"]
        entries[wheel_file] = ("\n".join(lines) + "\n").encode()
        rows = [f"{path},{record_hash(data)},{len(data)}" for path, data in entries.items() if path != record]
        entries[record] = ("\n".join([*rows, f"{record},,"]) + "\n").encode()
        for path in [*(path for path in entries if path != record), record]:  # RECORD last, as written
            copy.writestr(path, entries[path])
    print(target)


if __name__ == "__main__":
    command, *arguments = sys.argv[1:]
    {"download": download, "def-from-headers": def_from_headers, "retag": retag}[command](*arguments)

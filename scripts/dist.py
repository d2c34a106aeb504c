#!/usr/bin/env python3
"""make dist: the shipped executable and its readme in build/dist/matchrec-<version>-windows-x86.zip,
with SHA256SUMS beside it. Entries, order, times and modes are fixed, so the zip's bytes depend only on
the executable, the readme and SOURCE_DATE_EPOCH."""
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = ROOT / "build/windows-x86"
DIST = ROOT / "build/dist"
ZIP_EPOCH = 315532800  # 1980-01-01, the earliest time a zip entry can hold


def project_version():
    cache = (BUILD / "CMakeCache.txt").read_text()
    return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(\S+)$", cache, re.MULTILINE).group(1)


def entry(name, mode, epoch):
    info = zipfile.ZipInfo(name, date_time=time.gmtime(max(epoch, ZIP_EPOCH))[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3  # Unix, so that unzip applies the mode below
    info.external_attr = (0o100000 | mode) << 16
    return info


def main():
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
        ["git", "log", "-1", "--format=%ct"], cwd=ROOT, capture_output=True, text=True).stdout.strip()
    if not epoch.isdigit():
        sys.exit("dist: no time for the zip's entries: SOURCE_DATE_EPOCH is unset and git names no last commit")
    version = project_version()
    readme = (ROOT / "packaging/README.txt").read_text().replace("@VERSION@", version)
    shutil.rmtree(DIST, ignore_errors=True)
    DIST.mkdir(parents=True)
    archive = DIST / f"matchrec-{version}-windows-x86.zip"
    with zipfile.ZipFile(archive, "w") as zip:
        zip.writestr(entry("matchrec.exe", 0o755, int(epoch)), (BUILD / "matchrec.exe").read_bytes(), compresslevel=9)
        zip.writestr(entry("README.txt", 0o644, int(epoch)), readme.replace("\n", "\r\n").encode(), compresslevel=9)
    digest = hashlib.sha256(archive.read_bytes()).hexdigest()
    (DIST / "SHA256SUMS").write_text(f"{digest}  {archive.name}\n")
    print(f"dist: {archive.relative_to(ROOT)} {digest}")


if __name__ == "__main__":
    main()

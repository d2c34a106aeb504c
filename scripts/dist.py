#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""make dist: for each Windows architecture, matchrec.exe and a readme saying which Windows it is for,
zipped into <folder>/matchrec-<version>-windows-<arch>.zip, with SHA256SUMS covering both zips. The
folder is build/dist unless given; another folder must be missing, empty or hold only an earlier release,
and of what a folder holds only an earlier release's files are replaced. Entries, order, times and modes
are fixed, so each zip's bytes depend only on the executable, the readme and SOURCE_DATE_EPOCH: not on the
folder, the time zone or the umask."""
import hashlib
import os
import pathlib
import re
import subprocess
import sys
import time
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
ZIP_EPOCH = 315532800  # 1980-01-01, the earliest time a zip entry can hold
# Each build's readme line. The 32-bit program is the one every Windows runs.
BUILDS = {
    "x86": "This is the 32-bit build. It runs on Windows 7 or later, 32-bit or 64-bit.",
    "x64": "This is the 64-bit build. It runs on 64-bit Windows 7 or later only; on 32-bit Windows\n"
           "use matchrec-@VERSION@-windows-x86.zip.",
}


def project_version(build):
    cache = (build / "CMakeCache.txt").read_text()
    return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(\S+)$", cache, re.MULTILINE).group(1)


def entry(name, mode, epoch):
    info = zipfile.ZipInfo(name, date_time=time.gmtime(max(epoch, ZIP_EPOCH))[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3  # Unix, so that unzip applies the mode below
    info.external_attr = (0o100000 | mode) << 16
    return info


def made_here(path):
    """Whether a file is of a release this script writes: a zip of either build, or the sums."""
    return path.is_file() and not path.is_symlink() and (
        path.name == "SHA256SUMS" or re.fullmatch(rf"matchrec-.+-windows-({'|'.join(BUILDS)})\.zip", path.name) is not None)


def write_zip(archive, exe, readme, epoch):
    with zipfile.ZipFile(archive, "w") as zip:
        zip.writestr(entry("matchrec.exe", 0o755, epoch), exe, compresslevel=9)
        zip.writestr(entry("README.txt", 0o644, epoch), readme.replace("\n", "\r\n").encode(), compresslevel=9)


def main():
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
        ["git", "log", "-1", "--format=%ct"], cwd=ROOT, capture_output=True, text=True).stdout.strip()
    if not epoch.isdigit():
        sys.exit("dist: no time for the zip's entries: SOURCE_DATE_EPOCH is unset and git names no last commit")
    default = ROOT / "build/dist"
    dist = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    others = sorted(path.name for path in (dist.iterdir() if dist.is_dir() else []) if not made_here(path))
    if others and dist.resolve() != default.resolve():
        sys.exit(f"dist: {dist} holds {', '.join(others)}, which dist did not write: "
                 "name a missing or empty folder, or none for build/dist")
    template = (ROOT / "packaging/README.txt").read_text()
    # Every build is read before anything is removed, so that a missing one leaves the folder as it was.
    releases = []
    for arch, line in BUILDS.items():
        build = ROOT / f"build/windows-{arch}"
        version = project_version(build)
        releases.append((arch, version, template.replace("@BUILD@", line).replace("@VERSION@", version),
                         (build / "matchrec.exe").read_bytes()))
    dist.mkdir(parents=True, exist_ok=True)
    for path in dist.iterdir():
        if made_here(path):
            path.unlink()
    sums = []
    for arch, version, readme, exe in releases:
        archive = dist / f"matchrec-{version}-windows-{arch}.zip"
        write_zip(archive, exe, readme, int(epoch))
        sums.append(f"{hashlib.sha256(archive.read_bytes()).hexdigest()}  {archive.name}\n")
    (dist / "SHA256SUMS").write_text("".join(sums))
    print(f"dist: {len(sums)} zips and SHA256SUMS in {dist}")


if __name__ == "__main__":
    main()

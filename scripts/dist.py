#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""make dist: for each Windows architecture, matchrec.exe, a readme saying which Windows it is for, the
licence, the third-party notices and an SPDX bill of materials, zipped into
<folder>/matchrec-<version>-windows-<arch>.zip, with SHA256SUMS covering the folder's zips. The folder is
build/dist unless given; another folder must be missing, empty or hold only earlier releases. Of what a
folder holds, only the files of the release of the same version are replaced; other releases stay, and
so do their lines in SHA256SUMS. Entries, order, times and modes are fixed, so each zip's bytes depend
only on the executable, the sources, SOURCE_DATE_EPOCH, the commit and the installed packages: not on
the folder, the time zone or the umask. What each zip says of licences comes from scripts/release/; each
bill of materials is checked there (spdx_check.py) before anything is written: one that falls short
stops the release.

With MATCHREC_SIGN_CERT and MATCHREC_SIGN_KEY naming a certificate and its private key (and
MATCHREC_SIGN_PASSWORD_FILE a file holding the key's password, when it has one), both programs are
signed with Authenticode by osslsigncode, without a timestamp; without them, they ship unsigned."""
import hashlib
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time
import zipfile

from release import ContentsError, spdx_check
from release.bill_of_materials import bill_of_materials
from release.components import build_tools
from release.contents import contents
from release.notices import notices
from windows_builds import BUILDS

ROOT = pathlib.Path(__file__).resolve().parents[1]
ZIP_EPOCH = 315532800  # 1980-01-01, the earliest time a zip entry can hold
# Each build's readme line, by its word size. The 32-bit program is the one every Windows runs.
READMES = {
    32: "This is the 32-bit build. It runs on Windows 7 or later, 32-bit or 64-bit.",
    64: "This is the 64-bit build. It runs on 64-bit Windows 7 or later only; on 32-bit Windows\n"
        "use matchrec-@VERSION@-windows-" + next(arch for arch, build in BUILDS.items() if build["bits"] == 32) + ".zip.",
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


def write_zip(archive, exe, texts, epoch):
    """The program, then each text file; the ones people read on Windows with CRLF line ends."""
    with zipfile.ZipFile(archive, "w") as zip:
        zip.writestr(entry("matchrec.exe", 0o755, epoch), exe, compresslevel=9)
        for name, text in texts:
            data = text if name.endswith(".json") else text.replace("\n", "\r\n")
            zip.writestr(entry(name, 0o644, epoch), data.encode(), compresslevel=9)


def source_commit():
    """The commit the release is made from: MATCHREC_COMMIT (a copy of the sources has no history),
    else git's, marked when the tracked files differ from it."""
    if os.environ.get("MATCHREC_COMMIT"):
        return os.environ["MATCHREC_COMMIT"]
    head = subprocess.run(["git", "rev-parse", "HEAD"], cwd=ROOT, capture_output=True, text=True)
    if head.returncode != 0:
        sys.exit("dist: no commit to record: MATCHREC_COMMIT is unset and git names no commit here")
    clean = subprocess.run(["git", "diff", "--quiet", "HEAD"], cwd=ROOT).returncode == 0
    return head.stdout.strip() + ("" if clean else "-modified")


def signing_settings():
    """The certificate, key and password file to sign with, or None to ship unsigned. Only paths
    travel: the password stays in its file, out of every command line and log."""
    cert, key, password = (os.environ.get(name) or None for name in
                           ("MATCHREC_SIGN_CERT", "MATCHREC_SIGN_KEY", "MATCHREC_SIGN_PASSWORD_FILE"))
    if not cert and not key and not password:
        return None
    if not cert or not key:
        sys.exit("dist: MATCHREC_SIGN_CERT and MATCHREC_SIGN_KEY go together: set both to sign, "
                 "neither to ship unsigned")
    for name, path in (("MATCHREC_SIGN_CERT", cert), ("MATCHREC_SIGN_KEY", key), ("MATCHREC_SIGN_PASSWORD_FILE", password)):
        if path and not os.access(path, os.R_OK):
            sys.exit(f"dist: {name} names {path}, which cannot be read")
    return cert, key, password


def sign(exe, arch, settings, epoch):
    """The program signed with Authenticode (SHA-256), the signing time set to SOURCE_DATE_EPOCH."""
    cert, key, password = settings
    with tempfile.TemporaryDirectory(prefix="matchrec-sign-") as work:
        unsigned, signed = pathlib.Path(work, "unsigned.exe"), pathlib.Path(work, "signed.exe")
        unsigned.write_bytes(exe)
        command = ["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256", "-n", "matchrec",
                   "-time", str(epoch), *(["-readpass", password] if password else []), "-in", unsigned, "-out", signed]
        try:
            # No terminal: a key whose password is missing or wrong fails instead of asking for one.
            done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        except FileNotFoundError:
            sys.exit("dist: osslsigncode is missing: `make setup` installs it")
        if done.returncode != 0 or not signed.is_file():
            # Its own first complaint, not OpenSSL's trace of where it failed nor the prompts.
            said = [line for line in (done.stderr + done.stdout).splitlines() if line.strip()
                    and ":error:" not in line and "pass phrase" not in line]
            sys.exit(f"dist: osslsigncode could not sign the {arch} build: {said[0] if said else done.returncode}")
        return signed.read_bytes()


def kept_sums(dist, replaced):
    """The lines of an existing SHA256SUMS for zips that stay in the folder."""
    sums = dist / "SHA256SUMS"
    if not made_here(sums):
        return []
    return [line + "\n" for line in sums.read_text(errors="replace").splitlines()
            if (found := re.fullmatch(r"[0-9a-f]{64}  (\S+)", line)) and found.group(1) not in replaced
            and made_here(dist / found.group(1)) and found.group(1) != "SHA256SUMS"]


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
    licence = (ROOT / "LICENSE").read_text()
    settings = signing_settings()
    commit = source_commit()
    # Every build is read, and signed, before anything is removed, so that a missing one or a failure
    # leaves the folder as it was.
    releases = []
    for arch in BUILDS:
        line = READMES[BUILDS[arch]["bits"]]
        build = ROOT / f"build/windows-{arch}"
        try:
            version = project_version(build)
            exe = (build / "matchrec.exe").read_bytes()
        except (OSError, AttributeError):
            sys.exit(f"dist: {build} holds no configured build of matchrec.exe: run `make dist`")
        if settings:
            exe = sign(exe, arch, settings, int(epoch))
        try:
            components = contents(build, ROOT, arch)
            tools = build_tools(build)
            third_party = notices(version, arch, components, licence)
            document = bill_of_materials(version, arch, commit, exe, int(epoch), components, tools)
        except ContentsError as error:
            sys.exit(f"dist: the {arch} build: {error}")
        problems = spdx_check.problems(json.loads(document))
        if problems:
            sys.exit(f"dist: the bill of materials of the {arch} build is not valid SPDX 2.3: {problems[0]}")
        texts = [("README.txt", template.replace("@BUILD@", line).replace("@VERSION@", version)),
                 ("LICENSE", licence), ("THIRD-PARTY-NOTICES.txt", third_party), ("matchrec.spdx.json", document)]
        releases.append((arch, version, exe, texts))
    names = {f"matchrec-{version}-windows-{arch}.zip" for arch, version, _, _ in releases}
    dist.mkdir(parents=True, exist_ok=True)
    sums = kept_sums(dist, names)
    for name in names:
        if made_here(dist / name):
            (dist / name).unlink()
    for arch, version, exe, texts in releases:
        archive = dist / f"matchrec-{version}-windows-{arch}.zip"
        write_zip(archive, exe, texts, int(epoch))
        sums.append(f"{hashlib.sha256(archive.read_bytes()).hexdigest()}  {archive.name}\n")
    (dist / "SHA256SUMS").write_text("".join(sorted(sums, key=lambda line: line.split("  ", 1)[1])))
    signed = "signed with " + pathlib.Path(settings[0]).name if settings else \
        "unsigned (set MATCHREC_SIGN_CERT and MATCHREC_SIGN_KEY to sign)"
    print(f"dist: {len(releases)} zips and SHA256SUMS in {dist}; the programs are {signed}")


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""A release made with a certificate: both programs carry an Authenticode signature that osslsigncode
verifies against that certificate and no other, the signed program still runs under Wine, SHA256SUMS
and the bill of materials describe the signed files, and the unsigned release made afterwards is the
same byte for byte as the one made before."""
import hashlib
import json
import os
import subprocess
import sys
import zipfile

import pytest

from wine_host import ROOT

BUILDS = ("x86", "x64")


def make_certificate(folder, name):
    """A throwaway code-signing certificate and its key, the key encrypted with a password kept in a
    file, as a releaser's would be."""
    folder.mkdir()
    (folder / "password").write_text(hashlib.sha256(os.urandom(32)).hexdigest() + "\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-subj", f"/CN={name}",
                    "-addext", "keyUsage=critical,digitalSignature", "-addext", "extendedKeyUsage=critical,codeSigning",
                    "-keyout", folder / "key.pem", "-out", folder / "cert.pem", "-passout", f"file:{folder / 'password'}"],
                   capture_output=True, check=True)
    return folder


def dist(folder, **signing):
    """dist.py into folder from this checkout's builds, with the signing settings given and no others."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("MATCHREC_SIGN_")}
    env.update({name: str(value) for name, value in signing.items()})
    done = subprocess.run(["nice", "-n", "19", sys.executable, ROOT / "scripts/dist.py", folder], env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done


def program(release, arch):
    [archive] = release.glob(f"matchrec-*-windows-{arch}.zip")
    with zipfile.ZipFile(archive) as zip:
        return archive, zip.read("matchrec.exe"), json.loads(zip.read("matchrec.spdx.json"))


@pytest.fixture(scope="module")
def releases(tmp_path_factory):
    """An unsigned release, a signed one, then an unsigned one again, with the certificate and the
    programs as built before any of them."""
    base = tmp_path_factory.mktemp("signing")
    built = {arch: (ROOT / f"build/windows-{arch}/matchrec.exe").read_bytes() for arch in BUILDS}
    certificate = make_certificate(base / "certificate", "matchrec test release")
    unsigned = dist(base / "unsigned")
    signed = dist(base / "signed", MATCHREC_SIGN_CERT=certificate / "cert.pem", MATCHREC_SIGN_KEY=certificate / "key.pem",
                  MATCHREC_SIGN_PASSWORD_FILE=certificate / "password")
    dist(base / "unsigned-again")
    password = (certificate / "password").read_text().strip()
    assert password not in signed.stdout + signed.stderr, "the password never shows"
    assert "unsigned" in unsigned.stdout and "unsigned" not in signed.stdout
    return dict(base=base, built=built, certificate=certificate)


def verify(exe, certificate, folder):
    folder.mkdir(exist_ok=True)
    (folder / "matchrec.exe").write_bytes(exe)
    return subprocess.run(["osslsigncode", "verify", "-CAfile", certificate / "cert.pem", "-in", folder / "matchrec.exe"],
                          capture_output=True, text=True)


@pytest.mark.parametrize("arch", BUILDS)
def test_each_signed_program_verifies_against_its_certificate_and_no_other(releases, arch, tmp_path):
    archive, exe, document = program(releases["base"] / "signed", arch)
    assert exe != releases["built"][arch]
    done = verify(exe, releases["certificate"], tmp_path / "signed")
    assert done.returncode == 0 and "Signature verification: ok" in done.stdout, done.stdout + done.stderr
    stranger = make_certificate(tmp_path / "stranger", "someone else")
    assert verify(exe, stranger, tmp_path / "against-another").returncode != 0
    _, unsigned, _ = program(releases["base"] / "unsigned", arch)
    assert verify(unsigned, releases["certificate"], tmp_path / "unsigned").returncode != 0

    digest = hashlib.sha256(archive.read_bytes()).hexdigest()
    assert f"{digest}  {archive.name}" in (archive.parent / "SHA256SUMS").read_text().splitlines()
    described = document["packages"][0]
    assert described["checksums"] == [{"algorithm": "SHA256", "checksumValue": hashlib.sha256(exe).hexdigest()}]


def test_the_unsigned_release_stays_the_same_byte_for_byte(releases):
    before, after = releases["base"] / "unsigned", releases["base"] / "unsigned-again"
    names = sorted(path.name for path in before.iterdir())
    assert names == sorted(path.name for path in after.iterdir())
    assert [name for name in names if (before / name).read_bytes() != (after / name).read_bytes()] == []
    for arch in BUILDS:
        assert (ROOT / f"build/windows-{arch}/matchrec.exe").read_bytes() == releases["built"][arch]
        assert program(before, arch)[1] == releases["built"][arch]


def test_the_signed_program_still_runs_under_wine(releases, desktop, tmp_path):
    """With no command word it does nothing and says so with status 1."""
    arch = desktop.wine["name"]
    _, exe, _ = program(releases["base"] / "signed", arch)
    (tmp_path / "matchrec.exe").write_bytes(exe)
    status, _, stderr, _ = desktop.run(str(tmp_path / "matchrec.exe"), cwd=tmp_path)
    assert status == 1, stderr

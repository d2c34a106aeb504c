# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The release is reproducible: `make dist` run again from a copy of the sources in another folder,
under another time zone and umask, gives the same zips and SHA256SUMS byte for byte, the notices and
bill of materials inside them included. What those say is checked against the link that made each
program and the packages installed here, and the bill of materials against SPDX 2.3 itself."""
import fcntl
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time
import zipfile

import pytest

from wine_host import ROOT

sys.path.insert(0, str(ROOT / "scripts"))
from release import spdx_check  # noqa: E402
from release.expressions import exception_of, licence_of, terms  # noqa: E402

# The readme line that tells the people installing a zip which Windows it is for.
BUILDS = {"x86": "This is the 32-bit build", "x64": "This is the 64-bit build"}
ENTRIES = ["matchrec.exe", "README.txt", "LICENSE", "THIRD-PARTY-NOTICES.txt", "matchrec.spdx.json"]
# Two settings nothing in the release may depend on; POSIX time zones need no zone database.
HERE = {"TZ": "UTC0", "umask": 0o022}
THERE = {"TZ": "XYZ-14", "umask": 0o077}


def copy_sources(destination):
    """The sources as a checkout holds them, with the Boost sources setup unpacks."""
    def outside_the_sources(folder, names):
        return {"build", ".git", ".cache"} & set(names) if folder == str(ROOT) else set()

    shutil.copytree(ROOT, destination, ignore=outside_the_sources)
    shutil.copytree(ROOT / ".cache/boost/libs", destination / ".cache/boost/libs")


def named_package(package):
    """The Debian package a bill of materials' package names in its purl."""
    return re.fullmatch(r"pkg:deb/debian/([^@]+)@.*", package["externalRefs"][0]["referenceLocator"]).group(1)


def git(*words):
    return subprocess.run(["git", *words], cwd=ROOT, capture_output=True, text=True, check=True).stdout.strip()


def run(command, cwd, setting, source):
    """Runs at the lowest priority, as the timing scenarios run beside it; a copy has no git history,
    so both sides take the last commit's time and name from here. This make's own variables stay
    out, and so does any certificate: the unsigned release is the one that must be the same."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL") and not k.startswith("MATCHREC_SIGN_")}
    env.update(TZ=setting["TZ"], SOURCE_DATE_EPOCH=source["epoch"], MATCHREC_COMMIT=source["commit"])
    done = subprocess.run(["nice", "-n", "19", *command], cwd=cwd, env=env, umask=setting["umask"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.fixture(scope="module")
def releases(tmp_path_factory, worker_id):
    """The release made from this checkout's builds, and the one `make dist` makes in a copy elsewhere,
    both of the commit checked out when they began, whose name and time it returns. Parallel workers share one pair: the first makes
    it while the others wait on its lock, since building the copy takes minutes of both cores."""
    shared = tmp_path_factory.getbasetemp() if worker_id == "master" else tmp_path_factory.getbasetemp().parent
    base = shared / "release"
    with open(shared / "release.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        here, copy = base / "here", base / "another-checkout"
        if not (base / "source.json").exists():
            shutil.rmtree(base, ignore_errors=True)
            base.mkdir()
            source = {"commit": git("rev-parse", "HEAD"),
                      "epoch": os.environ.get("SOURCE_DATE_EPOCH") or git("log", "-1", "--format=%ct")}
            run([sys.executable, "scripts/dist.py", str(here)], ROOT, HERE, source)
            copy_sources(copy)
            run(["make", "-s", "dist"], copy, THERE, source)
            (base / "source.json").write_text(json.dumps(source))
    return here, copy / "build/dist", json.loads((base / "source.json").read_text())


def test_a_release_made_elsewhere_is_the_same_byte_for_byte(releases):
    here, there, _ = releases
    names = sorted(path.name for path in here.iterdir())
    assert names == sorted(path.name for path in there.iterdir())
    assert len([name for name in names if name.endswith(".zip")]) == len(BUILDS)
    differing = [name for name in names if (here / name).read_bytes() != (there / name).read_bytes()]
    # Which entries differ says more than that a zip does.
    for name in (name for name in names if name.endswith(".zip")):
        with zipfile.ZipFile(here / name) as ours, zipfile.ZipFile(there / name) as theirs:
            assert ours.namelist() == theirs.namelist() == ENTRIES
            differing += [f"{name}:{entry}" for entry in ENTRIES if ours.read(entry) != theirs.read(entry)]
    assert not differing, f"{differing} differ between {here} and {there}"


@pytest.mark.parametrize("arch", BUILDS)
def test_each_zip_holds_its_own_build_and_says_which_windows_it_is_for(releases, arch):
    here, *_ = releases
    [archive] = here.glob(f"matchrec-*-windows-{arch}.zip")
    with zipfile.ZipFile(archive) as zip:
        assert zip.namelist() == ENTRIES
        assert zip.read("matchrec.exe") == (ROOT / f"build/windows-{arch}/matchrec.exe").read_bytes()
        readme = zip.read("README.txt").decode()
    assert BUILDS[arch] in readme and "@" not in readme
    digest = hashlib.sha256(archive.read_bytes()).hexdigest()
    assert f"{digest}  {archive.name}" in (here / "SHA256SUMS").read_text().splitlines()


def linked_packages(arch):
    """Each Debian package the link of the build took a file from, at its installed version, read
    here from the linker's map without the release's own code: the archives of the members it
    pulled in and the objects it loaded whole."""
    text = (ROOT / f"build/windows-{arch}/matchrec.map").read_text(errors="replace")
    members = text.split("Discarded input sections", 1)[0]
    paths = {os.path.normpath(found) for found in re.findall(r"^(/[^(\s]+)\(", members, re.MULTILINE)}
    paths |= {os.path.normpath(line[5:]) for line in text.splitlines()
              if line.startswith("LOAD /") and not line.endswith(".a")}
    owners = subprocess.run(["dpkg-query", "-S", *sorted(paths)], capture_output=True, text=True).stdout
    packages = {line.split(":")[0] for line in owners.splitlines()}
    assert len(packages) >= 3, owners  # the C runtime, libgcc and libstdc++ at least
    return {package: installed_version(package) for package in packages}


def installed_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True,
                          check=True).stdout


@pytest.mark.parametrize("arch", BUILDS)
def test_the_notices_name_every_package_the_link_took_at_its_installed_version(releases, arch):
    here, *_ = releases
    [archive] = here.glob(f"matchrec-*-windows-{arch}.zip")
    with zipfile.ZipFile(archive) as zip:
        notices = zip.read("THIRD-PARTY-NOTICES.txt").decode()
        assert zip.read("LICENSE").decode().replace("\r\n", "\n") == (ROOT / "LICENSE").read_text()
    assert "MIT" in notices.splitlines()[2]
    unnamed = [f"{package} {version}" for package, version in linked_packages(arch).items()
               if f"Debian package: {package} {version} " not in notices]
    assert not unnamed, f"the link of the {arch} build took files of {unnamed}, which the notices do not name"
    assert "Boost.Filesystem" in notices and "BSL-1.0" in notices


@pytest.mark.parametrize("arch", BUILDS)
def test_the_bill_of_materials_describes_the_shipped_program_and_the_installed_packages(releases, arch):
    here, _, source = releases
    [archive] = here.glob(f"matchrec-*-windows-{arch}.zip")
    with zipfile.ZipFile(archive) as zip:
        exe = zip.read("matchrec.exe")
        document = json.loads(zip.read("matchrec.spdx.json"))
    assert document["spdxVersion"] == "SPDX-2.3" and document["dataLicense"] == "CC0-1.0"
    packages = {package["SPDXID"]: package for package in document["packages"]}
    [program] = document["documentDescribes"]
    assert packages[program]["checksums"] == [{"algorithm": "SHA256", "checksumValue": hashlib.sha256(exe).hexdigest()}]
    assert packages[program]["versionInfo"] in archive.name
    assert f"commit {source['commit']} " in packages[program]["sourceInfo"]
    [file] = document["files"]
    assert {"algorithm": "SHA256", "checksumValue": hashlib.sha256(exe).hexdigest()} in file["checksums"]
    assert document["creationInfo"]["created"] == time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(source["epoch"])))

    relations = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"]) for r in document["relationships"]}
    named = {}
    for ident, package in packages.items():
        if ident == program:
            continue
        debian = re.fullmatch(r"pkg:deb/debian/([^@]+)@([^?]+)\?distro=debian-12",
                              package["externalRefs"][0]["referenceLocator"])
        assert debian, package
        assert package["versionInfo"] == debian.group(2) == installed_version(debian.group(1)), package["name"]
        named[debian.group(1)] = package
        if ident.startswith("SPDXRef-Tool-"):
            assert (ident, "BUILD_TOOL_OF", program) in relations
        else:
            assert {(program, "STATIC_LINK", ident), (program, "CONTAINS", ident)} & relations, package["name"]
            assert package["licenseDeclared"] not in ("", "NOASSERTION")
    assert set(linked_packages(arch)) <= set(named)
    compilers = {f"g++-mingw-w64-{'i686' if arch == 'x86' else 'x86-64'}-posix",
                 f"binutils-mingw-w64-{'i686' if arch == 'x86' else 'x86-64'}"}
    assert compilers <= {packages[ident]["name"] for ident in packages if ident.startswith("SPDXRef-Tool-")}
    # The C++ runtime's licence is the one its Debian copyright file states, and the notices carry
    # the texts that licence rests on: the exception, quoted from that file, and the GPL's own.
    [runtime] = [package for package in packages.values() if package["name"].startswith("GNU C++ library")]
    stated = " ".join(pathlib.Path(f"/usr/share/doc/{named_package(runtime)}/copyright").read_text().split())
    assert "General Public License (v3 or later) with version 3.1 of the GCC Runtime Library Exception" in stated
    assert "GPL-3.0-or-later WITH GCC-exception-3.1" in terms(runtime["licenseDeclared"])
    with zipfile.ZipFile(archive) as zip:
        notices = zip.read("THIRD-PARTY-NOTICES.txt").decode().replace("\r\n", "\n")
    assert "GCC RUNTIME LIBRARY EXCEPTION\n\nVersion 3.1" in notices
    assert pathlib.Path("/usr/share/common-licenses/GPL-3").read_text().strip() in notices


@pytest.mark.parametrize("arch", BUILDS)
def test_the_bill_of_materials_is_valid_spdx_2_3_and_concludes_what_the_link_took(releases, arch):
    here, *_ = releases
    [archive] = here.glob(f"matchrec-*-windows-{arch}.zip")
    with zipfile.ZipFile(archive) as zip:
        exe = zip.read("matchrec.exe")
        document = json.loads(zip.read("matchrec.spdx.json"))

    assert spdx_check.problems(document) == []
    [program] = [p for p in document["packages"] if p["SPDXID"] in document["documentDescribes"]]
    [file] = document["files"]
    assert {"algorithm": "SHA1", "checksumValue": hashlib.sha1(exe).hexdigest()} in file["checksums"]
    assert program["licenseDeclared"] == "MIT"
    assert file["licenseConcluded"] == program["licenseConcluded"]
    # Every build links GCC's runtime and Boost.Filesystem into the project's own code.
    assert {"MIT", "GPL-3.0-or-later WITH GCC-exception-3.1", "BSL-1.0"} <= set(terms(program["licenseConcluded"]))


# Words by which a licence text lets a program built with it stay outside the GPL.
EXCEPTION = re.compile(r"(does not by itself cause|without \S+ itself causing) the resulting (executable|program) to be covered")


@pytest.mark.parametrize("arch", BUILDS)
def test_the_program_is_under_no_gpl_without_its_exception_and_every_text_is_decoded(releases, arch):
    here, *_ = releases
    [archive] = here.glob(f"matchrec-*-windows-{arch}.zip")
    with zipfile.ZipFile(archive) as zip:
        document = json.loads(zip.read("matchrec.spdx.json"))
    [program] = [p for p in document["packages"] if p["SPDXID"] in document["documentDescribes"]]
    texts = {info["licenseId"]: info["extractedText"] for info in document.get("hasExtractedLicensingInfos", [])}
    bare = [term for term in terms(program["licenseConcluded"])
            if (licence_of(term).startswith(("GPL-", "LGPL-", "AGPL-")) and exception_of(term) is None)
            or ("General Public License" in texts.get(term, "") and not EXCEPTION.search(" ".join(texts[term].split())))]
    assert bare == []
    # MinGW-w64's stdarg.h, compiled into both builds, keeps the exception its own notice grants.
    assert "LicenseRef-GPL-2.0-or-later-with-GCC-header-exception" in terms(program["licenseConcluded"])
    assert [ref for ref, text in texts.items() if "." in (line.strip() for line in text.splitlines())] == []

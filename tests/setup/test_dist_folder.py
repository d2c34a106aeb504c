# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Where `scripts/dist.py` writes and what it removes: only the files of the release it replaces (the
same version), only in build/dist or in a folder that is missing, empty or holds nothing but releases;
and what it refuses to ship: a program whose link took something the notices cannot name or match to
a copyright paragraph, a licence it cannot vouch for, or signing settings that do not go together.
What the runtime is under follows from what the link took. Its bill of materials is one that SPDX's
own tools accept. All of it on stand-in builds whose maps name installed objects."""
import copy
import hashlib
import json
import pathlib
import shutil
import zipfile

import pytest
from debian import copyright as debian_copyright

from conftest import ROOT, run
from release import expressions, spdx_check
from windows_builds import BUILDS

RELEASE = ["SHA256SUMS", "matchrec-2.0.0-windows-x64.zip", "matchrec-2.0.0-windows-x86.zip"]
OLD = "matchrec-1.0.0-windows-x86.zip"
OLD_X64 = "matchrec-1.0.0-windows-x64.zip"
# Each build's MinGW-w64 target and the suffix of the Debian packages that carry its compilers.
TRIPLES = {arch: (build["mingw"], build["mingw"].split("-")[0].replace("_", "-")) for arch, build in BUILDS.items()}

# folder: where dist is pointed (None: build/dist); before: what that folder holds; builds: whether
# both Windows builds exist; after: what it holds then, None for "exactly as before"; kept: files of
# other releases that must stay as they were, and so must their lines in SHA256SUMS where it had any.
ROWS = {
    "build/dist with an earlier release and someone's notes": dict(
        folder=None, before=[OLD, "SHA256SUMS", "notes.txt"], builds=True, after=sorted(RELEASE + [OLD, "notes.txt"]),
        kept=[OLD]),
    "another folder holding someone's file": dict(
        folder="elsewhere", before=["photo.jpg"], builds=True, after=None, error="photo.jpg, which dist did not write"),
    "another folder that is missing": dict(folder="elsewhere", before=None, builds=True, after=RELEASE),
    "another folder that is empty": dict(folder="elsewhere", before=[], builds=True, after=RELEASE),
    "another folder holding an earlier release": dict(
        folder="elsewhere", before=[OLD], builds=True, after=sorted(RELEASE + [OLD]), kept=[OLD]),
    "another folder keeping several releases, this version's among them": dict(
        folder="elsewhere", before=[OLD, OLD_X64, "SHA256SUMS", *RELEASE[1:]], builds=True,
        after=sorted(RELEASE + [OLD, OLD_X64]), kept=[OLD, OLD_X64]),
    "build/dist when the builds are missing": dict(folder=None, before=[OLD, "notes.txt"], builds=False, after=None,
                                                   error="holds no configured build of matchrec.exe"),
}


def fake_build(root, arch, linked=(), version="2.0.0"):
    """A Windows build as dist reads it: the version, the program, the compiler CMake found and the
    linker's map, whose inputs are the MinGW start-up object and whatever else is named: an object
    loaded whole, an archive(member) pulled in, or an archive alone for a member of it."""
    triple, package_arch = TRIPLES[arch]
    build = root / f"build/windows-{arch}"
    (build / "CMakeFiles/3.25.1").mkdir(parents=True)
    (build / "CMakeCache.txt").write_text(f"CMAKE_PROJECT_VERSION:STATIC={version}\n")
    (build / "CMakeFiles/3.25.1/CMakeCXXCompiler.cmake").write_text(f'set(CMAKE_CXX_COMPILER "/usr/bin/{triple}-g++-posix")\n')
    (build / "build.ninja").write_text("rule nothing\n  command = true\n")
    (build / "matchrec.exe").write_bytes(b"MZ" + arch.encode())
    pulled = [name if name.endswith(")") else f"{name}(member.o)" for name in linked if name.endswith((".a", ")"))]
    loads = [f"/usr/{triple}/lib/crt2.o", "CMakeFiles/matchrec.dir/src/app/main_win32.cpp.obj",
             *(name.split("(")[0] for name in linked)]
    members = "".join(f"{name}\n{' ' * 30}{loads[1]} (symbol)\n" for name in pulled)
    (build / "matchrec.map").write_text("Archive member included to satisfy reference by file (symbol)\n\n"
                                        f"{members}\nDiscarded input sections\n\nLinker script and memory map\n\n"
                                        + "".join(f"LOAD {name}\n" for name in loads))
    return build


DIST_FILES = ("scripts/dist.py", "scripts/windows_builds.py", "packaging/README.txt", "LICENSE",
              *(str(path.relative_to(ROOT)) for path in sorted((ROOT / "scripts/release").iterdir())
                if path.is_file() and not path.name.endswith(".license")))


def dist_checkout(checkout):
    return checkout(*DIST_FILES)


def built_checkout(checkout):
    """A checkout for dist with both builds in place."""
    root = dist_checkout(checkout)
    for arch in TRIPLES:
        fake_build(root, arch)
    return root


def sums_of(folder, names):
    return "".join(f"{hashlib.sha256((folder / name).read_bytes()).hexdigest()}  {name}\n" for name in sorted(names))


@pytest.mark.parametrize("row", ROWS.values(), ids=ROWS.keys())
def test_dist_writes_and_removes_only_its_own(row, checkout, tmp_path):
    root = built_checkout(checkout) if row["builds"] else dist_checkout(checkout)
    folder = tmp_path / row["folder"] if row["folder"] else root / "build/dist"
    if row["before"] is not None:
        folder.mkdir(parents=True, exist_ok=True)
        for name in row["before"]:
            (folder / name).write_text(f"{name} as it was")
        if "SHA256SUMS" in row["before"]:
            (folder / "SHA256SUMS").write_text(sums_of(folder, [name for name in row["before"] if name.endswith(".zip")]))
    before_sums = (folder / "SHA256SUMS").read_text() if row["before"] and "SHA256SUMS" in row["before"] else ""
    arguments = [str(folder)] if row["folder"] else []

    done = run(["/usr/bin/python3", root / "scripts/dist.py", *arguments],
               env={"SOURCE_DATE_EPOCH": "1700000000", "MATCHREC_COMMIT": "0" * 40})

    held = sorted(path.name for path in folder.iterdir()) if folder.exists() else None
    if row["after"] is None:
        assert done.returncode != 0
        assert held == sorted(row["before"])
        assert all((folder / name).read_text() == f"{name} as it was" for name in held)
        assert row.get("error", "") in done.stderr and len(done.stderr.strip().splitlines()) == 1, done.stderr
    else:
        assert done.returncode == 0, done.stderr
        assert held == row["after"]
        assert all((folder / name).read_text() == f"{name} as it was" for name in held if name not in RELEASE)
        # The sums vouch for this release's zips, and keep what they said of the other releases' zips.
        kept_lines = [line for line in before_sums.splitlines(keepends=True) if line.split()[1] in row.get("kept", [])]
        fresh = sums_of(folder, [name for name in RELEASE if name.endswith(".zip")]).splitlines(keepends=True)
        assert (folder / "SHA256SUMS").read_text() == "".join(sorted(kept_lines + fresh, key=lambda line: line.split()[1]))


# linked: what the map says the link took besides the start-up object; error: dist's line names it.
REFUSED = {
    "a library of a package the notices do not know": dict(
        linked=["/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a"], error="libgcc-12-dev, which the notices do not name"),
    "a library no Debian package ships": dict(linked=["{tmp}/libsomething.a"], error="which no installed Debian package ships"),
    "an archive of the build that is not the program's": dict(linked=["libextra.a"], error="libextra.a, which the notices do not name"),
    "a runtime object that records no source file to match a paragraph to": dict(
        linked=["/usr/x86_64-w64-mingw32/lib/libmingwex.a(lib64_libmingwex_a-mingw_longjmp.o)"],
        error="libmingwex.a(lib64_libmingwex_a-mingw_longjmp.o), which records neither the source file"),
}


@pytest.mark.parametrize("row", REFUSED.values(), ids=REFUSED.keys())
def test_dist_refuses_a_program_holding_what_the_notices_do_not_name(row, checkout, tmp_path):
    root = dist_checkout(checkout)
    (tmp_path / "libsomething.a").write_bytes(b"!<arch>\n")
    fake_build(root, "x86")
    fake_build(root, "x64", linked=[name.format(tmp=tmp_path) for name in row["linked"]])
    folder = tmp_path / "release"

    done = run(["/usr/bin/python3", root / "scripts/dist.py", folder],
               env={"SOURCE_DATE_EPOCH": "1700000000", "MATCHREC_COMMIT": "0" * 40})

    assert done.returncode != 0
    assert row["error"] in done.stderr and len(done.stderr.strip().splitlines()) == 1, done.stderr
    assert not folder.exists()


X64_LIB = "/usr/lib/gcc/x86_64-w64-mingw32/12-posix/../../../../x86_64-w64-mingw32/lib/"


@pytest.fixture(scope="module")
def fake_release(tmp_path_factory):
    """Both zips, made from fake builds: the 32-bit one took the start-up object only, the 64-bit one
    a member of winpthreads and the profiling start-up code that `-pg` links too."""
    root = tmp_path_factory.mktemp("checkout")
    for name in DIST_FILES:
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(ROOT / name, root / name)
    fake_build(root, "x86")
    fake_build(root, "x64", linked=[X64_LIB + "libpthread.a(libwinpthread_la-thread.o)", X64_LIB + "gcrt2.o",
                                    X64_LIB + "libgmon.a(lib64_libgmon_a-profil.o)"])
    folder = root / "release"
    done = run(["/usr/bin/python3", root / "scripts/dist.py", folder],
               env={"SOURCE_DATE_EPOCH": "1700000000", "MATCHREC_COMMIT": "f" * 40})
    assert done.returncode == 0, done.stderr
    return root, folder


def release_entry(folder, arch, name):
    with zipfile.ZipFile(folder / f"matchrec-2.0.0-windows-{arch}.zip") as zip:
        return zip.read(name)


def test_the_notices_and_bill_of_materials_name_each_linked_package_at_its_installed_version(fake_release):
    root, folder = fake_release
    notices = release_entry(folder, "x64", "THIRD-PARTY-NOTICES.txt").decode()
    document = json.loads(release_entry(folder, "x64", "matchrec.spdx.json"))
    assert release_entry(folder, "x64", "LICENSE").decode().replace("\r\n", "\n") == (root / "LICENSE").read_text()
    version = run(["dpkg-query", "-W", "-f=${Version}", "mingw-w64-x86-64-dev"]).stdout
    for name in ("MinGW-w64 runtime", "MinGW-w64 winpthreads"):
        assert f"{name}" in notices
        [package] = [p for p in document["packages"] if p["name"].startswith(name)]
        assert package["versionInfo"] == version and "mingw-w64-x86-64-dev" in package["sourceInfo"]
    assert f"Debian package: mingw-w64-x86-64-dev {version}" in notices
    assert "libstdc++" not in notices, "only what the link took is named"
    assert document["creationInfo"]["created"] == "2023-11-14T22:13:20Z"
    assert "f" * 40 in document["packages"][0]["sourceInfo"]


@pytest.mark.parametrize("arch", TRIPLES)
def test_each_bill_of_materials_is_valid_spdx_2_3_and_concludes_what_the_program_holds(fake_release, arch):
    _, folder = fake_release
    document = json.loads(release_entry(folder, arch, "matchrec.spdx.json"))

    assert spdx_check.problems(document) == []
    [program] = [p for p in document["packages"] if p["SPDXID"] in document["documentDescribes"]]
    [file] = document["files"]
    assert program["licenseDeclared"] == "MIT"
    # The runtime's own licences, read here from the document's package for it, not from the generator.
    [runtime] = [p for p in document["packages"] if p["name"].startswith("MinGW-w64 runtime")]
    assert file["licenseConcluded"] == program["licenseConcluded"] != "MIT"
    assert {*expressions.terms(runtime["licenseConcluded"]), "MIT"} <= set(expressions.terms(program["licenseConcluded"]))


def test_the_runtime_is_under_the_paragraphs_of_what_the_link_took_and_the_prose_names_each_exception(fake_release):
    _, folder = fake_release
    documents = {arch: json.loads(release_entry(folder, arch, "matchrec.spdx.json")) for arch in TRIPLES}
    notices = {arch: " ".join(release_entry(folder, arch, "THIRD-PARTY-NOTICES.txt").decode().split()) for arch in TRIPLES}
    runtime = {arch: next(p for p in documents[arch]["packages"] if p["name"].startswith("MinGW-w64 runtime"))
               for arch in TRIPLES}
    program = {arch: documents[arch]["packages"][0]["licenseConcluded"] for arch in TRIPLES}
    # crt2.o alone is crt/crtexe.c, whose paragraph is public domain: nothing of the profiling code.
    assert runtime["x86"]["licenseConcluded"] == "LicenseRef-public-domain"
    assert "LicenseRef-Cygwin" not in expressions.terms(program["x86"]) and "Cygwin" not in notices["x86"].split("Not linked:")[0]
    assert "mingw-w64-crt/profile/gcrt0.c mingw-w64-crt/profile/profil.* (Cygwin)" in notices["x86"].split("Not linked:")[1]
    # gcrt2.o and profil.o are profile/gcrt0.c and profile/profil.c: Red Hat's Cygwin licence.
    assert {"LicenseRef-Cygwin", "LicenseRef-public-domain"} <= set(expressions.terms(runtime["x64"]["licenseConcluded"]))
    assert "LicenseRef-Cygwin" in expressions.terms(program["x64"])
    said = ("LicenseRef-Cygwin (MinGW-w64 runtime) with Red Hat's exception for libcygwin.a (the NOTE in its text)",
            "this build as a whole is under GPL-2.0-or-later too")
    assert all(words in notices["x64"] and words in documents["x64"]["packages"][0]["licenseComments"] for words in said)
    assert ("the link took what was made from: mingw-w64-crt/profile/gcrt0.c mingw-w64-crt/profile/profil.c"
            in notices["x64"])


def without(*path):
    def change(document):
        *parents, last = path
        for step in parents:
            document = document[step]
        del document[last]
    return change


def setting(value, *path):
    def change(document):
        *parents, last = path
        for step in parents:
            document = document[step]
        document[last] = value
    return change


PROGRAM = ("packages", 0)
# Faults of a bill of materials, each put into the 64-bit release's document; found: part of the line
# the check gives for it. The first three are what the document held before it was mended.
FAULTS = {
    "a package that contains a file with filesAnalyzed false": dict(
        change=[setting(False, *PROGRAM, "filesAnalyzed"), without(*PROGRAM, "packageVerificationCode")],
        found="SPDXRef-Package-matchrec has filesAnalyzed false and yet contains the files SPDXRef-File-matchrec.exe"),
    "a package not analysed with a verification code": dict(
        change=[setting(False, *PROGRAM, "filesAnalyzed")], found="has filesAnalyzed false and yet a packageVerificationCode"),
    "a package listing a file the document lacks": dict(
        change=[setting(["SPDXRef-File-elsewhere"], *PROGRAM, "hasFiles")], found="hasFiles SPDXRef-File-elsewhere, which"),
    "an extracted licence without a name": dict(
        change=[without("hasExtractedLicensingInfos", 0, "name")], found="has no name"),
    "a program concluded under its own licence alone": dict(
        change=[setting("MIT", *PROGRAM, "licenseConcluded")],
        found="SPDXRef-Package-matchrec concludes MIT, but takes in SPDXRef-Package-mingw-w64-runtime (STATIC_LINK)"),
    "NOASSERTION without a reason": dict(
        change=[setting("NOASSERTION", *PROGRAM, "licenseConcluded"), without(*PROGRAM, "licenseComments")],
        found="concludes NOASSERTION without saying why"),
    "a verification code the file does not give": dict(
        change=[setting({"packageVerificationCodeValue": "0" * 40}, *PROGRAM, "packageVerificationCode")],
        found="packageVerificationCode of SPDXRef-Package-matchrec is 0000"),
    "a deprecated licence identifier": dict(
        change=[setting("GPL-3.0+", *PROGRAM, "licenseDeclared")], found="the licence list writes it 'GPL-3.0-or-later'"),
    "an identifier in another case": dict(change=[setting("mit", *PROGRAM, "licenseDeclared")], found="writes it 'MIT'"),
    "a licence not on the list": dict(
        change=[setting("MIT AND Frobnicate-1.0", *PROGRAM, "licenseDeclared")], found="Unknown license key(s): Frobnicate-1.0"),
    "a LicenseRef the document does not define": dict(
        change=[setting("MIT AND LicenseRef-elsewhere", *PROGRAM, "licenseDeclared")],
        found="Unknown license key(s): LicenseRef-elsewhere"),
    "an expression cut short": dict(change=[setting("MIT AND", "files", 0, "licenseConcluded")], found="'MIT AND' is not"),
    "an exception used as a licence": dict(
        change=[setting("GCC-exception-3.1", *PROGRAM, "licenseDeclared")], found="licenseDeclared 'GCC-exception-3.1'"),
    "another data licence": dict(change=[setting("CC-BY-4.0", "dataLicense")], found="dataLicense is CC-BY-4.0"),
    "a field SPDX does not have": dict(change=[setting("MIT", *PROGRAM, "licence")], found="schema: packages/0: Additional"),
    "a relationship SPDX does not have": dict(
        change=[setting("LINKS", "relationships", 0, "relationshipType")], found="schema: relationships/0/relationshipType"),
    "a package without its download location": dict(
        change=[without(*PROGRAM, "downloadLocation")], found="'downloadLocation' is a required property"),
    "a relationship to an element the document lacks": dict(
        change=[setting("SPDXRef-Package-elsewhere", "relationships", 1, "relatedSpdxElement")],
        found="names SPDXRef-Package-elsewhere, which the document does not hold"),
    "two elements under one identifier": dict(
        change=[setting("SPDXRef-Package-matchrec", "files", 0, "SPDXID")], found="SPDXRef-Package-matchrec names more than one element"),
    "a file without its SHA1": dict(
        change=[lambda document: document["files"][0]["checksums"].pop(0)], found="the file SPDXRef-File-matchrec.exe has no SHA1"),
    "an extracted licence under another kind of identifier": dict(
        change=[setting("Cygwin", "hasExtractedLicensingInfos", 0, "licenseId")], found="'Cygwin' is not a LicenseRef- identifier"),
    "a namespace with a fragment": dict(
        change=[setting("https://example.org/doc#1", "documentNamespace")], found="is not an absolute URI without '#'"),
    "a document that describes nothing": dict(
        change=[without("documentDescribes"), lambda document: document["relationships"].pop(0)], found="describes nothing"),
    "a checksum in upper case": dict(
        change=[lambda document: document["files"][0]["checksums"][0].update(checksumValue="ABCDEF" * 6 + "ABCD")],
        found="the SHA1 checksum of SPDXRef-File-matchrec.exe is not 40 lower-case hex digits"),
    "an extracted licence defined twice": dict(
        change=[lambda document: document["hasExtractedLicensingInfos"].append(document["hasExtractedLicensingInfos"][0])],
        found="is defined more than once"),
    "a creation time in another zone": dict(
        change=[setting("2023-11-14T23:13:20+01:00", "creationInfo", "created")], found="created is 2023-11-14T23:13:20+01:00"),
}


@pytest.mark.parametrize("row", FAULTS.values(), ids=FAULTS.keys())
def test_the_check_of_the_bill_of_materials_finds_each_fault(fake_release, row):
    _, folder = fake_release
    document = json.loads(release_entry(folder, "x64", "matchrec.spdx.json"))
    faulty = copy.deepcopy(document)
    for change in row["change"]:
        change(faulty)

    found = spdx_check.problems(faulty)

    assert any(row["found"] in line for line in found), found


SIGNING = {
    "a certificate without its key": dict(env={"MATCHREC_SIGN_CERT": "cert.pem"}, error="go together"),
    "a key without its certificate": dict(env={"MATCHREC_SIGN_KEY": "key.pem"}, error="go together"),
    "a password file alone": dict(env={"MATCHREC_SIGN_PASSWORD_FILE": "password"}, error="go together"),
    "a certificate that cannot be read": dict(
        env={"MATCHREC_SIGN_CERT": "missing.pem", "MATCHREC_SIGN_KEY": "key.pem"},
        error="MATCHREC_SIGN_CERT names {tmp}/missing.pem, which cannot be read"),
    "a key whose password is wrong": dict(
        env={"MATCHREC_SIGN_CERT": "cert.pem", "MATCHREC_SIGN_KEY": "key.pem", "MATCHREC_SIGN_PASSWORD_FILE": "wrong"},
        error="could not sign the x86 build: Failed to decode private key file: {tmp}/key.pem"),
    "a key with a password and no password file": dict(
        env={"MATCHREC_SIGN_CERT": "cert.pem", "MATCHREC_SIGN_KEY": "key.pem"},
        error="could not sign the x86 build: Failed to decode private key file: {tmp}/key.pem"),
    "a certificate that is not one": dict(
        env={"MATCHREC_SIGN_CERT": "password", "MATCHREC_SIGN_KEY": "key.pem", "MATCHREC_SIGN_PASSWORD_FILE": "password"},
        error="could not sign the x86 build: No certificate found"),
}


@pytest.mark.parametrize("row", SIGNING.values(), ids=SIGNING.keys())
def test_dist_says_in_one_line_why_it_cannot_sign_and_ships_nothing(row, checkout, tmp_path):
    root = built_checkout(checkout)
    password = hashlib.sha256(tmp_path.name.encode()).hexdigest()
    (tmp_path / "password").write_text(password + "\n")
    (tmp_path / "wrong").write_text("not the password\n")
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "1", "-subj", "/CN=dist test",
         "-keyout", tmp_path / "key.pem", "-out", tmp_path / "cert.pem", "-passout", f"file:{tmp_path / 'password'}"])
    folder = tmp_path / "release"

    done = run(["/usr/bin/python3", root / "scripts/dist.py", folder],
               env={"SOURCE_DATE_EPOCH": "1700000000", "MATCHREC_COMMIT": "0" * 40,
                    **{name: str(tmp_path / value) for name, value in row["env"].items()}})

    assert done.returncode != 0 and not folder.exists()
    assert row["error"].format(tmp=tmp_path) in done.stderr and len(done.stderr.strip().splitlines()) == 1, done.stderr
    assert password not in done.stdout + done.stderr


STANDIN_RUN = """
import pathlib, runpy, sys
root, folder = pathlib.Path(sys.argv[1]), sys.argv[2]
sys.path.insert(0, str(root / "scripts"))
from release import copyright_files
import release.bill_of_materials
{change}
sys.argv = [str(root / "scripts/dist.py"), folder]
runpy.run_path(str(root / "scripts/dist.py"), run_name="__main__")
"""
GCC_COPYRIGHT = pathlib.Path("/usr/share/doc/g++-mingw-w64-i686-posix/copyright")
LIBSTDCXX = "/usr/lib/gcc/i686-w64-mingw32/12-posix/libstdc++.a(bad_alloc.o)"
# A stand-in put in place before dist runs: the copyright file of a package whose name begins with
# `package`, when the 32-bit build links what `linked` names, or a bill of materials that falls
# short; error: the one line dist stops with.
STANDINS = {
    "a runtime whose copyright file is not machine-readable": dict(
        package="mingw-w64-i686", copyright=lambda: "This package was debianized by someone.\nIt is free software.\n",
        error="is not machine-readable, so nothing in it gives the licence of MinGW-w64 runtime"),
    "a runtime object whose source file no paragraph covers": dict(
        package="mingw-w64-i686",
        copyright=lambda: debian_copyright.Header().dump() + "\nFiles: mingw-w64-tools/*\nCopyright: someone\nLicense: ISC\n",
        error="copyright covers /usr/i686-w64-mingw32/lib/crt2.o (as mingw-w64-crt/crt/crtexe.c), which MinGW-w64 runtime"),
    "a GCC copyright file that gives its runtime libraries another licence": dict(
        package="g++-mingw-w64-i686", linked=[LIBSTDCXX],
        copyright=lambda: GCC_COPYRIGHT.read_text().replace(
            "(v3 or later) with version 3.1 of the GCC\nRuntime Library Exception", "(v3 or later)\n"),
        error="copyright no longer says \"The following runtime libraries are licensed under the terms"),
    "a GCC copyright file whose list of those libraries leaves the C++ library out": dict(
        package="g++-mingw-w64-i686", linked=[LIBSTDCXX],
        copyright=lambda: GCC_COPYRIGHT.read_text().replace(" - libstdc++-v3\n", ""),
        error="copyright no longer lists libstdc++-v3 after \"The following runtime libraries"),
    "a bill of materials that SPDX would refuse": dict(
        change="made = release.bill_of_materials.bill_of_materials\n"
               "release.bill_of_materials.bill_of_materials = lambda *a: made(*a).replace('\"SPDX-2.3\"', '\"SPDX-2.2\"')",
        error="the bill of materials of the x86 build is not valid SPDX 2.3: spdxVersion is SPDX-2.2"),
}


@pytest.mark.parametrize("row", STANDINS.values(), ids=STANDINS.keys())
def test_dist_stops_in_one_line_on_a_licence_it_cannot_vouch_for_and_writes_nothing(row, checkout, tmp_path):
    root = dist_checkout(checkout)
    fake_build(root, "x86", linked=row.get("linked", ()))
    fake_build(root, "x64")
    change = row.get("change", "")
    if "copyright" in row:
        (tmp_path / "copyright").write_text(row["copyright"]())
        change = ("real = copyright_files.copyright_path\ncopyright_files.copyright_path = lambda package: "
                  f"pathlib.Path({str(tmp_path / 'copyright')!r}) if package.startswith({row['package']!r}) else real(package)")
    folder = tmp_path / "release"

    done = run(["/usr/bin/python3", "-c", STANDIN_RUN.format(change=change), root, folder],
               env={"SOURCE_DATE_EPOCH": "1700000000", "MATCHREC_COMMIT": "0" * 40})

    assert done.returncode != 0 and not folder.exists()
    assert row["error"] in done.stderr and len(done.stderr.strip().splitlines()) == 1, done.stderr

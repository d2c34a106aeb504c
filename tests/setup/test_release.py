# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The release made from this checkout's own builds, twice, as `make dist` makes it: the same bytes
both times, a bill of materials for each build that passes the published SPDX 2.3 schema and SPDX's
rules, the runtime under the paragraphs of what the link took, the LLVM exception's text wherever an
expression names it, and README's licence section naming each GPL term the builds conclude with the
exception the release names for it."""
import json
import os
import re
import zipfile

import pytest

from conftest import ROOT, run
from release import expressions, spdx_check
from release.program_licence import EXCEPTIONS, is_copyleft
from windows_builds import BUILDS


@pytest.fixture(scope="module")
def releases(tmp_path_factory):
    """Two releases of the checkout's builds, in two folders, under two time zones and umasks."""
    missing = [arch for arch in BUILDS if not (ROOT / f"build/windows-{arch}/matchrec.exe").is_file()]
    if missing:
        pytest.fail(f"build/windows-{missing[0]}/matchrec.exe is missing: run `make build` first")
    base = tmp_path_factory.mktemp("releases")
    folders = [base / "first", base / "second"]
    for folder, zone, umask in zip(folders, ("UTC0", "XYZ-14"), (0o022, 0o077)):
        old = os.umask(umask)
        try:
            done = run(["/usr/bin/python3", ROOT / "scripts/dist.py", folder],
                       env={"TZ": zone, "SOURCE_DATE_EPOCH": "1700000000", "MATCHREC_COMMIT": "e" * 40})
        finally:
            os.umask(old)
        assert done.returncode == 0, done.stderr
    return folders


def entry(folder, arch, name):
    [archive] = folder.glob(f"matchrec-*-windows-{arch}.zip")
    with zipfile.ZipFile(archive) as zip:
        return zip.read(name)


def test_the_release_made_twice_is_the_same_byte_for_byte(releases):
    first, second = releases
    names = sorted(path.name for path in first.iterdir())
    assert names == sorted(path.name for path in second.iterdir()) and len(names) == len(BUILDS) + 1
    assert [name for name in names if (first / name).read_bytes() != (second / name).read_bytes()] == []


@pytest.mark.parametrize("arch", BUILDS)
def test_each_build_is_under_what_its_link_took_as_the_published_schema_and_spdx_accept(releases, arch):
    document = json.loads(entry(releases[0], arch, "matchrec.spdx.json"))
    notices = " ".join(entry(releases[0], arch, "THIRD-PARTY-NOTICES.txt").decode().split())

    assert spdx_check.problems(document) == []
    [runtime] = [p for p in document["packages"] if p["name"].startswith("MinGW-w64 runtime")]
    assert "LicenseRef-Cygwin" not in expressions.terms(runtime["licenseConcluded"])
    assert "mingw-w64-crt/profile/gcrt0.c mingw-w64-crt/profile/profil.* (Cygwin)" in notices.split("Not linked:", 2)[2]
    named = any(expressions.exception_of(term) == "LLVM-exception" for p in document["packages"]
                for term in expressions.terms(p["licenseConcluded"]) if p["licenseConcluded"] != "NOASSERTION")
    llvm = " ".join((ROOT / "scripts/release/LLVM-exception.txt").read_text().split())
    assert named and llvm in notices


def readme_gpl_terms():
    """The GPL terms README's licence section lists, each with the words it says of its exception."""
    section = (ROOT / "README.md").read_text().split("## Licence\n", 1)[1].split("\n## ", 1)[0]
    items = re.split(r"\n- ", section.split("\n\n- ", 1)[1].split("\n\n", 1)[0]) if "\n\n- " in section else []
    return {item.split("`")[1]: " ".join(item.split()) for item in items}


def test_readme_lists_each_gpl_term_the_builds_conclude_with_its_exception(releases):
    concluded = set()
    for arch in BUILDS:
        document = json.loads(entry(releases[0], arch, "matchrec.spdx.json"))
        texts = {info["licenseId"]: (info["name"], info["extractedText"]) for info in document["hasExtractedLicensingInfos"]}
        concluded |= {term for term in expressions.terms(document["packages"][0]["licenseConcluded"])
                      if is_copyleft(term, texts)}
    listed = readme_gpl_terms()

    assert set(listed) == concluded
    for term, said in listed.items():
        exception = EXCEPTIONS[expressions.exception_of(term) or expressions.licence_of(term)]
        assert exception.name in said and " ".join(exception.says.split()) in said, term

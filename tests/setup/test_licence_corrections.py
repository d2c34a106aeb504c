# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The release's corrections, where a compiled-in file's own notice holds over its Debian copyright
paragraph: every file each row names is installed and still says the row's sentences, so a header
whose notice changes fails here instead of shipping a claim it no longer supports; and the release
stops when a file it corrects no longer says them, or Debian's file no longer gives what the row
corrects. GCC's copyright file, which is prose, is read for the licence of its runtime libraries,
which the C++ library's rows correct: the installed file says it, and one that no longer does stops
the release."""
import glob
import pathlib
import re

import pytest

from release import ContentsError, corrections
from release.components import COMPONENTS, Found, WholeCopyrightFile
from release.copyright_files import whole_file_licence

CORRECTIONS = {row.stated + " in " + pathlib.Path(row.files[0]).name: row for row in corrections.CORRECTIONS}


@pytest.mark.parametrize("row", CORRECTIONS.values(), ids=CORRECTIONS.keys())
def test_each_corrected_file_is_installed_and_says_what_its_row_rests_on(row):
    unsaid = {}
    for pattern in row.files:
        installed = glob.glob(pattern)
        assert installed, f"no installed file matches {pattern}"
        unsaid.update({path: missing for path in installed if (missing := corrections.unsaid(path, row.sentences))})
    assert unsaid == {}


STDARG = "/usr/share/mingw-w64/include/stdarg.h"
# What a header's copy says, the licence Debian's file gives it, and what the release's line says.
STOPS = {
    "a header that no longer grants the exception": dict(
        change=lambda text: text.replace("As a special exception", "Note"), debian="GPL-2.0-or-later",
        said="no longer says \"As a special exception"),
    "a header whose Debian paragraph now says another licence": dict(
        change=lambda text: text, debian="LicenseRef-public-domain",
        said="now gives {path} the licence LicenseRef-public-domain, where the corrections"),
}


def stdarg_copy(tmp_path, monkeypatch, change):
    """A copy of stdarg.h, changed, with the corrections table narrowed to its row, naming the copy."""
    header = tmp_path / "stdarg.h"
    header.write_text(change(pathlib.Path(STDARG).read_text()))
    [correction] = [c for c in corrections.CORRECTIONS if STDARG in c.files]
    monkeypatch.setattr(corrections, "CORRECTIONS", (corrections.Correction(
        (str(header),), correction.debian, correction.stated, correction.sentences),))
    found = Found(COMPONENTS[2], "mingw-w64-common", "1", "mingw-w64", "1", files=set())
    return header, found


@pytest.mark.parametrize("row", STOPS.values(), ids=STOPS.keys())
def test_the_release_stops_when_a_correction_no_longer_holds(row, tmp_path, monkeypatch):
    header, found = stdarg_copy(tmp_path, monkeypatch, row["change"])

    with pytest.raises(ContentsError) as stopped:
        corrections.apply_corrections(found, {str(header): row["debian"]})

    assert row["said"].format(path=header) in str(stopped.value)


def test_a_header_that_still_says_it_is_taken_at_its_own_word(tmp_path, monkeypatch):
    header, found = stdarg_copy(tmp_path, monkeypatch, lambda text: text)

    uncorrected, stated, notes = corrections.apply_corrections(
        found, {str(header): "LicenseRef-public-domain AND GPL-2.0-or-later"})

    assert (uncorrected, stated) == ({}, ["LicenseRef-GPL-2.0-or-later-with-GCC-header-exception"])
    assert "this header file does not by itself cause\nthe resulting executable" in notes[0]


# Each component whose copyright file is prose, with each installed package of either target it may
# come from.
WHOLE = {f"{component.key} from {package}": (component, package) for component in COMPONENTS
         if isinstance(component.licence, WholeCopyrightFile)
         for package in (f"{tool}-mingw-w64-{target}-posix" for tool in ("gcc", "g++") for target in ("i686", "x86-64"))
         if pathlib.Path(f"/usr/share/doc/{package}/copyright").is_file() and re.fullmatch(component.package, package)}


@pytest.mark.parametrize("component, package", WHOLE.values(), ids=WHOLE.keys())
def test_the_gcc_copyright_file_gives_each_runtime_library_the_licence_it_is_taken_under(component, package):
    found = Found(component, package, "1", "gcc-mingw-w64", "1", files=set())
    assert whole_file_licence(found, component.licence) == pathlib.Path(f"/usr/share/doc/{package}/copyright").read_text()


GCC_COPYRIGHT = "/usr/share/doc/g++-mingw-w64-x86-64-posix/copyright"
# How a stand-in of GCC's copyright file differs from the installed one, and what the release says.
GCC_CHANGES = {
    "another licence for the runtime libraries": dict(
        change=lambda text: text.replace("with version 3.1 of the GCC\nRuntime Library Exception", "with\nno exception"),
        said="no longer says \"The following runtime libraries are licensed"),
    "the C++ library no longer in the list": dict(
        change=lambda text: text.replace(" - libstdc++-v3\n", ""), said="no longer lists libstdc++-v3 after"),
    "the exception's text left out": dict(
        change=lambda text: text.replace("GCC RUNTIME LIBRARY EXCEPTION", "A LIBRARY EXCEPTION"),
        said="no longer quotes the text of the GCC RUNTIME LIBRARY EXCEPTION Version 3.1"),
}


@pytest.mark.parametrize("row", GCC_CHANGES.values(), ids=GCC_CHANGES.keys())
def test_the_release_stops_when_the_gcc_copyright_file_no_longer_gives_that_licence(row, tmp_path, monkeypatch):
    standin = tmp_path / "copyright"
    standin.write_text(row["change"](pathlib.Path(GCC_COPYRIGHT).read_text()))
    assert standin.read_text() != pathlib.Path(GCC_COPYRIGHT).read_text()
    monkeypatch.setattr("release.copyright_files.copyright_path", lambda package: standin)
    [libstdcxx] = [component for component in COMPONENTS if component.key == "libstdc++"]

    with pytest.raises(ContentsError) as stopped:
        whole_file_licence(Found(libstdcxx, "g++-mingw-w64-x86-64-posix", "1", "gcc-mingw-w64", "1", files=set()),
                           libstdcxx.licence)

    assert row["said"] in str(stopped.value) and "\n" not in str(stopped.value)

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The release's corrections, where a compiled-in file's own notice holds over its Debian copyright
paragraph: every file each row names is installed and still says the row's sentences, so a header
whose notice changes fails here instead of shipping a claim it no longer supports; and the release
stops when a file it corrects no longer says them, or Debian's file no longer gives what the row
corrects."""
import glob
import pathlib

import pytest

import release_contents

CORRECTIONS = {row.stated + " in " + pathlib.Path(row.files[0]).name: row for row in release_contents.CORRECTIONS}


@pytest.mark.parametrize("row", CORRECTIONS.values(), ids=CORRECTIONS.keys())
def test_each_corrected_file_is_installed_and_says_what_its_row_rests_on(row):
    unsaid = {}
    for pattern in row.files:
        installed = glob.glob(pattern)
        assert installed, f"no installed file matches {pattern}"
        unsaid.update({path: missing for path in installed if (missing := release_contents.unsaid(path, row.sentences))})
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
    [correction] = [c for c in release_contents.CORRECTIONS if STDARG in c.files]
    monkeypatch.setattr(release_contents, "CORRECTIONS", (release_contents.Correction(
        (str(header),), correction.debian, correction.stated, correction.sentences),))
    found = release_contents.Found(release_contents.COMPONENTS[2], "mingw-w64-common", "1", "mingw-w64", "1", files=set())
    return header, found


@pytest.mark.parametrize("row", STOPS.values(), ids=STOPS.keys())
def test_the_release_stops_when_a_correction_no_longer_holds(row, tmp_path, monkeypatch):
    header, found = stdarg_copy(tmp_path, monkeypatch, row["change"])

    with pytest.raises(release_contents.ContentsError) as stopped:
        release_contents.apply_corrections(found, {str(header): row["debian"]})

    assert row["said"].format(path=header) in str(stopped.value)


def test_a_header_that_still_says_it_is_taken_at_its_own_word(tmp_path, monkeypatch):
    header, found = stdarg_copy(tmp_path, monkeypatch, lambda text: text)

    uncorrected, stated, notes = release_contents.apply_corrections(
        found, {str(header): "LicenseRef-public-domain AND GPL-2.0-or-later"})

    assert (uncorrected, stated) == ({}, ["LicenseRef-GPL-2.0-or-later-with-GCC-header-exception"])
    assert "this header file does not by itself cause\nthe resulting executable" in notes[0]

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""How the release reads a Debian copyright file: the paragraph it quotes for a file is the last whose
Files patterns match it, where `*` and `?` are the only wildcards and a backslash escapes them; a
licence text is decoded as the format says ("." a blank line, the indentation kept); and a file, a
paragraph or a whole copyright file that gives no licence stops the release."""

import pytest
from debian import copyright as debian_copyright

import release_contents

# The format's own header paragraph, as the library that reads these files writes it.
HEADER = debian_copyright.Header().dump() + "\n"


def paragraph(files, licence):
    return f"Files: {files}\nCopyright: someone\nLicense: {licence}\n See the text.\n"


def read(tmp_path, monkeypatch, text, paths=None, prefix=None):
    """The component's licence, its texts and its notice, read from a copyright file holding `text`."""
    copyright = tmp_path / "copyright"
    copyright.write_text(text)
    monkeypatch.setattr(release_contents, "copyright_path", lambda package: copyright)
    found = release_contents.Found(release_contents.BOOST_FILESYSTEM, "libboost1.81-dev", "1", "boost1.81", "1", files=set())
    if prefix is None:
        release_contents.licences_of(found, upstream={path: [path] for path in paths})
    else:
        release_contents.licences_of(found, prefix=prefix)
    return found


# The copyright file's Files paragraphs after the header, then each upstream path and the licence
# the notices give it.
ROWS = {
    "the last matching paragraph wins": (
        [("*", "ISC"), ("src/*", "Zlib"), ("src/own.c", "MIT")],
        {"README": "ISC", "src/x.c": "Zlib", "src/own.c": "MIT"}),
    "a bracket is a character, not a set": (
        [("*", "ISC"), ("src/[ab].h", "Zlib")],
        {"src/a.h": "ISC", "src/[ab].h": "Zlib"}),
    "a question mark is one character": (
        [("*", "ISC"), ("src/?.h", "Zlib")],
        {"src/a.h": "Zlib", "src/ab.h": "ISC"}),
    "an escaped star is a star": (
        [("*", "ISC"), (r"src/\*.h", "Zlib")],
        {"src/*.h": "Zlib", "src/a.h": "ISC"}),
}


@pytest.mark.parametrize("paragraphs, licences", ROWS.values(), ids=ROWS.keys())
def test_each_file_gets_the_licence_of_the_last_paragraph_matching_it(paragraphs, licences, tmp_path, monkeypatch):
    text = HEADER + "\n".join(paragraph(files, licence) for files, licence in paragraphs)
    for path, licence in licences.items():
        assert (path, read(tmp_path, monkeypatch, text, paths=[path]).licence) == (path, licence)


# A licence text whose lines the format encodes: two blank lines in a row, an indented list.
ENCODED = """License: Odd
 The first paragraph.
 .
 .
 After two blank lines, the conditions:
   1. an indented condition,
      continued further in;
 .
 and the last paragraph.
"""
DECODED = """The first paragraph.


After two blank lines, the conditions:
  1. an indented condition,
     continued further in;

and the last paragraph."""


@pytest.mark.parametrize("where", ["in its Files paragraph", "in a stand-alone License paragraph"])
def test_a_licence_text_reaches_the_bill_of_materials_and_the_notices_as_the_file_means_it(where, tmp_path, monkeypatch):
    if where == "in its Files paragraph":
        text = HEADER + "Files: *\nCopyright: someone\n" + ENCODED
    else:
        text = HEADER + "Files: *\nCopyright: someone\nLicense: Odd\n\n" + ENCODED

    found = read(tmp_path, monkeypatch, text, paths=["src/x.c"])

    assert found.extracted == {"LicenseRef-Odd": ("Odd", DECODED)}
    assert DECODED in found.text


# A copyright file, a paragraph or a file that gives no licence: what the release's one line names.
NO_LICENCE = {
    "a copyright file that is not machine-readable": dict(
        text="This package was debianized by someone.\nIt is free software.\n", paths=["src/x.c"],
        said=["is not machine-readable", "Boost.Filesystem", "Debian package libboost1.81-dev"]),
    "a file no paragraph covers": dict(
        text=HEADER + paragraph("src/*", "Zlib"), paths=["doc/x.txt"],
        said=["no paragraph of /usr/share/doc/libboost1.81-dev/copyright covers doc/x.txt"]),
    "a folder no paragraph covers": dict(
        text=HEADER + paragraph("src/*", "Zlib"), prefix="lib/",
        said=["no paragraph of /usr/share/doc/libboost1.81-dev/copyright covers lib/"]),
    "a paragraph that names no licence": dict(
        text=HEADER + "Files: *\nCopyright: someone\nLicense:\n", paths=["src/x.c"],
        said=["the paragraph for * in /usr/share/doc/libboost1.81-dev/copyright names no licence"]),
    "a licence named without its text": dict(
        text=HEADER + "Files: *\nCopyright: someone\nLicense: Mystery\n", paths=["src/x.c"],
        said=["the licence Mystery of Boost.Filesystem", "has no text"]),
}


@pytest.mark.parametrize("row", NO_LICENCE.values(), ids=NO_LICENCE.keys())
def test_what_gives_no_licence_stops_the_release_with_one_line_naming_it(row, tmp_path, monkeypatch):
    with pytest.raises(release_contents.ContentsError) as stopped:
        read(tmp_path, monkeypatch, row["text"], paths=row.get("paths"), prefix=row.get("prefix"))
    said = str(stopped.value)
    assert "\n" not in said and all(part in said for part in row["said"]), said

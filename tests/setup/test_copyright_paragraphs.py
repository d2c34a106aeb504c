# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""How the release reads a Debian copyright file: the paragraph it quotes for a file is the last whose
Files patterns match it, where `*` and `?` are the only wildcards and a backslash escapes them; a
licence text is decoded as the format says ("." a blank line, the indentation kept); and a file, a
paragraph or a whole copyright file that gives no licence stops the release. Where the objects the
link took say what they were made from, only the paragraphs for those files count."""

import pytest
from debian import copyright as debian_copyright

from release import ContentsError, copyright_files
from release.components import BOOST_FILESYSTEM, COMPONENTS, Found
from release.link import Taken

# The format's own header paragraph, as the library that reads these files writes it.
HEADER = debian_copyright.Header().dump() + "\n"


def paragraph(files, licence):
    return f"Files: {files}\nCopyright: someone\nLicense: {licence}\n See the text.\n"


def read(tmp_path, monkeypatch, text, paths=None, taken=None):
    """The component's licence, its texts and its notice, read from a copyright file holding `text`:
    Boost.Filesystem's, covering the upstream `paths`, or the runtime's, the link having taken objects
    made from the files `taken` names."""
    copyright = tmp_path / "copyright"
    copyright.write_text(text)
    monkeypatch.setattr(copyright_files, "copyright_path", lambda package: copyright)
    if taken is None:
        found = Found(BOOST_FILESYSTEM, "libboost1.81-dev", "1", "boost1.81", "1", files=set())
        copyright_files.licences_of(found, {path: [path] for path in paths})
    else:
        [runtime] = [component for component in COMPONENTS if component.key == "mingw-w64-runtime"]
        found = Found(runtime, "mingw-w64-x86-64-dev", "1", "mingw-w64", "1", files=set())
        objects = [Taken(f"libx.a(object{number}.o)", sources, " or ".join(sources)) for number, sources in enumerate(taken)]
        copyright_files.linked_licences(found, objects, "mingw-w64-crt/")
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
    "an object made from a file no paragraph covers": dict(
        text=HEADER + paragraph("mingw-w64-crt/math/*", "Zlib"), taken=[("mingw-w64-crt/crt/crtexe.c",)],
        said=["no paragraph of /usr/share/doc/mingw-w64-x86-64-dev/copyright covers libx.a(object0.o) "
              "(as mingw-w64-crt/crt/crtexe.c), which MinGW-w64 runtime"]),
    "an object made from a file outside the component's folder": dict(
        text=HEADER + paragraph("*", "Zlib"), taken=[("mingw-w64-libraries/winpthreads/src/thread.c",)],
        said=["libx.a(object0.o), which the link took, was made from mingw-w64-libraries/winpthreads/src/thread.c, "
              "outside mingw-w64-crt/"]),
    "a paragraph that names no licence": dict(
        text=HEADER + "Files: *\nCopyright: someone\nLicense:\n", paths=["src/x.c"],
        said=["the paragraph for * in /usr/share/doc/libboost1.81-dev/copyright names no licence"]),
    "a licence named without its text": dict(
        text=HEADER + "Files: *\nCopyright: someone\nLicense: Mystery\n", paths=["src/x.c"],
        said=["the licence Mystery of Boost.Filesystem", "has no text"]),
}


@pytest.mark.parametrize("row", NO_LICENCE.values(), ids=NO_LICENCE.keys())
def test_what_gives_no_licence_stops_the_release_with_one_line_naming_it(row, tmp_path, monkeypatch):
    with pytest.raises(ContentsError) as stopped:
        read(tmp_path, monkeypatch, row["text"], paths=row.get("paths"), taken=row.get("taken"))
    said = str(stopped.value)
    assert "\n" not in said and all(part in said for part in row["said"]), said


RUNTIME = HEADER + "\n".join([
    paragraph("*", "ZPL-2.1"), paragraph("mingw-w64-crt/crt/*", "public-domain"),
    paragraph("mingw-w64-crt/profile/gcrt0.c mingw-w64-crt/profile/profil.*", "Cygwin"),
    paragraph("mingw-w64-crt/lib32/crtdll.def", "public-domain"), paragraph("mingw-w64-tools/*", "GPL-3+")])
# The upstream files each object the link took was made from (an import stub's candidates together),
# then the licence the runtime concludes and the paragraphs it lists as not linked.
LINKED = {
    "the start-up object alone": dict(
        taken=[("mingw-w64-crt/crt/crtexe.c",)], licence="LicenseRef-public-domain",
        not_linked=["mingw-w64-crt/profile/gcrt0.c mingw-w64-crt/profile/profil.* (Cygwin)",
                    "mingw-w64-crt/lib32/crtdll.def (public-domain)"]),
    "the profiling start-up object too": dict(
        taken=[("mingw-w64-crt/crt/crtexe.c",), ("mingw-w64-crt/profile/gcrt0.c",), ("mingw-w64-crt/profile/profil.c",)],
        licence="LicenseRef-Cygwin AND LicenseRef-public-domain", not_linked=["mingw-w64-crt/lib32/crtdll.def (public-domain)"]),
    "an import stub whose definition file may be under either paragraph": dict(
        taken=[("mingw-w64-crt/lib32/crtdll.def", "mingw-w64-crt/lib-common/crtdll.def.in")],
        licence="LicenseRef-public-domain AND ZPL-2.1",
        not_linked=["mingw-w64-crt/crt/* (public-domain)", "mingw-w64-crt/profile/gcrt0.c mingw-w64-crt/profile/profil.* (Cygwin)"]),
}


@pytest.mark.parametrize("row", LINKED.values(), ids=LINKED.keys())
def test_the_runtime_is_under_the_paragraphs_of_the_files_its_linked_objects_were_made_from(row, tmp_path, monkeypatch):
    found = read(tmp_path, monkeypatch, RUNTIME, taken=row["taken"])

    assert found.licence == row["licence"]
    assert found.not_linked.splitlines() == [f"  {line}" for line in row["not_linked"]]
    # Each quoted paragraph is followed by the files the link took of it, one an indented line.
    assert {line for line in found.text.splitlines() if line.startswith("  ")} == \
        {f"  {' or '.join(sources)}" for sources in row["taken"]}

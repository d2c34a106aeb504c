# SPDX-License-Identifier: MIT
"""Which paragraph of a machine-readable Debian copyright file the release's notices quote for a file:
the last whose Files patterns match it, where `*` and `?` are the only wildcards and a backslash
escapes them."""
import sys

import pytest

from conftest import ROOT

sys.path.insert(0, str(ROOT / "scripts"))
import release_contents  # noqa: E402
from debian import copyright as debian_copyright  # noqa: E402

# The format's own header line, as the library that reads these files knows it.
HEADER = f"Format: {debian_copyright._CURRENT_FORMAT}\n\n"


def paragraph(files, licence):
    return f"Files: {files}\nCopyright: someone\nLicense: {licence}\n See the text.\n"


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
    "a path no paragraph matches": (
        [("src/*", "Zlib")],
        {"doc/x.txt": ""}),
}


@pytest.mark.parametrize("paragraphs, licences", ROWS.values(), ids=ROWS.keys())
def test_each_file_gets_the_licence_of_the_last_paragraph_matching_it(paragraphs, licences, tmp_path, monkeypatch):
    copyright = tmp_path / "copyright"
    copyright.write_text(HEADER + "\n".join(paragraph(files, licence) for files, licence in paragraphs))
    monkeypatch.setattr(release_contents, "copyright_path", lambda package: copyright)
    for path, licence in licences.items():
        found = release_contents.Found(release_contents.BOOST_FILESYSTEM, "libboost1.81-dev", "1", "boost1.81", "1",
                                       files=set())
        release_contents.licences_of(found, upstream_paths={path})
        assert (path, found.licence) == (path, licence)

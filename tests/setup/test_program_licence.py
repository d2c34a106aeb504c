# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""What the release says matchrec.exe as a whole is under: each GPL term with the exception that goes
with it, named; and a term the notices cannot account for stops the release with one line naming it."""
import pytest

from release import ContentsError
from release.components import COMPONENTS, Found
from release.program_licence import program_licence

[RUNTIME] = [component for component in COMPONENTS if component.key == "mingw-w64-runtime"]


def components(*licences):
    return [Found(RUNTIME, "mingw-w64-x86-64-dev", "1", "mingw-w64", "1", files=set(), licence=licence)
            for licence in licences]


def test_each_gpl_term_is_named_with_its_exception_and_the_rest_as_permissive():
    words = program_licence(components("BSD-3-Clause AND (ZPL-2.1 OR ISC)",
                                       "GPL-3.0-or-later WITH GCC-exception-3.1"))
    assert "GPL-3.0-or-later WITH GCC-exception-3.1 (MinGW-w64 runtime) with the GCC Runtime Library Exception" in words
    assert "Of their terms, BSD-3-Clause, MIT, ISC OR ZPL-2.1 are permissive licences" in words
    assert "None of them makes the executable as a whole subject to the GPL" in words


@pytest.mark.parametrize("licence, line", [
    # A GPL term whose exception the notices do not know, and one with none at all.
    ("GPL-2.0-or-later WITH Classpath-exception-2.0",
     "GPL-2.0-or-later WITH Classpath-exception-2.0, which MinGW-w64 runtime brings in, is a copyleft licence with "
     "no exception the notices know of"),
    ("MIT AND GPL-2.0-only", "GPL-2.0-only, which MinGW-w64 runtime brings in, is a copyleft licence with no "
     "exception the notices know of"),
    ("LGPL-2.1-or-later", "LGPL-2.1-or-later, which MinGW-w64 runtime brings in, is a copyleft licence"),
    # Neither permissive nor copyleft: a licence with conditions of its own.
    ("CC-BY-NC-4.0", "CC-BY-NC-4.0 is neither permissive nor copyleft"),
    ("ISC OR CC-BY-NC-4.0", "CC-BY-NC-4.0 OR ISC is neither permissive nor copyleft"),
], ids=["unknown exception", "no exception", "LGPL", "non-commercial", "a choice not all permissive"])
def test_a_term_the_notices_cannot_account_for_stops_the_release_with_one_line(licence, line):
    with pytest.raises(ContentsError) as stopped:
        program_licence(components("BSD-3-Clause", licence))
    assert str(stopped.value).startswith(line)
    assert "\n" not in str(stopped.value)

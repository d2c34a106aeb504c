# SPDX-License-Identifier: MIT
"""Every tracked file that can hold a comment starts with its SPDX line, in that file's own comment
syntax, after a shebang or an XML declaration where the file needs one first; the licence it names is
an SPDX expression, MIT for the project's own files. A file of a kind no rule below names fails, so
that each new kind of file gets a decision."""
import fnmatch
import functools
import re
import subprocess

import license_expression
import pytest

from conftest import ROOT

# How a file of each kind writes its SPDX line: the text before the expression and after it. The
# first pattern that matches a file's path decides.
STYLES = (
    ("*.cpp", "// ", ""), ("*.h", "// ", ""), ("*.rc", "// ", ""),
    ("*.py", "# ", ""), ("*.sh", "# ", ""), ("*.cmake", "# ", ""), ("*CMakeLists.txt", "# ", ""),
    ("Makefile", "# ", ""), (".gitignore", "# ", ""), ("*.ini", "# ", ""), (".ci/run", "# ", ""),
    ("*.md", "<!-- ", " -->"), ("*.manifest", "<!-- ", " -->"),
    # A licence file beside a file that cannot say its own licence (the REUSE convention).
    ("*.license", "", ""),
)
# Files that cannot hold a comment, and why.
EXEMPT = (
    ("*.json", "JSON has no comments"),
    ("LICENSE", "the licence's own text"),
    ("packaging/README.txt", "plain text shipped as it is in each release"),
    ("tests/fuzz/corpus/*", "fuzzing seeds: every byte is input"),
)
SPDX_LINE = re.compile(r"SPDX-License-Identifier: (\S.*)")


@functools.cache
def spdx_licensing():
    return license_expression.get_spdx_licensing()


def style_of(path):
    return next(((before, after) for pattern, before, after in STYLES if fnmatch.fnmatch(path, pattern)), None)


def problem(path, text):
    """Why a file's start does not say its licence as it should, or None."""
    if any(fnmatch.fnmatch(path, pattern) for pattern, _ in EXEMPT):
        return None
    style = style_of(path)
    if style is None:
        return f"{path}: no rule in this test says how a file of its kind holds a comment"
    lines = text.splitlines()
    if lines and (lines[0].startswith("#!") or lines[0].startswith("<?xml")):
        lines = lines[1:]
    before, after = style
    first = lines[0] if lines else ""
    found = SPDX_LINE.fullmatch(first[len(before):len(first) - len(after)]) if first.startswith(before) and first.endswith(after) else None
    if found is None:
        return f"{path}: starts with {first[:60]!r}, not {before}SPDX-License-Identifier: ...{after}"
    expression = found.group(1)
    errors = spdx_licensing().validate(expression, strict=True).errors if expression.strip() == expression else ["spaces around it"]
    if errors:
        return f"{path}: {expression!r} is not an SPDX licence expression: {errors[0]}"
    if not path.endswith(".license") and expression != "MIT":
        return f"{path}: says {expression}; the project's own files are MIT"
    return None


def test_every_tracked_file_that_can_hold_a_comment_starts_with_its_spdx_line():
    tracked = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True, check=True).stdout.decode().split("\0")
    found = []
    for path in filter(None, tracked):
        data = (ROOT / path).read_bytes()
        if b"\0" in data:
            continue  # binary
        found.append(problem(path, data.decode(errors="replace")))
    assert [line for line in found if line] == []


# path, text: a file as it would be tracked; wrong: part of what the test says of it, None if it passes.
CASES = {
    "a CMake file with its line": ("tools/x/CMakeLists.txt", "# SPDX-License-Identifier: MIT\nadd_executable(x x.cpp)\n", None),
    "a CMake file without it": ("tools/x/CMakeLists.txt", "add_executable(x x.cpp)\n", "starts with 'add_executable"),
    "a script after its shebang": ("scripts/x.sh", "#!/usr/bin/env bash\n# SPDX-License-Identifier: MIT\n", None),
    "a script with the line after other comments": (
        "scripts/x.sh", "#!/usr/bin/env bash\n# Does x.\n# SPDX-License-Identifier: MIT\n", "starts with '# Does x.'"),
    "C++ in Python's comment syntax": ("src/x.cpp", "# SPDX-License-Identifier: MIT\n", "not // SPDX"),
    "Markdown in an HTML comment": ("docs/x.md", "<!-- SPDX-License-Identifier: MIT -->\n# X\n", None),
    "Markdown with an unclosed comment": ("docs/x.md", "<!-- SPDX-License-Identifier: MIT\n", "not <!-- SPDX"),
    "XML after its declaration": ("src/x.manifest", '<?xml version="1.0"?>\n<!-- SPDX-License-Identifier: MIT -->\n', None),
    "an empty file": ("src/x.h", "", "starts with ''"),
    "another licence for the project's own code": ("src/x.h", "// SPDX-License-Identifier: Apache-2.0\n", "says Apache-2.0"),
    "a licence that is not on SPDX's list": ("src/x.h", "// SPDX-License-Identifier: MIT-ish\n", "not an SPDX licence expression"),
    "a third-party file's licence beside it": ("tests/x/schema.json.license", "SPDX-License-Identifier: CC-BY-3.0\n", None),
    "JSON, which cannot hold a comment": ("tests/x/schema.json", "{}\n", None),
    "a kind of file no rule names": ("tools/x.lua", "-- SPDX-License-Identifier: MIT\n", "no rule in this test"),
}


@pytest.mark.parametrize("path, text, wrong", CASES.values(), ids=CASES.keys())
def test_the_rule_for_the_first_line(path, text, wrong):
    said = problem(path, text)
    if wrong is None:
        assert said is None
    else:
        assert said is not None and wrong in said, said

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""docs/windows.md held to the programs: every function of a Windows DLL that either build imports
has a row or is named among the libraries' imports, every row is for a function the builds import
(or, marked "looked up by name", one the link map shows matchrec's code reaching by name), every
Windows function matchrec's own code names has a row of its own, and every test the page names
exists. The import tables are the toolchain objdump's; the page is read with markdown-it, by the
rule the page states at its top. Shown failing once each on a page without a row and on a build
that imports one more function."""
import dataclasses
import re
import subprocess

import pytest
from markdown_it import MarkdownIt

from conftest import ROOT
from windows_builds import BUILDS

DOC = ROOT / "docs/windows.md"
LIBRARIES = "What the libraries built into the program import"
# The one DLL the page may sum up in a row instead of naming each function: the C library.
MAY_BE_SUMMED_UP = {"msvcrt.dll"}
ROW_NAME = re.compile(r"`(\w+)` \(([\w.]+)(, looked up by name)?\)")
LIBRARY_CALL = re.compile(r"`(\w+)`(?: \((x86|x64) only\))?")
DLL = re.compile(r"`([\w.]+\.dll)`")
TEST = re.compile(r"`(tests/[\w./-]+)::([\w.]+)`")


def import_table(build):
    """{dll (lower case): {function}} as objdump -p prints the import table."""
    exe = ROOT / f"build/windows-{build}/matchrec.exe"
    assert exe.exists(), f"{exe} is missing: make build makes it"
    text = subprocess.run([f"{BUILDS[build]['mingw']}-objdump", "-p", exe], capture_output=True, text=True,
                          check=True).stdout
    tables, dll = {}, None
    for line in text.splitlines():
        if named := re.match(r"\s*DLL Name: (\S+)$", line):
            dll = named.group(1).lower()
            tables[dll] = set()
        elif dll and not line.strip():
            dll = None
        elif dll and (entry := re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)$", line)):
            tables[dll].add(entry.group(1))
    assert tables, f"objdump printed no import table for {exe}"
    return tables


@dataclasses.dataclass
class Page:
    rows: dict        # function -> (section, dll, looked up by name, cells), matchrec's own calls
    libraries: dict   # function -> the one build that imports it alone, or None for both
    summed_up: set    # DLLs summed up in a row
    tests: list       # (file, name) of every test the page names, in a table or not
    headings: set


def read_page(text):
    """The page's tables. Markdown is parsed with markdown-it (tables enabled, as GitHub renders
    them); each body row's cells are kept as their Markdown source, in which code spans name
    functions and tests."""
    tokens = MarkdownIt("commonmark").enable("table").parse(text)
    page = Page({}, {}, set(), [], set())
    section, in_body, cells, problems = None, False, [], []
    for i, token in enumerate(tokens):
        if token.type == "heading_open":
            section = tokens[i + 1].content
            page.headings.add(section)
        elif token.type in ("tbody_open", "tbody_close"):
            in_body = token.type == "tbody_open"
        elif in_body and token.type == "tr_open":
            cells = []
        elif in_body and token.type == "td_open":
            cells.append(tokens[i + 1].content)
        elif in_body and token.type == "tr_close":
            if section == LIBRARIES:
                calls = LIBRARY_CALL.findall(cells[1])
                page.summed_up |= set() if calls else set(DLL.findall(cells[1]))
                for function, only in calls:
                    if function in page.libraries or function in page.rows:
                        problems.append(f"{function} is named twice")
                    page.libraries[function] = only or None
            elif named := ROW_NAME.fullmatch(cells[0]):
                function, dll, by_name = named.groups()
                if function in page.rows:
                    problems.append(f"{function} has two rows")
                page.rows[function] = (section, dll.lower(), bool(by_name), cells)
            else:
                problems.append(f"a row under {section!r} does not start with `Function` (DLL): {cells[0]!r}")
    page.tests = TEST.findall(text)
    return page, problems


def own_code_words():
    """Every word of matchrec's own code (src/) outside its line comments."""
    words = set()
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix in (".cpp", ".h"):
            code = re.sub(r"//.*", "", path.read_text())
            words |= set(re.findall(r"\w+", code))
    return words


def reached_by_name(build, function):
    """Whether the link map shows matchrec's own code pulling in MinGW-w64's stub that looks the
    function up by name (libmsvcrt's extra objects, named after the function)."""
    link_map = (ROOT / f"build/windows-{build}/matchrec.map").read_text()
    stub = rf"-{re.escape(function)}\.o\)\s+libmatchrec_\S+ \(_{{1,2}}imp_{{1,2}}{re.escape(function)}\)"
    return re.search(stub, link_map) is not None


def problems_with(page, tables, words):
    """What the page gets wrong about the programs: tables is {build: import table}."""
    problems = []
    named = {build: {function: dll for dll, functions in table.items() if dll not in page.summed_up
                     for function in functions} for build, table in tables.items()}
    for dll in sorted(page.summed_up - MAY_BE_SUMMED_UP):
        problems.append(f"{dll} is summed up in a row, but only {sorted(MAY_BE_SUMMED_UP)} may be")
    for build, imported in sorted(named.items()):
        for function, dll in sorted(imported.items()):
            if function not in page.rows and function not in page.libraries:
                problems.append(f"{build} imports {function} from {dll}, and no row names it")
    for function, (section, dll, by_name, cells) in sorted(page.rows.items()):
        if by_name:
            for build, table in sorted(tables.items()):
                if any(function in functions for functions in table.values()):
                    problems.append(f"{build} imports {function}, whose row says it is looked up by name")
                elif not reached_by_name(build, function):
                    problems.append(f"the {build} link map shows no stub reaching {function} by name")
            continue
        for build, imported in sorted(named.items()):
            if function not in imported:
                problems.append(f"{function} has a row under {section!r}, but {build} does not import it")
            elif imported[function].split(".")[0] != dll.split(".")[0]:
                problems.append(f"{function}'s row says {dll}, but {build} imports it from {imported[function]}")
        if not TEST.search(" ".join(cells)) and cells[-1].startswith("None"):
            problems.append(f"{function}'s row names no test and says nothing only Windows shows")
    for function, only in sorted(page.libraries.items()):
        builds = {build for build, imported in named.items() if function in imported}
        expected = {only} if only else set(tables)
        if builds != expected:
            problems.append(f"{function} is named as imported by {sorted(expected)}, but {sorted(builds)} import it")
    calls = {function for imported in named.values() for function in imported} & words
    for function in sorted(calls - set(page.rows)):
        problems.append(f"matchrec's own code calls {function}, which has no row of its own")
    for function in sorted(set(page.rows) - words):
        problems.append(f"{function} has a row, but matchrec's own code does not call it")
    return problems


@pytest.fixture(scope="module")
def tables():
    return {build: import_table(build) for build in sorted(BUILDS)}


@pytest.fixture(scope="module")
def page():
    page, problems = read_page(DOC.read_text())
    assert problems == []
    return page


def test_the_page_names_every_windows_function_the_programs_import_and_no_other(page, tables):
    assert page.rows and page.libraries, "the page's tables were read"
    assert problems_with(page, tables, own_code_words()) == []


def test_a_row_removed_or_a_call_added_without_a_row_fails(page, tables):
    words = own_code_words()
    text = DOC.read_text()
    without_row, _ = read_page("".join(line for line in text.splitlines(keepends=True)
                                       if not line.startswith("| `IsWindow` ")))
    assert problems_with(without_row, tables, words) == [
        f"{build} imports IsWindow from user32.dll, and no row names it" for build in sorted(tables)] + [
        "matchrec's own code calls IsWindow, which has no row of its own"]

    calling_more = {build: {dll: functions | ({"SendInput"} if dll == "user32.dll" else set())
                            for dll, functions in table.items()} for build, table in tables.items()}
    assert problems_with(page, calling_more, words | {"SendInput"}) == [
        f"{build} imports SendInput from user32.dll, and no row names it" for build in sorted(tables)] + [
        "matchrec's own code calls SendInput, which has no row of its own"]

    calling_less = {build: {dll: functions - {"IsWindow"} for dll, functions in table.items()}
                    for build, table in tables.items()}
    assert problems_with(page, calling_less, words) == [
        f"IsWindow has a row under 'Windows and titles', but {build} does not import it" for build in sorted(tables)]


def test_every_test_the_page_names_exists(page):
    assert page.tests
    for file, name in sorted(set(page.tests)):
        source = (ROOT / file).read_text()
        if file.endswith(".py"):
            assert re.search(rf"^def {re.escape(name)}\(", source, re.MULTILINE), f"{file}::{name}"
        else:
            suite, test = name.split(".")
            assert re.search(rf"\bTEST(?:_F)?\(\s*{suite}\s*,\s*{test}\s*\)", source), f"{file}::{name}"


def test_readme_s_links_to_the_page_reach_its_sections(page):
    """README points its sentences about Windows at the page's sections: each link's anchor is a
    heading of the page, as GitHub makes anchors (lower case, punctuation dropped, spaces to -)."""
    anchors = {re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-") for heading in page.headings}
    tokens = MarkdownIt("commonmark").enable("table").parse((ROOT / "README.md").read_text())
    links = [child.attrGet("href") for token in tokens for child in token.children or []
             if child.type == "link_open" and child.attrGet("href").startswith("docs/windows.md")]
    assert links
    for link in links:
        assert link.partition("#")[2] in anchors | {""}, link

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The machine's apt entries that apt-private.sh chose, copied in the format of the file they came
from: a one-line entry as its line, a deb822 entry as its stanza narrowed to the chosen URIs and
suites. mmdebstrap and apt read both formats, so an inline key or an option stays as it was written.
Each chosen entry comes on standard input as "FILE:N<tab>URI<tab>SUITE" (apt's SOURCESENTRY: the
Nth line of a one-line file, the Nth stanza of a deb822 file).
  apt_sources.py mirrors DIR            write each source file's chosen deb entries into DIR under
                                        its own name; print the files written, one a line
  apt_sources.py private DIR CODENAME   write the first chosen entry as deb and deb-src for
                                        CODENAME's main component into DIR; print the file written
  apt_sources.py keyrings               the keyring files the chosen entries' Signed-By names"""
import pathlib
import re
import sys

from debian import deb822

ONE_LINE = re.compile(r"^(deb)\s+(?:\[\s*([^]]*?)\s*\]\s+)?(\S+)\s+(\S+)(?:\s+(.*?))?\s*$")


def chosen():
    """The chosen entries, by source file and entry number, each with its URIs and suites in order."""
    entries = {}
    for line in sys.stdin.read().splitlines():
        where, uri, suite = line.split("\t")
        name, _, number = where.rpartition(":")
        uris, suites = entries.setdefault((name, int(number)), ([], []))
        for value, found in ((uri.rstrip("/"), uris), (suite, suites)):
            if value not in found:
                found.append(value)
    return entries


def entry(name, number):
    """The Nth entry of a source file: a deb822 stanza, or a one-line entry's line."""
    if name.endswith(".sources"):
        with open(name) as text:
            for index, stanza in enumerate(deb822.Deb822.iter_paragraphs(text), 1):
                if index == number:
                    return stanza
    else:
        return pathlib.Path(name).read_text().splitlines()[number - 1].strip()
    raise SystemExit(f"apt_sources: {name} has no entry {number}")


def narrowed(stanza, uris, suites, types="deb"):
    """A copy of a stanza for only the given URIs and suites, of the given types."""
    copy = deb822.Deb822(stanza)
    copy["Types"] = types
    copy["URIs"] = " ".join(uri for uri in stanza["URIs"].split() if uri.rstrip("/") in uris)
    copy["Suites"] = " ".join(suite for suite in stanza["Suites"].split() if suite in suites)
    return copy


def write(folder, name, text):
    """Writes a file whole or not at all: other runs may read the folder meanwhile."""
    path = folder / name
    part = folder / (name + ".part")
    part.write_text(text)
    part.replace(path)
    print(path)


def mirrors(folder):
    folder.mkdir(parents=True, exist_ok=True)
    files = {}
    for (name, number), (uris, suites) in chosen().items():
        found = entry(name, number)
        files.setdefault(name, []).append(found if isinstance(found, str) else narrowed(found, uris, suites).dump())
    for old in folder.glob("*"):
        if old.suffix in (".list", ".sources") and str(old.name) not in {pathlib.Path(n).name for n in files}:
            old.unlink()
    for name, entries in files.items():
        # Stanzas are parted by a blank line; each dump ends in a newline, a one-line entry does not.
        write(folder, pathlib.Path(name).name, "\n".join(entries) + ("" if name.endswith(".sources") else "\n"))


def private(folder, codename):
    (name, number), (uris, _) = next(iter(chosen().items()))
    found = entry(name, number)
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("matchrec.*"):
        old.unlink()
    if isinstance(found, str):
        _, options, uri, _, _ = ONE_LINE.match(found).groups()
        written = f"[{options}] " if options else ""
        write(folder, "matchrec.list", "".join(f"{kind} {written}{uri} {codename} main\n" for kind in ("deb", "deb-src")))
    else:
        stanza = narrowed(found, uris[:1], [], types="deb deb-src")
        stanza["Suites"], stanza["Components"] = codename, "main"
        write(folder, "matchrec.sources", stanza.dump())


def keyrings():
    named = []
    for name, number in chosen():
        found = entry(name, number)
        if isinstance(found, str):
            options = ONE_LINE.match(found).group(2) or ""
            value = next((option.split("=", 1)[1] for option in options.split() if option.startswith("signed-by=")), "")
            files = value.split(",")
        else:
            files = found.get("Signed-By", "").split()
        named += [file for file in files if file.startswith("/") and file not in named]
    for file in named:
        if pathlib.Path(file).is_file():
            print(file)


if __name__ == "__main__":
    command = sys.argv[1:2]
    if command == ["mirrors"] and len(sys.argv) == 3:
        mirrors(pathlib.Path(sys.argv[2]))
    elif command == ["private"] and len(sys.argv) == 4:
        private(pathlib.Path(sys.argv[2]), sys.argv[3])
    elif command == ["keyrings"] and len(sys.argv) == 2:
        keyrings()
    else:
        sys.exit("apt_sources: usage: apt_sources.py mirrors DIR | private DIR CODENAME | keyrings")

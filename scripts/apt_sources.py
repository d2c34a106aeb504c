# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The machine's apt entries that apt-private.sh chose, copied in the format of the file they came
from: a one-line entry as its line, a deb822 entry as its stanza narrowed to the chosen URIs and
suites. mmdebstrap and apt read both formats, so an inline key or an option stays as it was written.

The chosen entries come on standard input, one record a line: three fields parted by a tab,
    FILE:N  URI  SUITE
where FILE:N is apt's SOURCESENTRY (the Nth line of a one-line file, the Nth stanza of a deb822
file; N after the last colon), URI the entry's archive as apt resolved it and SUITE one suite of
it. apt-private.sh writes these records from apt's index targets.
  apt_sources.py mirrors DIR            write each source file's chosen deb entries, with no
                                        architecture restriction, into a folder of DIR named by
                                        their text, each under its file's name; print the files
  apt_sources.py private DIR CODENAME   write the first chosen entry as deb and deb-src for
                                        CODENAME's main component into DIR; print the file written
  apt_sources.py keyrings               the keyring files the chosen entries' Signed-By names
Files are written whole under a name of their own and renamed into place, and nothing another run
may be reading is removed: runs for several checkouts may share DIR."""
import hashlib
import pathlib
import re
import shutil
import sys
import tempfile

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


# The options that restrict which architectures an entry serves, in each format: a new root has
# architectures of its own (the guest's are amd64 and i386), which the machine's entries cannot know.
ARCH_FIELDS = ("Architectures", "Architectures-Add", "Architectures-Remove")
ARCH_OPTION = re.compile(r"^arch[+-]?=")


def for_any_architecture(found):
    """An entry without its architecture restriction: a one-line entry's line or a stanza."""
    if isinstance(found, str):
        kind, options = ONE_LINE.match(found).group(1, 2)
        if options is None:
            return found
        kept = [option for option in options.split() if not ARCH_OPTION.match(option)]
        rest = found[found.index("]") + 1:].strip()
        return " ".join([kind, *([f"[ {' '.join(kept)} ]"] if kept else []), rest])
    copy = deb822.Deb822(found)
    for field in ARCH_FIELDS:
        if field in copy:
            del copy[field]
    return copy


def write(folder, name, text):
    """Writes a file whole or not at all, under a name of its own until then: other runs may read
    the folder, or write the same file, meanwhile."""
    handle, part = tempfile.mkstemp(dir=folder, prefix=f".{name}.")
    with open(handle, "w") as out:
        out.write(text)
    pathlib.Path(part).chmod(0o644)
    pathlib.Path(part).replace(folder / name)
    print(folder / name)


def mirrors(folder):
    files = {}
    for (name, number), (uris, suites) in chosen().items():
        found = for_any_architecture(entry(name, number))
        files.setdefault(name, []).append(found if isinstance(found, str) else narrowed(found, uris, suites).dump())
    # Stanzas are parted by a blank line; each dump ends in a newline, a one-line entry does not.
    texts = {pathlib.Path(name).name: "\n".join(entries) + ("" if name.endswith(".sources") else "\n")
             for name, entries in files.items()}
    # The files' folder is named by what they hold, and made whole before it takes that name: a run
    # that reads other entries never touches it, and one that reads the same finds it as it is.
    target = folder / hashlib.sha256(repr(sorted(texts.items())).encode()).hexdigest()[:16]
    if not target.is_dir():
        folder.mkdir(parents=True, exist_ok=True)
        part = pathlib.Path(tempfile.mkdtemp(dir=folder, prefix=".part-"))
        for name, text in texts.items():
            (part / name).write_text(text)
        part.chmod(0o755)
        try:
            part.rename(target)
        except OSError:
            # Another run made the same folder first.
            shutil.rmtree(part)
    for name in texts:
        print(target / name)


def private(folder, codename):
    (name, number), (uris, _) = next(iter(chosen().items()))
    found = entry(name, number)
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(found, str):
        _, options, uri, _, _ = ONE_LINE.match(found).groups()
        written = f"[{options}] " if options else ""
        name, text = "matchrec.list", "".join(f"{kind} {written}{uri} {codename} main\n" for kind in ("deb", "deb-src"))
    else:
        stanza = narrowed(found, uris[:1], [], types="deb deb-src")
        stanza["Suites"], stanza["Components"] = codename, "main"
        name, text = "matchrec.sources", stanza.dump()
    write(folder, name, text)
    # The entry in the other format, from a configuration the machine had before, goes.
    (folder / ({"matchrec.list", "matchrec.sources"} - {name}).pop()).unlink(missing_ok=True)


def keyrings():
    named = []
    for name, number in chosen():
        found = entry(name, number)
        if isinstance(found, str):
            options = ONE_LINE.match(found).group(2) or ""
            value = next((option.split("=", 1)[1] for option in options.split() if option.startswith("signed-by=")), "")
        else:
            value = found.get("Signed-By", "")
        # apt reads a list of keyrings and fingerprints parted by commas or white space, in either
        # format; a key written out in the entry names no file.
        files = [] if "BEGIN PGP PUBLIC KEY BLOCK" in value else re.split(r"[\s,]+", value)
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

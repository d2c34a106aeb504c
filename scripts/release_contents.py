# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""What a built matchrec.exe contains, found from its own build: the linker's map names every object
and archive member the link took, the build's dependency log every header its objects were compiled
from. Each file outside the checkout is traced to the Debian package that ships it, and each package
to a component below, whose licence comes from that package's copyright file. From these, the
release's THIRD-PARTY-NOTICES.txt and its SPDX 2.3 bill of materials."""
import dataclasses
import fnmatch
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import textwrap
import time
import uuid

from debian import copyright as debian_copyright

from windows_builds import BUILDS

# Debian's short licence names in copyright files, as SPDX identifiers; any other becomes a
# LicenseRef- whose text the document carries.
SPDX_IDS = {
    "BSL-1.0": "BSL-1.0", "ZPL-2.1": "ZPL-2.1", "expat": "MIT", "MIT": "MIT", "BSD-3-clause": "BSD-3-Clause",
    "BSD-2-clause": "BSD-2-Clause", "ISC": "ISC", "Zlib": "Zlib", "Apache-2.0": "Apache-2.0",
    "GPL-2+": "GPL-2.0-or-later", "GPL-3+": "GPL-3.0-or-later", "LGPL-2+": "LGPL-2.0-or-later",
    "LGPL-2.1+": "LGPL-2.1-or-later",
}
GCC_RUNTIME = "GPL-3.0-or-later WITH GCC-exception-3.1"


class ContentsError(Exception):
    """Something the build holds that the notices cannot account for; its text is one line."""


@dataclasses.dataclass(frozen=True)
class WholeCopyrightFile:
    """Its package's copyright file gives every file one licence, so the notices quote that file whole
    and take the licence as written here; the corrections still hold over it."""
    expression: str  # that licence, as an SPDX expression
    common: tuple    # the files of /usr/share/common-licenses the copyright file refers to


@dataclasses.dataclass(frozen=True)
class UpstreamFolder:
    """The component's files do not say which source file each came from, so every paragraph of the
    copyright file for a file in one upstream folder covers them all."""
    folder: str                  # the upstream folder, as the paragraphs' Files patterns begin
    excluded: str | None = None  # a folder inside it whose paragraphs are left out, or None


@dataclasses.dataclass(frozen=True)
class UpstreamPaths:
    """Each file is covered by the paragraph for its own upstream path: its path below `installed`,
    below one of the `upstream` folders. By default a file's path as recorded is its upstream path."""
    installed: str = ""      # the folder the package installs the files in
    upstream: tuple = ("",)  # the upstream folders the rest of the path may be below

    def candidates(self, path):
        """The upstream paths an installed file may have, each looked up in the copyright file."""
        return [head + path[len(self.installed):] for head in self.upstream]


@dataclasses.dataclass(frozen=True)
class Component:
    key: str
    name: str
    package: str   # regular expression for the Debian package that ships its files
    files: str     # regular expression for the files of that package that belong to it
    licence: WholeCopyrightFile | UpstreamFolder | UpstreamPaths  # how its copyright file gives its licence
    relationship: str


# Every component a link may take. A file of a package none of these names stops the release.
COMPONENTS = (
    Component("mingw-w64-winpthreads", "MinGW-w64 winpthreads (POSIX threads for Windows)",
              r"mingw-w64-(i686|x86-64)-dev", r".*/lib(win)?pthread\.a",
              UpstreamFolder("mingw-w64-libraries/winpthreads/", "mingw-w64-libraries/winpthreads/tests_pthread/"),
              "STATIC_LINK"),
    Component("mingw-w64-runtime", "MinGW-w64 runtime (start-up code, libmingw32, libmingwex, libmoldname, "
              "libmsvcrt and the import libraries of Windows' own DLLs)",
              r"mingw-w64-(i686|x86-64)-dev", r".*", UpstreamFolder("mingw-w64-crt/"), "STATIC_LINK"),
    Component("mingw-w64-headers", "MinGW-w64 headers", r"mingw-w64-common", r"/usr/share/mingw-w64/include/.*",
              UpstreamPaths("/usr/share/mingw-w64/include/", ("mingw-w64-headers/include/", "mingw-w64-headers/crt/")),
              "CONTAINS"),
    Component("libstdc++", "GNU C++ library (libstdc++) and its headers", r"g\+\+-mingw-w64-(i686|x86-64)-posix",
              r".*", WholeCopyrightFile(GCC_RUNTIME, ("GPL-3",)), "STATIC_LINK"),
    Component("libgcc", "GCC runtime library (libgcc, libgcc_eh, crtbegin/crtend) and GCC's headers",
              r"gcc-mingw-w64-(i686|x86-64)-posix", r".*", WholeCopyrightFile(GCC_RUNTIME, ("GPL-3",)), "STATIC_LINK"),
    Component("boost-headers", "Boost headers (the header-only libraries compiled in)", r"libboost1\.81-dev",
              r"/usr/include/boost/.*", UpstreamPaths("/usr/include/"), "CONTAINS"),
)
# Boost.Filesystem is compiled here from the sources of the package that ships Boost's headers.
BOOST_FILESYSTEM = Component("boost-filesystem", "Boost.Filesystem (compiled from Debian's boost1.81 sources)",
                             r"libboost1\.81-dev", r"", UpstreamPaths(), "STATIC_LINK")
# The checkout's own archives and objects: the program itself.
OWN = re.compile(r"(CMakeFiles/matchrec\.dir/.*|libmatchrec_[a-z0-9_]+\.a)")


def linked_inputs(map_text):
    """Each input file the link took something from, as the map names it: the archives of the
    members it pulled in, and the objects it loaded whole."""
    inputs = set()
    members = {}
    section = map_text.split("Discarded input sections", 1)[0].split("Memory Configuration", 1)[0]
    for line in section.splitlines()[1:]:
        found = re.match(r"^(\S[^(]*)\(([^)]*)\)", line)
        if found:
            inputs.add(found.group(1))
            members.setdefault(found.group(1), set()).add(found.group(2))
    for line in map_text.splitlines():
        if line.startswith("LOAD ") and not line.endswith(".a") and line != "LOAD dll stuff":
            inputs.add(line[5:])
    return inputs, members


def compiled_sources(build, members, inputs):
    """Every source and header the linked objects of the checkout were compiled from, from the
    build's dependency log. An archive's member is the object of that name in its target's folder."""
    whole = {name for name in inputs if name.startswith("CMakeFiles/")}
    pulled = set()
    for archive, names in members.items():
        if not archive.startswith("/"):
            target = re.sub(r"^lib(.*)\.a$", r"\1", pathlib.Path(archive).name)
            pulled |= {(f"CMakeFiles/{target}.dir/", name) for name in names}
    done = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True, text=True)
    if done.returncode != 0:
        raise ContentsError(f"ninja cannot read the dependency log of {build}: {done.stderr.strip()}")
    sources, taking = set(), False
    for line in done.stdout.splitlines():
        if line and not line.startswith(" "):
            target = line.split(":", 1)[0]
            folder = re.match(r"CMakeFiles/[^/]+\.dir/", target)
            taking = target in whole or (folder is not None and (folder.group(0), target.rsplit("/", 1)[-1]) in pulled)
        elif taking and line.strip():
            sources.add(line.strip())
    return sources


def owning_packages(paths):
    """The Debian package that ships each path, and the path as dpkg records it, by dpkg's own
    records: the path as the build named it, else with its links resolved. A path none ships is left out."""
    found = {}
    for resolve in (os.path.normpath, os.path.realpath):
        asked = {resolve(path): path for path in sorted(paths) if path not in found}
        if not asked:
            break
        done = subprocess.run(["dpkg-query", "-S", *asked], capture_output=True, text=True)
        for line in done.stdout.splitlines():
            owners, sep, recorded = line.partition(": ")
            if sep and recorded in asked and not owners.startswith("diversion "):
                found.setdefault(asked[recorded], (owners.split(",")[0].strip().split(":")[0], recorded))
    return found


def package_version(package):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}\t${source:Package}\t${source:Version}", package],
                          capture_output=True, text=True)
    if done.returncode != 0 or not done.stdout:
        raise ContentsError(f"dpkg-query knows no installed package {package}")
    return done.stdout.split("\t")


def licence_expression(short):
    """A Debian licence field's first line as an SPDX expression."""
    parts = [part.strip() for part in re.split(r"\s+(?:and|or)\s+", short)]
    joiners = re.findall(r"\s+(and|or)\s+", short)
    spdx = [SPDX_IDS.get(part) or "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", part) for part in parts]
    expression = spdx[0]
    for joiner, part in zip(joiners, spdx[1:]):
        expression += f" {joiner.upper()} {part}"
    return expression


@dataclasses.dataclass
class Found:
    component: Component
    package: str
    version: str
    source: str
    source_version: str
    files: set
    licence: str = ""
    text: str = ""
    extracted: dict = dataclasses.field(default_factory=dict)  # LicenseRef- id -> (its name, its text)
    common: list = dataclasses.field(default_factory=list)  # files of /usr/share/common-licenses it refers to
    notes: str = ""  # the files whose own notice holds over the copyright file, with their words


def copyright_path(package):
    path = pathlib.Path(f"/usr/share/doc/{package}/copyright")
    if not path.is_file():
        raise ContentsError(f"{path} is missing: the notices need the copyright file of {package}")
    return path


def copyright_paragraphs(found):
    """The Files paragraphs of a package's machine-readable copyright file, and each licence text it
    holds by its short name (a stand-alone License paragraph's, else the first Files paragraph's that
    carries one, else the header's), decoded as the format says: "." lines blank, indentation kept.
    A file that is not in that format names no licence for any file, so the release stops."""
    path = copyright_path(found.package)
    with open(path, errors="replace") as text:
        try:
            document = debian_copyright.Copyright(text, strict=False)
        except debian_copyright.NotMachineReadableError:
            raise ContentsError(f"{path} is not machine-readable, so nothing in it gives the licence of "
                                f"{found.component.name} (Debian package {found.package})") from None
    texts = {}
    paragraphs = list(document.all_files_paragraphs())
    for paragraph in (*document.all_license_paragraphs(), *paragraphs, document.header):
        licence = paragraph.license
        if licence and licence.text.strip():
            texts.setdefault(licence.synopsis, licence.text)
    return paragraphs, texts


def lines_of(value):
    """A line-based field (Copyright) as the notices quote it: one holder a line."""
    return "\n".join(line.strip() for line in (value or "").splitlines() if line.strip())


@dataclasses.dataclass(frozen=True)
class Correction:
    files: tuple      # the installed files, as patterns: `*` stands for the MinGW target and GCC's version
    debian: str       # the licence this module reads for them from their package's copyright file
    stated: str       # the licence the files state themselves, as an SPDX expression
    sentences: tuple  # words each of the files says that show it (their comments' layout aside)
    common: tuple = ()  # texts of /usr/share/common-licenses the stated licence needs in the notices


LIBSTDCXX = "/usr/lib/gcc/*-w64-mingw32/*-posix/include/c++/"
MINGW_INCLUDE = "/usr/share/mingw-w64/include/"
GPL2_GRANT = ("GCC is free software; you can redistribute it and/or modify it under the terms of the GNU General "
              "Public License as published by the Free Software Foundation; either version 2, or (at your option) "
              "any later version.")
# Not SPDX's GCC-exception-2.0 (a library linked in) nor GNU-compiler-exception (a library linked with
# compiled files): this one is about a header included, and SPDX lists no exception with its words.
HEADER_EXCEPTION = ("As a special exception, if you include this header file into source files compiled by GCC, "
                    "this header file does not by itself cause the resulting executable to be covered by the GNU "
                    "General Public License. This exception does not however invalidate any other reasons why the "
                    "executable file might be covered by the GNU General Public License.")
MIT_GRANT = ('Permission is hereby granted, free of charge, to any person obtaining a copy of this software and '
             'associated documentation files (the "Software"), to deal in the Software without restriction, '
             'including without limitation the rights to use, copy, modify, merge, publish, distribute, '
             'sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is '
             'furnished to do so, subject to the following conditions:')
LOCKLESS = ("Neither the name of Lockless Inc. nor the names of its contributors may be used to endorse or "
            "promote products derived from this software without specific prior written permission.")
STL_PERMISSION = ("Permission to use, copy, modify, distribute and sell this software and its documentation for "
                  "any purpose is hereby granted without fee, provided that the above copyright notice appear in "
                  "all copies and that both that copyright notice and this permission notice appear in supporting "
                  "documentation. {} makes no representations about the suitability of this software for any "
                  "purpose. It is provided \"as is\" without express or implied warranty.")
HP_PERMISSION, SGI_PERMISSION = STL_PERMISSION.format("Hewlett-Packard Company"), STL_PERMISSION.format("Silicon Graphics")
WINPTHREADS = ("pthread.h", "pthread_compat.h", "pthread_signal.h", "pthread_time.h", "pthread_unistd.h")
HP_STL = ("algorithm", "backward/binders.h", "bits/deque.tcc", "bits/list.tcc", "bits/stl_algo.h", "bits/stl_algobase.h",
          "bits/stl_bvector.h", "bits/stl_construct.h", "bits/stl_deque.h", "bits/stl_function.h", "bits/stl_heap.h",
          "bits/stl_iterator.h", "bits/stl_iterator_base_funcs.h", "bits/stl_iterator_base_types.h", "bits/stl_list.h",
          "bits/stl_map.h", "bits/stl_multimap.h", "bits/stl_pair.h", "bits/stl_raw_storage_iter.h", "bits/stl_relops.h",
          "bits/stl_tempbuf.h", "bits/stl_tree.h", "bits/stl_uninitialized.h", "bits/stl_vector.h", "bits/vector.tcc",
          "deque", "iterator", "list", "map", "utility", "vector")
SGI_STL = tuple(sorted({*HP_STL, "bits/allocator.h", "bits/memoryfwd.h", "functional", "memory"} - {"bits/stl_relops.h"}))

# Where a compiled-in file's own notice differs from the licence its Debian copyright file gives it,
# the file's notice holds. Found by reading every text file either build compiles in (the headers its
# objects were compiled from, Boost.Filesystem's sources) against the paragraph chosen for it; the
# archives' members have no sources here to read. tests/setup/test_licence_corrections.py reads each
# row's sentences from the installed files, so a header whose notice changes fails there.
CORRECTIONS = (
    # Debian's paragraph for mingw-w64-headers/crt/stdarg.h says GPL-2+ and leaves out the exception
    # the header grants to every program that includes it.
    Correction((MINGW_INCLUDE + "stdarg.h",), "GPL-2.0-or-later",
               "LicenseRef-GPL-2.0-or-later-with-GCC-header-exception", (GPL2_GRANT, HEADER_EXCEPTION), ("GPL-2",)),
    # winpthreads' headers are installed among MinGW-w64's own, whose paragraph is public domain;
    # they are MIT, and two of them carry Lockless Inc.'s BSD licence too.
    Correction(tuple(MINGW_INCLUDE + name for name in WINPTHREADS[:2]), "LicenseRef-public-domain",
               "MIT AND LicenseRef-BSD-3-clause-Lockless", (MIT_GRANT, LOCKLESS)),
    Correction(tuple(MINGW_INCLUDE + name for name in WINPTHREADS[2:]), "LicenseRef-public-domain", "MIT", (MIT_GRANT,)),
    # The C++ library's copyright file names GPL-3+ with the runtime exception for all of it; these
    # headers say more, or other.
    Correction(tuple(LIBSTDCXX + name for name in HP_STL), GCC_RUNTIME, GCC_RUNTIME + " AND LicenseRef-HP-STL",
               (HP_PERMISSION,)),
    Correction(tuple(LIBSTDCXX + name for name in SGI_STL), GCC_RUNTIME, GCC_RUNTIME + " AND LicenseRef-SGI-STL",
               (SGI_PERMISSION,)),
    Correction((LIBSTDCXX + "bits/shared_ptr.h", LIBSTDCXX + "bits/shared_ptr_base.h"), GCC_RUNTIME,
               GCC_RUNTIME + " AND BSL-1.0", ("Distributed under the Boost Software License, Version 1.0.",)),
    # The sentence below is the headers' own licence line, not this file's. REUSE-IgnoreStart
    Correction(tuple(LIBSTDCXX + "pstl/" + name for name in
                     ("execution_defs.h", "glue_algorithm_defs.h", "glue_memory_defs.h", "pstl_config.h")),
               GCC_RUNTIME, "Apache-2.0 WITH LLVM-exception",
               ("the LLVM Project, under the Apache License v2.0 with LLVM Exceptions.",
                "SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception"), ("Apache-2.0",)),
    # REUSE-IgnoreEnd
)
# The licences the corrections name that no copyright file defines: their text is the files' words.
STATED_LICENCES = {
    "LicenseRef-GPL-2.0-or-later-with-GCC-header-exception": (
        "GPL-2.0-or-later with GCC's exception for an included header", GPL2_GRANT + "\n\n" + HEADER_EXCEPTION),
    "LicenseRef-HP-STL": ("Hewlett-Packard's permission notice of the STL", HP_PERMISSION),
    "LicenseRef-SGI-STL": ("Silicon Graphics' permission notice of the STL", SGI_PERMISSION),
}


def comment_text(text):
    """A source file's words with its comment markers and layout taken out, to find a sentence in."""
    return " ".join(re.sub(r"(^|\s)(//+|/\*+|\*+/|\*+)(?=\s|$)", " ", text).split())


def comment_blocks(path, sentences):
    """The comments of a file that hold any of the sentences, as the file writes them, markers aside,
    and with them the copyright lines the permission notices ask to keep. A run of // lines, blank
    lines between them, is one comment."""
    text = pathlib.Path(path).read_text(errors="replace")
    blocks = re.findall(r"/\*.*?\*/|(?:^[ \t]*//[^\n]*\n(?:[ \t]*\n)*)+", text, re.DOTALL | re.MULTILINE)
    found = []
    for block in blocks:
        if any(comment_text(sentence) in comment_text(block) for sentence in sentences):
            lines = [re.sub(r"^\s*(//+|/\*+|\*(?!/))? ?", "", line).rstrip() for line in block.replace("*/", "").splitlines()]
            found.append("\n".join(lines).strip("\n"))
    return found


def unsaid(path, sentences):
    """The sentences a file does not say (in its comments' words, layout aside)."""
    said = comment_text(pathlib.Path(path).read_text(errors="replace"))
    return [sentence for sentence in sentences if comment_text(sentence) not in said]


def corrections_of(path):
    return [row for row in CORRECTIONS if any(fnmatch.fnmatchcase(path, pattern) for pattern in row.files)]


def terms_of(expression):
    return set(conjunction([expression]).split(" AND "))


def licence_texts(found, expression, texts, debian_names):
    """The text of every LicenseRef- the expression names, from the copyright file or the files'
    own words; a licence with no text anywhere stops the release."""
    for name in texts:
        debian_names.setdefault(licence_expression(name), name)
    for ref in re.findall(r"LicenseRef-[A-Za-z0-9.-]+", expression):
        name = debian_names.get(ref)
        if name is not None and texts.get(name, "").strip():
            found.extracted[ref] = (name, texts[name])
        elif ref in STATED_LICENCES:
            found.extracted[ref] = STATED_LICENCES[ref]
        else:
            raise ContentsError(f"the licence {name or ref} of {found.component.name} (Debian package {found.package}) "
                                f"has no text in /usr/share/doc/{found.package}/copyright")


def apply_corrections(found, licences):
    """Each file's licence, with the corrections' in place of Debian's where a file's notice differs;
    and the notices' account of each correction. `licences` maps each installed file to the licence
    read for it from Debian's copyright file."""
    expressions, notes = [], []
    for row in CORRECTIONS:
        corrected = sorted(path for path in licences if row in corrections_of(path))
        if not corrected:
            continue
        for path in corrected:
            missing = unsaid(path, row.sentences)
            if missing:
                raise ContentsError(f"{path} no longer says \"{missing[0][:50]}...\", on which the corrections in "
                                    "scripts/release_contents.py rest: read its notice again")
            if not terms_of(row.debian) <= terms_of(licences[path]):
                raise ContentsError(f"Debian's copyright file now gives {path} the licence {licences[path]}, "
                                    f"where the corrections in scripts/release_contents.py expect {row.debian}: "
                                    "read the file's notice again")
        expressions.append(row.stated)
        blocks = list(dict.fromkeys(block for path in corrected for block in comment_blocks(path, row.sentences)))
        notes.append("\n".join([*corrected, f"  Debian's copyright file: {row.debian}", f"  The files state: {row.stated}",
                                "", "\n\n".join(blocks)]))
        found.common += [name for name in row.common if name not in found.common]
    uncorrected = {path: licence for path, licence in licences.items() if not corrections_of(path)}
    return uncorrected, expressions, notes


def licences_of(found, upstream=None, prefix=None, excluded=None):
    """The copyright paragraphs that cover the component, the SPDX expression of their licences, and
    the texts of those without an SPDX identifier. By upstream path (`upstream` maps each installed
    file to the paths it may have in the upstream tree), the last matching paragraph covers a file, as
    the format says, and a file no paragraph covers stops the release; by folder, every paragraph
    naming a file in it does, and so does the paragraph for all files unless one covers the whole
    folder. Where the archives do not say which source file each member came from, this names every
    licence that may apply."""
    files, texts = copyright_paragraphs(found)
    chosen, licences = [], {}
    if upstream is not None:
        # The format's own matching, paragraph by paragraph, takes minutes over Boost's thousands of
        # headers and paragraphs; most patterns name one file, so those are looked up instead.
        literal, wild = {}, []
        for index, paragraph in enumerate(files):
            for pattern in paragraph.files:
                if any(special in pattern for special in "*?\\"):
                    wild.append((debian_copyright.globs_to_re([pattern]), index))
                else:
                    literal.setdefault(pattern, []).append(index)
        by_file = {}
        for path, candidates in sorted(upstream.items()):
            for candidate in candidates:
                matching = literal.get(candidate, []) + [index for rx, index in wild if rx.match(candidate)]
                if matching:
                    by_file.setdefault(path, []).append(files[max(matching)])
            if path not in by_file:
                raise ContentsError(f"no paragraph of /usr/share/doc/{found.package}/copyright covers {path} "
                                    f"(as {' or '.join(candidates)}), which {found.component.name} compiles in")
        licences = {path: conjunction([licence_expression(p.license.synopsis) for p in paragraphs])
                    for path, paragraphs in by_file.items() if all(p.license and p.license.synopsis for p in paragraphs)}
        uncorrected, corrected, notes = apply_corrections(found, licences)
        for path, paragraphs in by_file.items():
            if path in uncorrected or path not in licences:
                chosen += [p for p in paragraphs if p not in chosen]
    else:
        inside = [p for p in files if any(pattern.startswith(prefix) and not (excluded and pattern.startswith(excluded))
                                          for pattern in p.files)]
        whole_folder = any(prefix + "*" in p.files for p in inside)
        chosen = inside + ([] if whole_folder else [p for p in files if "*" in p.files])
        corrected, notes = [], []
        if not chosen:
            raise ContentsError(f"no paragraph of /usr/share/doc/{found.package}/copyright covers {prefix}, "
                                f"the source of {found.component.name}")
    chosen.sort(key=files.index)
    expressions, quoted, debian_names = [], [], {}
    for paragraph in chosen:
        short = paragraph.license.synopsis if paragraph.license else ""
        if not short:
            raise ContentsError(f"the paragraph for {' '.join(paragraph.files)} in /usr/share/doc/{found.package}/copyright "
                                f"names no licence, and {found.component.name} takes from it")
        expression = licence_expression(short)
        expressions.append(f"({expression})" if " OR " in expression else expression)
        for part in re.split(r"\s+(?:and|or)\s+", short):
            debian_names[licence_expression(part)] = part
        if paragraph.license.text:
            texts.setdefault(short, paragraph.license.text)
        patterns = "\n".join(paragraph.files)
        quoted.append(f"Files: {patterns}\nCopyright: {lines_of(paragraph.copyright)}\n"
                      f"License: {short}\n{paragraph.license.text or texts.get(short, '')}".rstrip())
    found.licence = conjunction(expressions + corrected)
    licence_texts(found, found.licence, texts, debian_names)
    found.text = "\n\n".join(quoted)
    found.notes = "\n\n".join(notes)
    found.common += [name for name in re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.-]+[A-Za-z0-9])", found.text)
                     if name not in found.common]
    found.common.sort()


def contents(build, checkout):
    """The third-party components of build/matchrec.exe, in a fixed order, found from its link."""
    map_path = build / "matchrec.map"
    if not map_path.is_file():
        raise ContentsError(f"{map_path} is missing: build the matchrec target again")
    inputs, members = linked_inputs(map_path.read_text(errors="replace"))
    sources = compiled_sources(build, members, inputs)
    checkout = checkout.resolve()
    build_resolved = build.resolve()
    boost_sources, outside = set(), set()
    for name in inputs | sources:
        path = pathlib.Path(name) if name.startswith("/") else build / name
        resolved = pathlib.Path(os.path.realpath(path))
        if not name.startswith("/") and OWN.fullmatch(name):
            continue
        if name == "libboost_filesystem.a":
            boost_sources.add(name)
        elif resolved.is_relative_to(checkout / ".cache/boost/libs"):
            boost_sources.add("libs/" + str(resolved.relative_to(checkout / ".cache/boost/libs")))
        elif resolved.is_relative_to(checkout / "src") or resolved.is_relative_to(build_resolved):
            if not name.startswith("/") and name.endswith((".a", ".o", ".obj")) and not OWN.fullmatch(name):
                raise ContentsError(f"the link of {build}/matchrec.exe takes {name}, which the notices do not name")
        elif name.startswith("/") and not resolved.is_relative_to(checkout):
            outside.add(os.path.normpath(name))
        else:
            raise ContentsError(f"the link of {build}/matchrec.exe takes {name}, which the notices do not name")
    owners = owning_packages(outside)
    found = {}
    for path in sorted(outside):
        if path not in owners:
            raise ContentsError(f"the link of {build}/matchrec.exe takes {path}, which no installed Debian package ships")
        package, recorded = owners[path]
        component = next((c for c in COMPONENTS if re.fullmatch(c.package, package) and re.fullmatch(c.files, recorded)),
                         None)
        if component is None:
            raise ContentsError(f"the link of {build}/matchrec.exe takes {recorded} from Debian's {package}, "
                                "which the notices do not name: add it to COMPONENTS in scripts/release_contents.py")
        if component.key not in found:
            found[component.key] = Found(component, package, *package_version(package), files=set())
        found[component.key].files.add(recorded)
    if "libboost_filesystem.a" in boost_sources:
        boost_package = "libboost1.81-dev"
        found[BOOST_FILESYSTEM.key] = Found(BOOST_FILESYSTEM, boost_package, *package_version(boost_package),
                                            files=boost_sources - {"libboost_filesystem.a"})
        download = sorted((checkout / ".cache/boost/download").glob("*.dsc"))
        expected = found[BOOST_FILESYSTEM.key].source_version
        if download and not download[-1].name.endswith(f"_{expected.split(':')[-1]}.dsc"):
            raise ContentsError(f"the Boost.Filesystem sources ({download[-1].name}) are not of the installed "
                                f"boost1.81 {expected}: run `make setup` after removing .cache/boost")
    ordered = [found[c.key] for c in (*COMPONENTS, BOOST_FILESYSTEM) if c.key in found]
    for item in ordered:
        given = item.component.licence
        if isinstance(given, WholeCopyrightFile):
            uncorrected, corrected, notes = apply_corrections(item, {path: given.expression for path in item.files})
            item.licence = conjunction(([given.expression] if uncorrected else []) + corrected)
            item.text = copyright_path(item.package).read_text(errors="replace").rstrip()
            item.notes = "\n\n".join(notes)
            item.common = sorted({*item.common, *given.common})
            licence_texts(item, item.licence, {}, {})
        elif isinstance(given, UpstreamFolder):
            licences_of(item, prefix=given.folder, excluded=given.excluded)
        else:
            licences_of(item, upstream={path: given.candidates(path) for path in item.files})
    return ordered


def build_tools(build):
    """The Debian packages of the programs that built the executable, from the build's own cache."""
    cache = (build / "CMakeCache.txt").read_text()
    # The toolchain file names the compilers, so CMake records them beside the cache, not in it.
    compilers = {}
    for recorded in sorted(build.glob("CMakeFiles/*/CMake*Compiler.cmake")):
        for language, program in re.findall(r'^set\(CMAKE_(\w+)_COMPILER "([^"]+)"\)', recorded.read_text(), re.MULTILINE):
            compilers[language] = shutil.which(program) or program
    if "CXX" not in compilers:
        raise ContentsError(f"{build} records no C++ compiler: configure it again")
    programs = [compilers[language] for language in sorted(compilers)]
    for name in ("CMAKE_LINKER", "CMAKE_AR", "CMAKE_COMMAND", "CMAKE_MAKE_PROGRAM"):
        value = re.search(rf"^{name}:[A-Z]+=(/.+)$", cache, re.MULTILINE)
        if value:
            programs.append(value.group(1))
    for part in ("cc1plus", "collect2"):
        asked = subprocess.run([compilers["CXX"], f"-print-prog-name={part}"], capture_output=True, text=True)
        if asked.returncode == 0 and asked.stdout.strip().startswith("/"):
            programs.append(asked.stdout.strip())
    owners = owning_packages(programs)
    missing = [program for program in programs if program not in owners]
    if missing:
        raise ContentsError(f"no installed Debian package ships {missing[0]}, which built {build}/matchrec.exe")
    return sorted({owners[program][0] for program in programs})


def gpl_terms(components):
    """Each term of the components' licences that grants the GNU GPL, with the components it comes from:
    the terms a distributor asks about first."""
    found = {}
    for item in components:
        for term in item.licence.split(" AND "):
            text = item.extracted.get(term, ("", ""))[1]
            if re.search(r"\bL?GPL\b", term) or "General Public License" in text or "GNU GPL" in text:
                found.setdefault(term.strip("()"), []).append(item.component.name.split(" (")[0])
    return found


def program_licence(components):
    """What matchrec.exe is under and why, in the words the notices and the bill of materials share."""
    words = ("matchrec's own code is MIT. matchrec.exe also holds code of the components it links or "
             "compiles in, found from its link, so it is under their licences too, all of them at once: "
             "that is the conjunction (AND) of MIT and theirs. They are permissive licences and notices, "
             "public domain, and GNU GPL terms that each carry an exception for programs built with GCC")
    terms = gpl_terms(components)
    if terms:
        words += " (" + "; ".join(f"{term}: {', '.join(names)}" for term, names in terms.items()) + ")"
    return (words + ". None of these makes the executable as a whole subject to the GPL; what they ask of "
            "whoever passes it on is to pass on their notices and licence texts with it, which "
            "THIRD-PARTY-NOTICES.txt holds.")


def notices(version, arch, components, licence_text):
    """THIRD-PARTY-NOTICES.txt: the program's own licence and what the executable is under, each
    component with its package, version and licence, then the copyright texts, each quoted once, the
    files whose own notice holds over them, and the full texts of the licences they leave in Debian's
    /usr/share/common-licenses, which a Windows user does not have."""
    lines = [f"matchrec {version}, the {BUILDS[arch]['bits']}-bit build for Windows", "",
             "matchrec is released under the MIT licence (the file LICENSE):", "", licence_text.rstrip(), "",
             *textwrap.wrap(program_licence(components), 100), "",
             "The components below were found from the link that made matchrec.exe: the linker's map of the",
             "objects and archive members it took, and the headers those were compiled from. Each comes from",
             "the Debian package named, at the version named; its licence is what that package's copyright",
             "file says, quoted after the list, except where a file's own notice says otherwise.", ""]
    for number, item in enumerate(components, 1):
        lines += [f"{number}. {item.component.name}",
                  f"   Debian package: {item.package} {item.version} (source package {item.source} {item.source_version})",
                  f"   Licence: {item.licence}", ""]
    shown, common = {}, []
    for number, item in enumerate(components, 1):
        lines += ["", "=" * 78, f"{number}. {item.component.name}: {item.package} {item.version}", "=" * 78, ""]
        if item.text in shown:
            lines.append(f"The same copyright file as {shown[item.text]}. above.")
        else:
            shown[item.text] = number
            lines += [f"From /usr/share/doc/{item.package}/copyright:", "", item.text]
        if item.notes:
            lines += ["", "Where a file's own notice differs from that copyright file, the file's notice holds:", "",
                      item.notes]
        common += [name for name in item.common if name not in common]
    for name in common:
        path = pathlib.Path("/usr/share/common-licenses") / name
        if not path.is_file():
            raise ContentsError(f"{path} is missing: a copyright file quoted in the notices refers to it")
        lines += ["", "=" * 78, f"/usr/share/common-licenses/{name}", "=" * 78, "", path.read_text().rstrip()]
    return "\n".join(lines).rstrip() + "\n"


def spdx_id(text):
    return re.sub(r"[^A-Za-z0-9.-]", "-", text)


def conjunction(expressions):
    """The licence of a whole made of parts under these expressions: each part's terms joined by AND,
    each term once. A term with OR in it comes parenthesised from licences_of, so splitting at the
    ANDs outside parentheses keeps it whole."""
    terms = []
    for expression in expressions:
        depth, start = 0, 0
        for found in re.finditer(r"[()]| AND ", expression):
            if found.group() in "()":
                depth += 1 if found.group() == "(" else -1
            elif depth == 0:
                terms.append(expression[start:found.start()])
                start = found.end()
        terms.append(expression[start:])
    return " AND ".join(dict.fromkeys(terms))


def bill_of_materials(version, arch, commit, exe, epoch, components, tools):
    """The SPDX 2.3 document describing one build of matchrec.exe. Everything in it derives from the
    executable, the commit, SOURCE_DATE_EPOCH and the installed packages, so it is as reproducible as
    the zip that holds it."""
    sha256, sha1 = hashlib.sha256(exe).hexdigest(), hashlib.sha1(exe).hexdigest()
    name = f"matchrec-{version}-windows-{arch}"
    namespace = uuid.uuid5(uuid.NAMESPACE_URL, f"matchrec:{name}:{commit}:{sha256}")
    program = "SPDXRef-Package-matchrec"
    # The program's own code is MIT; what the link and the headers put into the executable keeps
    # its licences, so the executable is under all of them at once.
    linked = conjunction(["MIT", *(item.licence for item in components)])
    packages = [{
        "SPDXID": program, "name": "matchrec", "versionInfo": version, "packageFileName": "matchrec.exe",
        "supplier": "Organization: matchrec", "downloadLocation": "NOASSERTION",
        # Its one file is the executable: the verification code is the SHA1 of that file's SHA1.
        "filesAnalyzed": True,
        "packageVerificationCode": {"packageVerificationCodeValue": hashlib.sha1(sha1.encode()).hexdigest()},
        "checksums": [{"algorithm": "SHA256", "checksumValue": sha256}],
        "sourceInfo": f"built from commit {commit} for Windows {arch}",
        "licenseConcluded": linked, "licenseDeclared": "MIT",
        "licenseComments": program_licence(components),
        "copyrightText": "NOASSERTION", "primaryPackagePurpose": "APPLICATION",
    }]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES", "relatedSpdxElement": program},
                     {"spdxElementId": program, "relationshipType": "CONTAINS", "relatedSpdxElement": "SPDXRef-File-matchrec.exe"}]
    extracted = {}
    for item in components:
        ident = f"SPDXRef-Package-{spdx_id(item.component.key)}"
        packages.append({
            "SPDXID": ident, "name": item.component.name, "versionInfo": item.version,
            "supplier": "Organization: Debian", "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
            "sourceInfo": f"Debian package {item.package} {item.version}, built from source package "
                          f"{item.source} {item.source_version}",
            "licenseConcluded": item.licence, "licenseDeclared": item.licence, "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": "LIBRARY",
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": f"pkg:deb/debian/{item.package}@{item.version}?distro=debian-12"}],
        })
        relationships.append({"spdxElementId": program, "relationshipType": item.component.relationship,
                              "relatedSpdxElement": ident})
        extracted.update(item.extracted)
    for package in tools:
        ident = f"SPDXRef-Tool-{spdx_id(package)}"
        tool_version = package_version(package)[0]
        packages.append({
            "SPDXID": ident, "name": package, "versionInfo": tool_version, "supplier": "Organization: Debian",
            "downloadLocation": "NOASSERTION", "filesAnalyzed": False, "licenseConcluded": "NOASSERTION",
            "licenseDeclared": "NOASSERTION", "copyrightText": "NOASSERTION", "primaryPackagePurpose": "APPLICATION",
            "sourceInfo": f"Debian package {package} {tool_version}",
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": f"pkg:deb/debian/{package}@{tool_version}?distro=debian-12"}],
        })
        relationships.append({"spdxElementId": ident, "relationshipType": "BUILD_TOOL_OF", "relatedSpdxElement": program})
    document = {
        "spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT", "name": name,
        "documentNamespace": f"https://spdx.org/spdxdocs/{name}-{namespace}",
        "creationInfo": {"created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
                         "creators": [f"Tool: matchrec-dist-{version}"]},
        "documentDescribes": [program],
        "packages": packages,
        "files": [{"SPDXID": "SPDXRef-File-matchrec.exe", "fileName": "./matchrec.exe",
                   "checksums": [{"algorithm": "SHA1", "checksumValue": sha1},
                                 {"algorithm": "SHA256", "checksumValue": sha256}],
                   "fileTypes": ["APPLICATION", "BINARY"], "licenseConcluded": linked, "copyrightText": "NOASSERTION"}],
        "relationships": relationships,
    }
    if extracted:
        document["hasExtractedLicensingInfos"] = [{"licenseId": ref, "name": debian_name, "extractedText": text}
                                                  for ref, (debian_name, text) in sorted(extracted.items())]
    return json.dumps(document, indent=2, sort_keys=False) + "\n"

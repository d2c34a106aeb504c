# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Where a compiled-in file's own notice differs from the licence its Debian copyright file gives it:
the rows below, each resting on sentences the files still say, and on what Debian's file still gives
them; the release stops when either side changes."""
import dataclasses
import fnmatch
import functools
import pathlib
import re

from release import ContentsError
from release.components import GCC_RUNTIME
from release.expressions import terms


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
    return [row for row in CORRECTIONS if files_pattern(row.files).match(path)]


@functools.lru_cache(maxsize=None)
def files_pattern(patterns):
    """One expression for a row's patterns: every compiled-in header is tried against each row."""
    return re.compile("|".join(f"(?:{fnmatch.translate(pattern)})" for pattern in patterns))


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
                                    "scripts/release/corrections.py rest: read its notice again")
            if not set(terms(row.debian)) <= set(terms(licences[path])):
                raise ContentsError(f"Debian's copyright file now gives {path} the licence {licences[path]}, "
                                    f"where the corrections in scripts/release/corrections.py expect {row.debian}: "
                                    "read the file's notice again")
        expressions.append(row.stated)
        blocks = list(dict.fromkeys(block for path in corrected for block in comment_blocks(path, row.sentences)))
        notes.append("\n".join([*corrected, f"  Debian's copyright file: {row.debian}", f"  The files state: {row.stated}",
                                "", "\n\n".join(blocks)]))
        found.common += [name for name in row.common if name not in found.common]
    uncorrected = {path: licence for path, licence in licences.items() if not corrections_of(path)}
    return uncorrected, expressions, notes


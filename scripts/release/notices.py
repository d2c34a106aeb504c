# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""THIRD-PARTY-NOTICES.txt: what the executable is under and why, each component with its package,
version and licence, then the copyright texts, the files whose own notice holds over them, the
paragraphs for files the link did not take, and the full texts of the licences and exceptions they
name that a Windows user does not have (Debian's /usr/share/common-licenses, the LLVM exception)."""
import pathlib
import textwrap

from release import ContentsError
from release.components import WholeCopyrightFile
from release.expressions import exception_of, terms
from release.program_licence import program_licence
from windows_builds import BUILDS

# The exceptions whose text no copyright file quoted in the notices holds, as published.
EXCEPTION_TEXTS = {"LLVM-exception": pathlib.Path(__file__).parent / "LLVM-exception.txt"}


def exception_texts(components):
    """The text of every exception the components' licences name that their quoted copyright files do
    not hold themselves, each once; one with no text anywhere stops the release."""
    found = {}
    for item in components:
        for exception in filter(None, map(exception_of, terms(item.licence))):
            given = item.component.licence
            if exception in EXCEPTION_TEXTS:
                found[exception] = EXCEPTION_TEXTS[exception].read_text()
            elif not (isinstance(given, WholeCopyrightFile) and exception in given.expression):
                raise ContentsError(f"the licence of {item.component.name} names the exception {exception}, whose "
                                    "text the notices do not have: add it to EXCEPTION_TEXTS in scripts/release/notices.py")
    return found


def notices(version, arch, components, licence_text):
    """THIRD-PARTY-NOTICES.txt for one build, from its components."""
    lines = [f"matchrec {version}, the {BUILDS[arch]['bits']}-bit build for Windows", "",
             "matchrec is released under the MIT licence (the file LICENSE):", "", licence_text.rstrip(), "",
             *textwrap.wrap(program_licence(components), 100), "",
             "The components below were found from the link that made matchrec.exe: the linker's map of the",
             "objects and archive members it took, and the headers those were compiled from. Each comes from",
             "the Debian package named, at the version named; its licence is what that package's copyright",
             "file says, quoted after the list, except where a file's own notice says otherwise. Where that",
             "file says which paragraph covers which source file, only the paragraphs for files the link took",
             "count; the others are listed after it as not linked.", ""]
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
        if item.not_linked:
            lines += ["", f"Not linked: these paragraphs of /usr/share/doc/{item.package}/copyright cover other files",
                      f"of {item.component.licence.folder}, which no object the link took was made from, so their",
                      "licences are not in this component's licence above:", "", item.not_linked]
        common += [name for name in item.common if name not in common]
    for name in common:
        path = pathlib.Path("/usr/share/common-licenses") / name
        if not path.is_file():
            raise ContentsError(f"{path} is missing: a copyright file quoted in the notices refers to it")
        lines += ["", "=" * 78, f"/usr/share/common-licenses/{name}", "=" * 78, "", path.read_text().rstrip()]
    for name, text in sorted(exception_texts(components).items()):
        lines += ["", "=" * 78, f"{name}, as SPDX's licence list publishes it", "=" * 78, "", text.rstrip()]
    return "\n".join(lines).rstrip() + "\n"


# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""What matchrec.exe as a whole is under, and why, written from the licence its components conclude:
each copyleft term with the exception that goes with it, named, and what that exception says. A
copyleft term with no exception known here stops the release: the notices would not know what it
asks of the program."""
import dataclasses

import license_expression

from release import ContentsError
from release.expressions import alternatives, conjunction, exception_of, licence_of, terms

# The kind of each licence (permissive, copyleft, ...) by SPDX identifier, from the licence database that
# Debian's python3-license-expression ships: SPDX's list itself names no kinds.
CATEGORIES = {entry["spdx_license_key"]: entry.get("category") for entry in license_expression.get_license_index()
              if entry.get("spdx_license_key")}
COPYLEFT = ("Copyleft", "Copyleft Limited")
PERMISSIVE = ("Permissive", "Public Domain")


@dataclasses.dataclass(frozen=True)
class Exception_:
    name: str     # what the notices call it
    says: str     # what its text permits, and of what
    whole: bool   # whether it keeps a program holding the code out of the GPL as a whole
    licence: str = ""  # the GPL a LicenseRef- grants; a WITH term names its own


# By the exception's identifier where a term is "licence WITH exception", else by the LicenseRef-
# whose text states both the licence and its exception.
EXCEPTIONS = {
    "GCC-exception-3.1": Exception_(
        "the GCC Runtime Library Exception, version 3.1",
        "which lets a program that GCC compiled combine GCC's runtime libraries and headers with its own "
        "code under terms of its own choosing", True),
    "LicenseRef-GPL-2.0-or-later-with-GCC-header-exception": Exception_(
        "the exception its header states for being included",
        "which says that including the header in source files compiled by GCC does not by itself put the "
        "resulting executable under the GPL", True),
    "LicenseRef-Cygwin": Exception_(
        "Red Hat's exception for libcygwin.a (the NOTE in its text)",
        "which lets programs whose sources are under a licence that meets the Open Source Definition be "
        "linked with libcygwin.a without libcygwin.a putting them under the GPL; it names libcygwin.a, "
        "not MinGW-w64's profiling start-up code (profile/gcrt0.c and profil.c) that the link took", False,
        "GPL-2.0-or-later"),
}


def is_copyleft(term, texts):
    """Whether a term's licence is of the GNU GPL's family or another copyleft: by the licence
    database's kind, or for a LicenseRef-, by its text."""
    licence = licence_of(term)
    if licence.startswith("LicenseRef-"):
        text = " ".join(texts.get(licence, ("", ""))[1].split())
        return "General Public License" in text or "GNU GPL" in text
    return CATEGORIES.get(licence) in COPYLEFT


def copyleft_terms(components):
    """Each copyleft term of the components' licences, with its exception and the components it
    comes from. One without a known exception stops the release."""
    texts = {ref: value for item in components for ref, value in item.extracted.items()}
    found = {}
    for item in components:
        for term in terms(item.licence):
            if is_copyleft(term, texts):
                found.setdefault(term, []).append(item.component.name.split(" (")[0])
    unknown = [term for term in found if (exception_of(term) or licence_of(term)) not in EXCEPTIONS]
    if unknown:
        raise ContentsError(f"{unknown[0]}, which {' and '.join(found[unknown[0]])} brings in, is a copyleft licence "
                            "with no exception the notices know of (scripts/release/program_licence.py), so they "
                            "cannot say what it asks of matchrec.exe")
    return {term: (EXCEPTIONS[exception_of(term) or licence_of(term)], names) for term, names in found.items()}


def program_licence(components):
    """What matchrec.exe is under and why, in the words the notices and the bill of materials share."""
    copyleft = copyleft_terms(components)
    others = [term for term in terms(conjunction(["MIT", *(item.licence for item in components)])) if term not in copyleft]
    # A choice of licences counts as permissive only when each of them is: nothing is chosen for the user.
    unknown = [term for term in others if not term.startswith("LicenseRef-")
               and any(CATEGORIES.get(licence_of(choice)) not in PERMISSIVE for choice in alternatives(term))]
    if unknown:
        raise ContentsError(f"{unknown[0]} is neither permissive nor copyleft by python3-license-expression's licence "
                            "database, so the notices cannot say what it asks of matchrec.exe")
    listed = [term for term in others if not term.startswith("LicenseRef-")]
    quoted = [term for term in others if term.startswith("LicenseRef-")]
    words = ("matchrec's own code is MIT. matchrec.exe also holds code of the components it links or compiles "
             "in, found from its link, so it is under their licences too, all of them at once: that is the "
             f"conjunction (AND) of MIT and theirs. Of their terms, {', '.join(listed)} are permissive licences "
             "(by the licence database of python3-license-expression)")
    if quoted:
        words += f", and {', '.join(quoted)} are licences, notices and dedications quoted from their files"
    words += "."
    if copyleft:
        words += " The rest are GNU GPL terms, each with an exception: " + "; ".join(
            f"{term} ({', '.join(names)}) with {exception.name}, {exception.says}"
            for term, (exception, names) in copyleft.items()) + "."
    reaching = [exception.licence or licence_of(term) for term, (exception, _) in copyleft.items() if not exception.whole]
    if reaching:
        return (words + " Where an exception above does not reach the code that this build holds, this build as a "
                f"whole is under {' and '.join(dict.fromkeys(reaching))} too, with "
                "all that asks of whoever passes it on, its source among it. THIRD-PARTY-NOTICES.txt holds every "
                "notice and licence text the components ask to be passed on.")
    return (words + " None of them makes the executable as a whole subject to the GPL; what they ask of whoever "
            "passes it on is to pass on their notices and licence texts with it, which THIRD-PARTY-NOTICES.txt holds.")

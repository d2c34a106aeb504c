# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""What Debian's copyright files say of the files the link took: the paragraph that covers each file
(the last whose Files patterns match it, as the format says), the licence texts they hold, and for
GCC's packages, whose copyright file is prose, the sentence that gives their runtime libraries a
licence. A file, a paragraph or a copyright file that gives no licence stops the release."""
import functools
import pathlib
import re

import license_expression
from debian import copyright as debian_copyright

from release import ContentsError
from release.corrections import STATED_LICENCES, apply_corrections
from release.expressions import conjunction, debian_names, from_debian, license_refs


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
    stat = path.stat()
    paragraphs, texts = parsed_copyright(str(path), stat.st_mtime_ns, stat.st_size)
    if paragraphs is None:
        raise ContentsError(f"{path} is not machine-readable, so nothing in it gives the licence of "
                            f"{found.component.name} (Debian package {found.package})")
    return list(paragraphs), dict(texts)


@functools.lru_cache(maxsize=None)
def parsed_copyright(path, mtime, size):
    """A copyright file read once for both builds and every component that quotes it (Boost's takes
    seconds to parse): its Files paragraphs and licence texts, or None when it is not machine-readable."""
    with open(path, errors="replace") as text:
        try:
            document = debian_copyright.Copyright(text, strict=False)
        except debian_copyright.NotMachineReadableError:
            return None, None
    texts = {}
    paragraphs = tuple(document.all_files_paragraphs())
    for paragraph in (*document.all_license_paragraphs(), *paragraphs, document.header):
        licence = paragraph.license
        if licence and licence.text.strip():
            texts.setdefault(licence.synopsis, licence.text)
    return paragraphs, texts


def lines_of(value):
    """A line-based field (Copyright) as the notices quote it: one holder a line."""
    return "\n".join(line.strip() for line in (value or "").splitlines() if line.strip())


def licence_texts(found, expression, texts, named):
    """The text of every LicenseRef- the expression names, from the copyright file or the files'
    own words; a licence with no text anywhere stops the release. `named` maps LicenseRef-s to the
    Debian names they were made from."""
    for name in texts:
        try:
            named.setdefault(from_debian(name), name)
        except license_expression.ExpressionError:
            continue  # a text filed under a name that is no expression is named by no paragraph either
    for ref in license_refs(expression):
        name = named.get(ref)
        if name is not None and texts.get(name, "").strip():
            found.extracted[ref] = (name, texts[name])
        elif ref in STATED_LICENCES:
            found.extracted[ref] = STATED_LICENCES[ref]
        else:
            raise ContentsError(f"the licence {name or ref} of {found.component.name} (Debian package {found.package}) "
                                f"has no text in /usr/share/doc/{found.package}/copyright")


def covering_paragraphs(files, upstream, found, verb):
    """For each key of `upstream`, the paragraphs covering its candidate upstream paths: for each
    candidate, the last paragraph whose Files patterns match it. A key none covers stops the release."""
    # The format's own matching, paragraph by paragraph, takes minutes over Boost's thousands of
    # headers and paragraphs; most patterns name one file, so those are looked up instead.
    literal, wild = {}, []
    for index, paragraph in enumerate(files):
        for pattern in paragraph.files:
            if any(special in pattern for special in "*?\\"):
                wild.append((debian_copyright.globs_to_re([pattern]), index))
            else:
                literal.setdefault(pattern, []).append(index)
    by_key = {}
    for key, candidates in sorted(upstream.items()):
        for candidate in candidates:
            matching = literal.get(candidate, []) + [index for rx, index in wild if rx.match(candidate)]
            if matching and files[max(matching)] not in by_key.get(key, []):
                by_key.setdefault(key, []).append(files[max(matching)])
        if key not in by_key:
            raise ContentsError(f"no paragraph of /usr/share/doc/{found.package}/copyright covers {key} "
                                f"(as {' or '.join(candidates)}), which {found.component.name} {verb}")
    return by_key


def quote(found, paragraphs, texts, named):
    """The expression of the paragraphs' licences and their text as the notices quote them."""
    expressions, quoted = [], []
    for paragraph in paragraphs:
        short = paragraph.license.synopsis if paragraph.license else ""
        if not short:
            raise ContentsError(f"the paragraph for {' '.join(paragraph.files)} in /usr/share/doc/{found.package}/copyright "
                                f"names no licence, and {found.component.name} takes from it")
        try:
            expressions.append(from_debian(short))
        except license_expression.ExpressionError as error:
            raise ContentsError(f"the licence {short!r} of the paragraph for {' '.join(paragraph.files)} in "
                                f"/usr/share/doc/{found.package}/copyright is no licence expression: {error}") from None
        for name in debian_names(short):
            named.setdefault(from_debian(name), name)
        if paragraph.license.text:
            texts.setdefault(short, paragraph.license.text)
        patterns = "\n".join(paragraph.files)
        quoted.append(f"Files: {patterns}\nCopyright: {lines_of(paragraph.copyright)}\n"
                      f"License: {short}\n{paragraph.license.text or texts.get(short, '')}".rstrip())
    return expressions, quoted


def licences_of(found, upstream):
    """The copyright paragraphs that cover the component, the SPDX expression of their licences, and
    the texts of those without an SPDX identifier. `upstream` maps each installed file to the paths it
    may have in the upstream tree; the last matching paragraph covers a path, as the format says, and
    corrections hold over Debian's paragraph where a file's own notice differs."""
    files, texts = copyright_paragraphs(found)
    by_file = covering_paragraphs(files, upstream, found, "compiles in")
    licences = {path: conjunction(from_debian(p.license.synopsis) for p in paragraphs)
                for path, paragraphs in by_file.items() if all(p.license and p.license.synopsis for p in paragraphs)}
    uncorrected, corrected, notes = apply_corrections(found, licences)
    chosen = []
    for path, paragraphs in by_file.items():
        if path in uncorrected or path not in licences:
            chosen += [p for p in paragraphs if p not in chosen]
    chosen.sort(key=files.index)
    named = {}
    expressions, quoted = quote(found, chosen, texts, named)
    found.licence = conjunction(expressions + corrected)
    licence_texts(found, found.licence, texts, named)
    found.text = "\n\n".join(quoted)
    found.notes = "\n\n".join(notes)
    found.common = sorted({*found.common, *common_licences(found.text)})


def common_licences(text):
    """The files of /usr/share/common-licenses a quoted text refers to."""
    return set(re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.-]+[A-Za-z0-9])", text))


def linked_licences(found, taken, folder):
    """The component's licence from the paragraphs covering the files its taken objects were made
    from, each paragraph quoted with those files; the paragraphs for its other files are listed as
    not linked. An object made from a file outside the component's upstream folder stops the release."""
    files, texts = copyright_paragraphs(found)
    for item in taken:
        outside = [source for source in item.sources if not source.startswith(folder)]
        if outside:
            raise ContentsError(f"{item.name}, which the link took, was made from {outside[0]}, outside {folder}, "
                                f"whose paragraphs give the licence of {found.component.name}")
    by_object = covering_paragraphs(files, {item.name: item.sources for item in taken}, found, "takes")
    made_from = {item.name: item.made_from for item in taken}
    chosen = sorted({files.index(p) for paragraphs in by_object.values() for p in paragraphs})
    named = {}
    expressions, quoted = quote(found, [files[index] for index in chosen], texts, named)
    for number, index in enumerate(chosen):
        sources = sorted({made_from[name] for name, paragraphs in by_object.items() if files[index] in paragraphs})
        quoted[number] += "\n\nOf the files this paragraph covers, the link took what was made from:\n" + \
            "\n".join(f"  {source}" for source in sources)
    found.licence = conjunction(expressions)
    licence_texts(found, found.licence, texts, named)
    found.text = "\n\n".join(quoted)
    found.objects = sorted(made_from.values())
    others = [p for index, p in enumerate(files) if index not in chosen and any(f.startswith(folder) for f in p.files)]
    found.not_linked = "\n".join(f"  {' '.join(p.files)} ({p.license.synopsis if p.license else 'no licence named'})"
                                 for p in others)
    found.common = sorted({*found.common, *common_licences(found.text)})


def listed_after(text, sentence):
    """The first words of the items of the list ("- item" lines) that follows a sentence of a prose
    copyright file, or None when the file does not say the sentence (its line breaks aside)."""
    blocks = re.split(r"\n[ \t]*\n", text)
    wanted = " ".join(sentence.split())
    for number, block in enumerate(blocks[:-1]):
        if " ".join(block.split()).endswith(wanted):
            return [line.strip()[1:].split()[0] for line in blocks[number + 1].splitlines()
                    if line.strip().startswith("- ") and len(line.strip()) > 2]
    return None


def whole_file_licence(found, given):
    """The text of a component's copyright file that is prose, while it still gives the component's
    library the licence it is taken under: the grant sentence, the library in the list after it, and
    the exception's text."""
    path = copyright_path(found.package)
    text = path.read_text(errors="replace")
    listed = listed_after(text, given.grant)
    if listed is None:
        said = "no longer says"
    elif given.library not in listed:
        said = f"no longer lists {given.library} after"
    elif " ".join(given.exception.split()) not in " ".join(text.split()):
        said = f"no longer quotes the text of the {given.exception} it names in"
    else:
        return text
    raise ContentsError(f"{path} {said} \"{given.grant[:70]}...\", on which the licence {given.expression} of "
                        f"{found.component.name} rests: read that file again")

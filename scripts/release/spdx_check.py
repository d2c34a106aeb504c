# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Whether an SPDX 2.3 JSON document is one that SPDX's own tools accept: it validates against the
official schema (spdx-schema-2-3.json beside this file), every licence expression in it parses as
SPDX's licence list and expression syntax say (Debian's python3-license-expression), and it keeps the
rules of SPDX 2.3 that a schema cannot express.

As a command: spdx_check.py DOCUMENT...: exit status 0 when every document is valid, 1 with one line
for each problem otherwise, 2 when a document cannot be read as JSON."""
import hashlib
import json
import pathlib
import re
import sys

import jsonschema
import license_expression

SCHEMA = json.loads((pathlib.Path(__file__).parent / "spdx-schema-2-3.json").read_text())
SPDX_ID = re.compile(r"SPDXRef-[A-Za-z0-9.-]+")
LICENSE_REF = re.compile(r"LicenseRef-[A-Za-z0-9.-]+")
NO_LICENCE = ("NOASSERTION", "NONE")
# The relationships through which a package takes another's code into its own.
TAKES_IN = ("STATIC_LINK", "CONTAINS")
DIGEST_LENGTHS = {"SHA1": 40, "SHA256": 64}


def licensing(document):
    """SPDX's licence list, with the document's own LicenseRef- identifiers added to it."""
    index = license_expression.get_license_index()
    refs = dict.fromkeys(info["licenseId"] for info in document.get("hasExtractedLicensingInfos", []))
    return license_expression.build_spdx_licensing(index + [{"spdx_license_key": ref} for ref in refs if LICENSE_REF.fullmatch(ref)])


def expression_problem(known, expression):
    """Why a licence expression is not one SPDX accepts, or None. Identifiers are taken only as the
    licence list spells them now: a deprecated one (GPL-3.0+) or another case is refused."""
    if expression in NO_LICENCE:
        return None
    try:
        parsed = known.parse(expression, validate=True, strict=True)
    except license_expression.ExpressionError as error:
        return str(error)
    if parsed is None:
        return "it is empty"
    if str(parsed) != expression:
        return f"the licence list writes it {str(parsed)!r}"
    return None


def terms(known, expression):
    """The parts an expression requires all of: its operands when it is a conjunction."""
    parsed = known.parse(expression)
    return set(parsed.args) if isinstance(parsed, known.AND) else {parsed}


def sha1_of(file):
    return next((c["checksumValue"] for c in file["checksums"] if c["algorithm"] == "SHA1"), None)


def verification_code(files):
    """SPDX's package verification code: the SHA1 of the files' SHA1s, sorted and concatenated."""
    return hashlib.sha1("".join(sorted(sha1_of(file) for file in files)).encode()).hexdigest()


def document_problems(document):
    found = []
    if document["spdxVersion"] != "SPDX-2.3":
        found.append(f"spdxVersion is {document['spdxVersion']}, not SPDX-2.3")
    if document["dataLicense"] != "CC0-1.0":
        found.append(f"dataLicense is {document['dataLicense']}, not CC0-1.0")
    if document["SPDXID"] != "SPDXRef-DOCUMENT":
        found.append(f"the document's SPDXID is {document['SPDXID']}, not SPDXRef-DOCUMENT")
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", document["creationInfo"]["created"]):
        found.append(f"created is {document['creationInfo']['created']}, not a UTC time as YYYY-MM-DDThh:mm:ssZ")
    if not re.fullmatch(r"[a-z][a-z0-9+.-]*://[^\s#]+", document.get("documentNamespace", "")):
        found.append(f"documentNamespace {document.get('documentNamespace')!r} is not an absolute URI without '#'")
    return found


def element_problems(document, elements):
    """Identifiers that are malformed or taken twice, and references to elements the document lacks."""
    found = [f"{ident!r} is not an SPDX identifier (SPDXRef- then letters, digits, '.' or '-')"
             for ident in elements if not SPDX_ID.fullmatch(ident)]
    found += [f"{ident} names more than one element" for ident in sorted({i for i in elements if elements.count(i) > 1})]
    for r in document.get("relationships", []):
        for end in (r["spdxElementId"], r["relatedSpdxElement"]):
            if end not in elements and not end.startswith("DocumentRef-") and end not in NO_LICENCE:
                found.append(f"the relationship {r['spdxElementId']} {r['relationshipType']} {r['relatedSpdxElement']} "
                             f"names {end}, which the document does not hold")
    described = set(document.get("documentDescribes", [])) | {
        r["relatedSpdxElement"] for r in document.get("relationships", [])
        if r["spdxElementId"] == document["SPDXID"] and r["relationshipType"] == "DESCRIBES"}
    if not described:
        found.append("the document describes nothing: no documentDescribes and no DESCRIBES relationship")
    found += [f"the document describes {ident}, which it does not hold" for ident in sorted(described - set(elements))]
    return found


def file_problems(files):
    found = []
    for ident, file in files.items():
        if sha1_of(file) is None:
            found.append(f"the file {ident} has no SHA1 checksum")
        for checksum in file["checksums"]:
            length = DIGEST_LENGTHS.get(checksum["algorithm"])
            if length and not re.fullmatch(f"[0-9a-f]{{{length}}}", checksum["checksumValue"]):
                found.append(f"the {checksum['algorithm']} checksum of {ident} is not {length} lower-case hex digits")
    return found


def package_file_problems(packages, files, relationships):
    """A package not analysed holds no files; an analysed one's verification code is its files'."""
    found = []
    for ident, package in packages.items():
        found += [f"the package {ident} hasFiles {f}, which the document does not hold"
                  for f in package.get("hasFiles", []) if f not in files]
        held = set(package.get("hasFiles", [])) & set(files)
        held |= {r["relatedSpdxElement"] for r in relationships
                 if r["spdxElementId"] == ident and r["relationshipType"] == "CONTAINS" and r["relatedSpdxElement"] in files}
        held |= {r["spdxElementId"] for r in relationships
                 if r["relatedSpdxElement"] == ident and r["relationshipType"] == "CONTAINED_BY" and r["spdxElementId"] in files}
        if package.get("filesAnalyzed", True) is False:
            if held:
                found.append(f"the package {ident} has filesAnalyzed false and yet contains the files {', '.join(sorted(held))}")
            found += [f"the package {ident} has filesAnalyzed false and yet a {field}"
                      for field in ("packageVerificationCode", "licenseInfoFromFiles") if field in package]
        elif "packageVerificationCode" in package:
            code = package["packageVerificationCode"]
            excluded = set(code.get("packageVerificationCodeExcludedFiles", []))
            counted = [files[f] for f in sorted(held) if files[f]["fileName"] not in excluded]
            if all(map(sha1_of, counted)) and code["packageVerificationCodeValue"] != verification_code(counted):
                found.append(f"the packageVerificationCode of {ident} is {code['packageVerificationCodeValue']}, "
                             f"but its files give {verification_code(counted)}")
    return found


def extracted_problems(infos):
    found = []
    for info in infos:
        if not LICENSE_REF.fullmatch(info["licenseId"]):
            found.append(f"the extracted licence {info['licenseId']!r} is not a LicenseRef- identifier")
        if not info.get("name", "").strip():
            found.append(f"the extracted licence {info['licenseId']} has no name")
        if not info["extractedText"].strip():
            found.append(f"the extracted licence {info['licenseId']} has no text")
    ids = [info["licenseId"] for info in infos]
    return found + [f"the extracted licence {ref} is defined more than once" for ref in sorted({r for r in ids if ids.count(r) > 1})]


def licence_problems(document, packages, files):
    """Expressions SPDX does not accept, and packages whose concluded licence leaves out the licence of
    what they take in from another, unless they say NOASSERTION and why."""
    known = licensing(document)
    expressions = [("the document", "dataLicense", document["dataLicense"])]
    for kind, items in (("package", packages), ("file", files)):
        for ident, item in items.items():
            expressions += [(f"the {kind} {ident}", field, item[field]) for field in ("licenseConcluded", "licenseDeclared")
                            if field in item]
            expressions += [(f"the {kind} {ident}", field, value) for field in ("licenseInfoFromFiles", "licenseInfoInFiles")
                            for value in item.get(field, [])]
    found, valid = [], set()
    for where, field, expression in expressions:
        why = expression_problem(known, expression)
        if why:
            found.append(f"{where}: {field} {expression!r} is not an SPDX licence expression: {why}")
        else:
            valid.add(expression)
    for r in document.get("relationships", []):
        whole, part = packages.get(r["spdxElementId"]), packages.get(r["relatedSpdxElement"])
        if r["relationshipType"] not in TAKES_IN or not whole or not part:
            continue
        outer, inner = whole.get("licenseConcluded", "NOASSERTION"), part.get("licenseConcluded", "NOASSERTION")
        if outer == "NOASSERTION":
            if not whole.get("licenseComments", "").strip():
                found.append(f"the package {whole['SPDXID']} concludes NOASSERTION without saying why in licenseComments")
        elif inner not in NO_LICENCE and outer != "NONE" and {outer, inner} <= valid:
            missing = terms(known, inner) - terms(known, outer)
            if missing:
                found.append(f"the package {whole['SPDXID']} concludes {outer}, but takes in {part['SPDXID']} "
                             f"({r['relationshipType']}), licensed {inner}: {', '.join(sorted(map(str, missing)))} missing")
    return found


def problems(document):
    """Each way the document falls short of SPDX 2.3, one line each; none for a valid document."""
    found = [f"schema: {'/'.join(map(str, error.absolute_path)) or 'document'}: {error.message}"
             for error in sorted(jsonschema.Draft7Validator(SCHEMA).iter_errors(document), key=lambda e: list(map(str, e.path)))]
    if found:
        return found  # the rules below read fields the schema vouches for
    packages = {p["SPDXID"]: p for p in document.get("packages", [])}
    files = {f["SPDXID"]: f for f in document.get("files", [])}
    elements = [document["SPDXID"], *(item["SPDXID"] for field in ("packages", "files", "snippets")
                                      for item in document.get(field, []))]
    return (document_problems(document) + element_problems(document, elements) + file_problems(files)
            + package_file_problems(packages, files, document.get("relationships", []))
            + extracted_problems(document.get("hasExtractedLicensingInfos", [])) + licence_problems(document, packages, files))


def main(paths):
    status = 0
    for path in paths:
        try:
            document = json.loads(pathlib.Path(path).read_text())
        except (OSError, ValueError) as error:
            print(f"{path}: cannot be read as JSON: {error}", file=sys.stderr)
            return 2
        for line in problems(document):
            print(f"{path}: {line}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

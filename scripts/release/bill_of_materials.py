# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The SPDX 2.3 bill of materials of one build of matchrec.exe: the program, each component it links
or compiles in with the licence the notices conclude for it, and the packages that built it."""
import hashlib
import json
import time
import uuid

from release.components import package_version
from release.expressions import conjunction, identifier
from release.program_licence import program_licence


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
        ident = f"SPDXRef-Package-{identifier(item.component.key)}"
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
        if item.objects:
            packages[-1]["licenseComments"] = (
                f"Concluded from the paragraphs of /usr/share/doc/{item.package}/copyright that cover the files "
                f"the {len(item.objects)} objects the link took were made from; THIRD-PARTY-NOTICES.txt quotes each "
                "with those files, and lists the paragraphs for the files the link did not take.")
        relationships.append({"spdxElementId": program, "relationshipType": item.component.relationship,
                              "relatedSpdxElement": ident})
        extracted.update(item.extracted)
    for package in tools:
        ident = f"SPDXRef-Tool-{identifier(package)}"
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

# SPDX-License-Identifier: MIT
"""What a built matchrec.exe contains, found from its own build: the linker's map names every object
and archive member the link took, the build's dependency log every header its objects were compiled
from. Each file outside the checkout is traced to the Debian package that ships it, and each package
to a component below, whose licence comes from that package's copyright file. From these, the
release's THIRD-PARTY-NOTICES.txt and its SPDX 2.3 bill of materials."""
import dataclasses
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import time
import uuid

from debian import copyright as debian_copyright, deb822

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
class Component:
    key: str
    name: str
    package: str   # regular expression for the Debian package that ships its files
    files: str     # regular expression for the files of that package that belong to it
    # ("whole", SPDX expression, the common licence files it names): the whole copyright file;
    # ("prefix", upstream folder, but not this one): every paragraph for a file in that folder;
    # ("paths", installed folder, upstream folders): the paragraph for each file, where its path below
    # the installed folder is found below one of the upstream ones.
    licence: tuple
    relationship: str


# Every component a link may take. A file of a package none of these names stops the release.
COMPONENTS = (
    Component("mingw-w64-winpthreads", "MinGW-w64 winpthreads (POSIX threads for Windows)",
              r"mingw-w64-(i686|x86-64)-dev", r".*/lib(win)?pthread\.a",
              ("prefix", "mingw-w64-libraries/winpthreads/", "mingw-w64-libraries/winpthreads/tests_pthread/"),
              "STATIC_LINK"),
    Component("mingw-w64-runtime", "MinGW-w64 runtime (start-up code, libmingw32, libmingwex, libmoldname, "
              "libmsvcrt and the import libraries of Windows' own DLLs)",
              r"mingw-w64-(i686|x86-64)-dev", r".*", ("prefix", "mingw-w64-crt/", None), "STATIC_LINK"),
    Component("mingw-w64-headers", "MinGW-w64 headers", r"mingw-w64-common", r"/usr/share/mingw-w64/include/.*",
              ("paths", "/usr/share/mingw-w64/include/", ("mingw-w64-headers/include/", "mingw-w64-headers/crt/")),
              "CONTAINS"),
    Component("libstdc++", "GNU C++ library (libstdc++) and its headers", r"g\+\+-mingw-w64-(i686|x86-64)-posix",
              r".*", ("whole", GCC_RUNTIME, ("GPL-3",)), "STATIC_LINK"),
    Component("libgcc", "GCC runtime library (libgcc, libgcc_eh, crtbegin/crtend) and GCC's headers",
              r"gcc-mingw-w64-(i686|x86-64)-posix", r".*", ("whole", GCC_RUNTIME, ("GPL-3",)), "STATIC_LINK"),
    Component("boost-headers", "Boost headers (the header-only libraries compiled in)", r"libboost1\.81-dev",
              r"/usr/include/boost/.*", ("paths", "/usr/include/", ("",)), "CONTAINS"),
)
# Boost.Filesystem is compiled here from the sources of the package that ships Boost's headers.
BOOST_FILESYSTEM = Component("boost-filesystem", "Boost.Filesystem (compiled from Debian's boost1.81 sources)",
                             r"libboost1\.81-dev", r"", ("paths", None, ("",)), "STATIC_LINK")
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


def field(paragraph, name):
    """A field of a copyright paragraph as the notices quote it: each line without its indentation,
    an empty first line kept. Empty when the paragraph has no such field."""
    value = deb822.Deb822(paragraph.dump()).get(name, "")
    return "\n".join(line.strip() for line in value.split("\n"))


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
    extracted: dict = dataclasses.field(default_factory=dict)  # LicenseRef- id -> (Debian's name for it, its text)
    common: list = dataclasses.field(default_factory=list)  # files of /usr/share/common-licenses it refers to


def copyright_path(package):
    path = pathlib.Path(f"/usr/share/doc/{package}/copyright")
    if not path.is_file():
        raise ContentsError(f"{path} is missing: the notices need the copyright file of {package}")
    return path


def copyright_paragraphs(package):
    """The Files paragraphs of a package's machine-readable copyright file, and its licence texts by
    their short names (a stand-alone License paragraph's, else the header's). A file not in that
    format has no paragraphs: it can only be quoted whole."""
    with open(copyright_path(package), errors="replace") as text:
        try:
            document = debian_copyright.Copyright(text, strict=False)
        except debian_copyright.NotMachineReadableError:
            return [], {}
    standalone = {}
    for paragraph in (document.header, *document.all_license_paragraphs()):
        licence = field(paragraph, "License")
        if licence:
            standalone[licence.split("\n", 1)[0]] = licence
    return list(document.all_files_paragraphs()), standalone


def licences_of(found, upstream_paths=None, prefix=None, excluded=None):
    """The copyright paragraphs that cover the component, the SPDX expression of their licences, and
    the texts of those without an SPDX identifier. By upstream path, the last matching paragraph
    covers a file, as the format says; by folder, every paragraph naming a file in it does, and so
    does the paragraph for all files unless one covers the whole folder. Where the archives do not
    say which source file each member came from, this names every licence that may apply."""
    files, standalone = copyright_paragraphs(found.package)
    chosen = []
    if upstream_paths is not None:
        # The format's own matching, paragraph by paragraph, takes minutes over Boost's thousands of
        # headers and paragraphs; most patterns name one file, so those are looked up instead.
        literal, wild = {}, []
        for index, paragraph in enumerate(files):
            for pattern in paragraph.files:
                if any(special in pattern for special in "*?\\"):
                    wild.append((debian_copyright.globs_to_re([pattern]), index))
                else:
                    literal.setdefault(pattern, []).append(index)
        for path in sorted(upstream_paths):
            matching = literal.get(path, []) + [index for rx, index in wild if rx.match(path)]
            if matching and files[max(matching)] not in chosen:
                chosen.append(files[max(matching)])
    else:
        inside = [p for p in files if any(pattern.startswith(prefix) and not (excluded and pattern.startswith(excluded))
                                          for pattern in p.files)]
        whole_folder = any(prefix + "*" in p.files for p in inside)
        chosen = inside + ([] if whole_folder else [p for p in files if "*" in p.files])
    chosen.sort(key=files.index)
    expressions, texts = [], []
    for paragraph in chosen:
        short, _, own_text = field(paragraph, "License").partition("\n")
        expression = licence_expression(short)
        if expression not in expressions:
            expressions.append(expression)
        full = own_text or standalone.get(short, "").partition("\n")[2]
        for part in re.split(r"\s+(?:and|or)\s+", short):
            ref = licence_expression(part)
            if ref.startswith("LicenseRef-"):
                found.extracted[ref] = (part, (own_text if part == short else "") or standalone.get(part, "").partition("\n")[2]
                                        or f"{part}: see the copyright file of Debian's {found.package}")
        texts.append(f"Files: {field(paragraph, 'Files')}\nCopyright: {field(paragraph, 'Copyright')}\n"
                     f"License: {short}\n{full}".rstrip().replace("\n.\n", "\n\n"))
    found.licence = " AND ".join(f"({e})" if " OR " in e else e for e in expressions)
    found.text = "\n\n".join(texts)
    found.common = sorted(set(re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.-]+[A-Za-z0-9])", found.text)))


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
        kind = item.component.licence
        if kind[0] == "whole":
            item.licence, item.text = kind[1], copyright_path(item.package).read_text(errors="replace").rstrip()
            item.common = list(kind[2])
        elif kind[0] == "prefix":
            licences_of(item, prefix=kind[1], excluded=kind[2])
        else:
            if kind[1] is None:
                paths = item.files
            else:
                paths = {head + path[len(kind[1]):] for path in item.files for head in kind[2]}
            licences_of(item, upstream_paths=paths)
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


def notices(version, arch, components, licence_text):
    """THIRD-PARTY-NOTICES.txt: the program's own licence, each component with its package, version
    and licence, then the copyright texts, each quoted once, and the full texts of the licences they
    leave in Debian's /usr/share/common-licenses, which a Windows user does not have."""
    lines = [f"matchrec {version}, the {BUILDS[arch]['bits']}-bit build for Windows", "",
             "matchrec is released under the MIT licence (the file LICENSE):", "", licence_text.rstrip(), "",
             "matchrec.exe also holds code of the components below, found from the link that made it: the",
             "linker's map of the objects and archive members it took, and the headers those were compiled",
             "from. Each comes from the Debian package named, at the version named; its licence is what that",
             "package's copyright file says, quoted after the list.", ""]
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
        "licenseComments": "matchrec's own code is MIT. The executable also holds the code of the packages it "
                           "STATIC_LINKs or CONTAINS, found from its link; it is concluded under their licences too.",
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

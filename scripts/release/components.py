# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Which Debian package ships each file the link took, and so which component of the notices it
belongs to; the packages of the programs that built the executable."""
import dataclasses
import os
import re
import shutil
import subprocess

from release import ContentsError

GCC_RUNTIME = "GPL-3.0-or-later WITH GCC-exception-3.1"
# The sentence of the GCC packages' copyright file that gives the runtime libraries it lists their
# licence; each component below built from GCC is one of the libraries listed after it.
GCC_RUNTIME_GRANT = ("The following runtime libraries are licensed under the terms of the GNU General Public License "
                     "(v3 or later) with version 3.1 of the GCC Runtime Library Exception (included in this file):")
GCC_RUNTIME_EXCEPTION = "GCC RUNTIME LIBRARY EXCEPTION Version 3.1"


@dataclasses.dataclass(frozen=True)
class WholeCopyrightFile:
    """Its package's copyright file is prose, not machine-readable: it gives the component's library
    a licence in one sentence followed by a list of the libraries it covers. The notices quote the file
    whole and take `expression` only while the file still says `grant`, lists `library` after it, and
    holds the text of `exception`; the corrections still hold over it."""
    expression: str  # that licence, as an SPDX expression
    grant: str       # the sentence that gives it
    library: str     # the name the list after that sentence gives the component's library
    exception: str   # the heading of the exception's text, which the file must quote
    common: tuple    # the files of /usr/share/common-licenses the copyright file refers to


@dataclasses.dataclass(frozen=True)
class LinkedSources:
    """Each object the link took records the upstream file it was made from (in its debugging
    information, or for an import stub, its import library's name); the paragraph of the copyright
    file for that file covers it, and the paragraphs for files the link did not take do not count."""
    folder: str  # the upstream folder every such file lies in, as the paragraphs' Files patterns begin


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
    licence: WholeCopyrightFile | LinkedSources | UpstreamPaths  # how its copyright file gives its licence
    relationship: str


# Every component a link may take. A file of a package none of these names stops the release.
COMPONENTS = (
    Component("mingw-w64-winpthreads", "MinGW-w64 winpthreads (POSIX threads for Windows)",
              r"mingw-w64-(i686|x86-64)-dev", r".*/lib(win)?pthread\.a",
              LinkedSources("mingw-w64-libraries/winpthreads/"), "STATIC_LINK"),
    Component("mingw-w64-runtime", "MinGW-w64 runtime (start-up code, libmingw32, libmingwex, libmoldname, "
              "libmsvcrt and the import libraries of Windows' own DLLs)",
              r"mingw-w64-(i686|x86-64)-dev", r".*", LinkedSources("mingw-w64-crt/"), "STATIC_LINK"),
    Component("mingw-w64-headers", "MinGW-w64 headers", r"mingw-w64-common", r"/usr/share/mingw-w64/include/.*",
              UpstreamPaths("/usr/share/mingw-w64/include/", ("mingw-w64-headers/include/", "mingw-w64-headers/crt/")),
              "CONTAINS"),
    Component("libstdc++", "GNU C++ library (libstdc++) and its headers", r"g\+\+-mingw-w64-(i686|x86-64)-posix",
              r".*", WholeCopyrightFile(GCC_RUNTIME, GCC_RUNTIME_GRANT, "libstdc++-v3", GCC_RUNTIME_EXCEPTION, ("GPL-3",)),
              "STATIC_LINK"),
    Component("libgcc", "GCC runtime library (libgcc, libgcc_eh, crtbegin/crtend) and GCC's headers",
              r"gcc-mingw-w64-(i686|x86-64)-posix", r".*",
              WholeCopyrightFile(GCC_RUNTIME, GCC_RUNTIME_GRANT, "libgcc", GCC_RUNTIME_EXCEPTION, ("GPL-3",)), "STATIC_LINK"),
    Component("boost-headers", "Boost headers (the header-only libraries compiled in)", r"libboost1\.81-dev",
              r"/usr/include/boost/.*", UpstreamPaths("/usr/include/"), "CONTAINS"),
)
# Boost.Filesystem is compiled here from the sources of the package that ships Boost's headers.
BOOST_FILESYSTEM = Component("boost-filesystem", "Boost.Filesystem (compiled from Debian's boost1.81 sources)",
                             r"libboost1\.81-dev", r"", UpstreamPaths(), "STATIC_LINK")
# The checkout's own archives and objects: the program itself.
OWN = re.compile(r"(CMakeFiles/matchrec\.dir/.*|libmatchrec_[a-z0-9_]+\.a)")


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
    objects: list = dataclasses.field(default_factory=list)  # what the link took of it, for LinkedSources
    not_linked: str = ""  # the paragraphs for its other files, which the link did not take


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

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The third-party components of a built matchrec.exe, found from its own build: each file the link
took, or a linked object was compiled from, outside the checkout is traced to the Debian package
that ships it, each package to a component, and each component's licence to that package's
copyright file, narrowed to what the link took where the file says which paragraph covers what."""
import os
import pathlib
import re

from release import ContentsError
from release.components import (BOOST_FILESYSTEM, COMPONENTS, OWN, Found, LinkedSources, WholeCopyrightFile,
                                owning_packages, package_version)
from release.copyright_files import licence_texts, licences_of, linked_licences, whole_file_licence
from release.corrections import apply_corrections
from release.expressions import conjunction
from release.link import compiled_sources, linked_inputs, taken_objects
from windows_builds import BUILDS


def outside_files(build, checkout, inputs, sources):
    """The files the link took, or compiled the checkout's objects from, outside the checkout; and
    Boost.Filesystem's, which the checkout compiles from the sources set-up unpacks."""
    checkout, build_resolved = checkout.resolve(), build.resolve()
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
    return outside, boost_sources


def contents(build, checkout, arch):
    """The third-party components of build/matchrec.exe, in a fixed order, found from its link."""
    map_path = build / "matchrec.map"
    if not map_path.is_file():
        raise ContentsError(f"{map_path} is missing: build the matchrec target again")
    inputs, members = linked_inputs(map_path.read_text(errors="replace"))
    outside, boost_sources = outside_files(build, checkout, inputs, compiled_sources(build, members, inputs))
    taken_members = {}
    for name, names in members.items():
        if name.startswith("/"):
            taken_members.setdefault(os.path.normpath(name), set()).update(names)
    owners = owning_packages(outside)
    found, linked = {}, {}
    for path in sorted(outside):
        if path not in owners:
            raise ContentsError(f"the link of {build}/matchrec.exe takes {path}, which no installed Debian package ships")
        package, recorded = owners[path]
        component = next((c for c in COMPONENTS if re.fullmatch(c.package, package) and re.fullmatch(c.files, recorded)),
                         None)
        if component is None:
            raise ContentsError(f"the link of {build}/matchrec.exe takes {recorded} from Debian's {package}, "
                                "which the notices do not name: add it to COMPONENTS in scripts/release/components.py")
        if component.key not in found:
            found[component.key] = Found(component, package, *package_version(package), files=set())
        found[component.key].files.add(recorded)
        if isinstance(component.licence, LinkedSources):
            linked.setdefault(component.key, []).extend(
                taken_objects(build, path, taken_members.get(path), f"{BUILDS[arch]['mingw']}-objdump"))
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
            # The copyright file is read here for the licence it gives; the corrections then hold each
            # file's own notice against that licence.
            item.text = whole_file_licence(item, given).rstrip()
            uncorrected, corrected, notes = apply_corrections(item, {path: given.expression for path in item.files})
            item.licence = conjunction(([given.expression] if uncorrected else []) + corrected)
            item.notes = "\n\n".join(notes)
            item.common = sorted({*item.common, *given.common})
            licence_texts(item, item.licence, {}, {})
        elif isinstance(given, LinkedSources):
            linked_licences(item, linked[item.component.key], given.folder)
        else:
            licences_of(item, {path: given.candidates(path) for path in item.files})
    return ordered

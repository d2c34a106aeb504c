# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""What the link that made matchrec.exe took: the linker's map names every object it loaded and
every archive member it pulled in, the build's dependency log the headers the checkout's objects were
compiled from, and each object of the C runtime records what it was made from."""
import dataclasses
import os
import pathlib
import re
import subprocess

from release import ContentsError


def linked_inputs(map_text):
    """Each input file the link took something from, as the map names it: the archives of the
    members it pulled in, and the objects it loaded whole; and the members it took of each archive."""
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


@dataclasses.dataclass(frozen=True)
class Taken:
    """An object the link took, and the upstream files it may have been made from."""
    name: str          # the object, or archive(member), as the map names it
    sources: tuple     # its upstream paths: one for a compiled object, the candidates for an import stub
    made_from: str     # how the notices say what it was made from


def objdump_sections(objdump, path):
    """Each object of an archive (or the object itself) with objdump's account of its symbols and of
    the compile units of its debugging information."""
    done = subprocess.run([objdump, "--syms", "--dwarf=info", "--dwarf-depth=1", path], capture_output=True, text=True)
    if done.returncode != 0:
        raise ContentsError(f"{objdump} cannot read {path}: {done.stderr.strip().splitlines()[0] if done.stderr.strip() else done.returncode}")
    parts = re.split(r"^(\S[^\n]*?):\s+file format \S+$", done.stdout, flags=re.MULTILINE)
    return {pathlib.Path(parts[i]).name: parts[i + 1] for i in range(1, len(parts), 2)}


def recorded_source(dump):
    """What an object says it was made from: the source file its compile unit names (relative to the
    upstream tree, as Debian builds it from there), or for an import stub made by dlltool, the import
    library it belongs to (its head's symbol names it: _head_lib32_libkernel32_a is lib32/libkernel32.a)."""
    units = re.findall(r"^\s+<\w+>\s+DW_AT_name\s+:(?: \([^)]*\):)? (.+)$", dump, re.MULTILINE)
    if units:
        return "source", tuple(dict.fromkeys(os.path.normpath(unit.strip()) for unit in units))
    library = re.search(r" _{1,2}(?:head_(\w+)|(\w+)_iname)$", dump, re.MULTILINE)
    if library:
        found = re.fullmatch(r"([a-z0-9]+)_lib(\w+)_a", library.group(1) or library.group(2))
        if found:
            return "import", found.groups()
    return None, None


def import_definitions(folder, name):
    """The module-definition files dlltool may have made an import library from: the target's own
    folder's or the one both targets share, as written or still to be preprocessed. MinGW-w64 names
    the import half of a library that also holds objects lib<name>_def.a."""
    stem = name[:-len("_def")] if name.endswith("_def") else name
    return tuple(f"mingw-w64-crt/{where}/{stem}{suffix}" for where in (folder, "lib-common") for suffix in (".def", ".def.in"))


def taken_objects(build, path, members, objdump):
    """The objects the link took of one installed archive (its members the map names) or one object
    loaded whole, each with what it records being made from. An object that records nothing stops
    the release: nothing is guessed."""
    sections = objdump_sections(objdump, path)
    names = sorted(members) if members else [pathlib.Path(path).name]
    found = []
    for name in names:
        shown = f"{path}({name})" if members else path
        kind, value = recorded_source(sections.get(name, ""))
        if kind == "source":
            found.append(Taken(shown, value, " and ".join(value)))
        elif kind == "import":
            folder, library = value
            found.append(Taken(shown, import_definitions(folder, library), f"the import stubs of {folder}/lib{library}.a"))
        else:
            raise ContentsError(f"the link of {build}/matchrec.exe takes {shown}, which records neither the source file "
                                "it was compiled from nor the import library it belongs to, so no copyright paragraph "
                                "can be matched to it")
    return found

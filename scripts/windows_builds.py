# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The two Windows builds the project ships, by the name their presets, folders and zips carry:
each one's word size, the MinGW-w64 target that compiles it, the Wine architecture, loader and
server that run it and the object format its executable has. The release, its notices, the Wine
harness and the virtual machine read this table; shell scripts ask it for values:
  windows_builds.py BUILD FIELD...  prints that build's fields, one a line"""
import sys

BUILDS = {
    "x86": {"bits": 32, "mingw": "i686-w64-mingw32", "wine_arch": "win32", "pe_format": "pei-i386",
            "wine_loader": "/usr/lib/wine/wine", "wineserver": "/usr/lib/wine/wineserver32"},
    "x64": {"bits": 64, "mingw": "x86_64-w64-mingw32", "wine_arch": "win64", "pe_format": "pei-x86-64",
            "wine_loader": "/usr/lib/wine/wine64", "wineserver": "/usr/lib/wine/wineserver64"},
}

if __name__ == "__main__":
    build, fields = BUILDS.get(sys.argv[1] if len(sys.argv) > 1 else ""), sys.argv[2:]
    if not build or not fields or not set(fields) <= set(build):
        sys.exit(f"windows_builds: usage: windows_builds.py {'|'.join(BUILDS)} {'|'.join(BUILDS['x86'])}...")
    print("\n".join(str(build[field]) for field in fields))

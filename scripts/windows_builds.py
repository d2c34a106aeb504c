# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The two Windows builds the project ships, by the name their presets, folders and zips carry:
each one's word size, the MinGW-w64 target that compiles it, the Wine architecture that runs it
and the object format its executable has. The release, its notices and the Wine harness read
this table."""
BUILDS = {
    "x86": {"bits": 32, "mingw": "i686-w64-mingw32", "wine_arch": "win32", "pe_format": "pei-i386"},
    "x64": {"bits": 64, "mingw": "x86_64-w64-mingw32", "wine_arch": "win64", "pe_format": "pei-x86-64"},
}

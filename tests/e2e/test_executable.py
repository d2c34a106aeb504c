# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The shipped programs' shape: a statically linked GUI executable that asks for no rights, 32-bit
for the build that runs on every Windows and 64-bit for the other."""
import subprocess

from wine_host import flavour


def test_it_is_a_gui_program_of_its_architecture_importing_only_system_libraries():
    wine = flavour()
    headers = subprocess.run([wine["objdump"], "-f", "-p", wine["build"] / "matchrec.exe"], capture_output=True, text=True,
                             check=True).stdout
    assert f"file format {wine['format']}" in headers
    assert "Subsystem\t\t00000002\t(Windows GUI)" in headers
    imported = {line.split(":")[1].strip().lower() for line in headers.splitlines() if "DLL Name:" in line}
    assert imported <= {"kernel32.dll", "ntdll.dll", "msvcrt.dll", "user32.dll", "shell32.dll"}


def test_it_carries_its_manifest_and_version():
    image = (flavour()["build"] / "matchrec.exe").read_bytes()
    assert b'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' in image
    for text in ("ProductName", "matchrec", "FileDescription", "ProductVersion", "1.0.0"):
        assert text.encode("utf-16-le") in image, text

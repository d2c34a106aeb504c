"""The shipped program's shape: a statically linked 32-bit GUI executable that asks for no rights."""
import subprocess

from wine_host import ROOT

EXE = ROOT / "build/windows-x86/matchrec.exe"


def test_it_is_a_32bit_gui_program_importing_only_system_libraries():
    headers = subprocess.run(["i686-w64-mingw32-objdump", "-f", "-p", EXE], capture_output=True, text=True,
                             check=True).stdout
    assert "file format pei-i386" in headers
    assert "Subsystem\t\t00000002\t(Windows GUI)" in headers
    imported = {line.split(":")[1].strip().lower() for line in headers.splitlines() if "DLL Name:" in line}
    assert imported <= {"kernel32.dll", "ntdll.dll", "msvcrt.dll", "user32.dll", "shell32.dll"}


def test_it_carries_its_manifest_and_version():
    image = EXE.read_bytes()
    assert b'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' in image
    for text in ("ProductName", "matchrec", "FileDescription", "ProductVersion", "1.0.0"):
        assert text.encode("utf-16-le") in image, text

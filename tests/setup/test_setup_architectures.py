# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Which package architectures and Wine packages set-up asks for, by whether the kernel runs 32-bit
code. dpkg, dpkg-query and apt-get are stand-ins that record their calls, and every package is
missing, so set-up asks for all it would install."""
import pytest

from conftest import run

RECORDER = '#!/bin/sh\necho "$(basename "$0") $*" >>"$CALLS"\n'
STANDINS = {
    "dpkg": RECORDER + '[ "$1" != --print-foreign-architectures ] || printf "%s" "$FOREIGN"\n',
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "apt-get": RECORDER,
    "sudo": '#!/bin/sh\nexec "$@"\n',
}

# runs_32bit: what the kernel answers; foreign: the machine's foreign architectures before set-up.
ROWS = {
    "a kernel that runs 32-bit code, i386 not yet added": dict(
        runs_32bit=True, foreign="", adds_i386=True, wine32=True),
    "a kernel that runs 32-bit code, i386 already there": dict(
        runs_32bit=True, foreign="i386\n", adds_i386=False, wine32=True),
    "a kernel that runs no 32-bit code": dict(
        runs_32bit=False, foreign="", adds_i386=False, wine32=False),
}


@pytest.mark.parametrize("row", ROWS.values(), ids=ROWS.keys())
def test_i386_only_where_the_kernel_runs_it(row, checkout, tmp_path):
    folder = checkout("scripts/setup.sh", "scripts/windows_builds.py")
    (folder / "scripts/runs-32bit.sh").write_text(f"#!/bin/sh\necho {'yes' if row['runs_32bit'] else 'no'}\n")
    (folder / "scripts/runs-32bit.sh").chmod(0o755)
    (folder / ".cache/boost/libs/filesystem/src").mkdir(parents=True)
    bin = tmp_path / "bin"
    bin.mkdir()
    for name, text in STANDINS.items():
        (bin / name).write_text(text)
        (bin / name).chmod(0o755)
    calls = tmp_path / "calls"
    done = run([folder / "scripts/setup.sh"], env={
        "PATH": f"{bin}:/usr/bin:/bin", "CALLS": str(calls), "FOREIGN": row["foreign"]})

    recorded = calls.read_text().splitlines()
    install = next(line for line in recorded if line.startswith("apt-get") and " install " in line).split()
    assert ("dpkg --add-architecture i386" in recorded) == row["adds_i386"], done.stdout + done.stderr
    said = [line for line in done.stdout.splitlines() if "architecture" in line]
    assert said == (["setup: adding the i386 architecture to this machine's packages, for 32-bit Wine"]
                    if row["adds_i386"] else [])
    assert ("wine32:i386" in install) == row["wine32"]
    assert "wine64" in install and "qemu-system-x86" in install

# SPDX-License-Identifier: MIT
"""Where `scripts/dist.py` writes and what it removes: only an earlier release's files, only in
build/dist or in a folder that is missing, empty or holds nothing but an earlier release."""
import pytest

from conftest import run

RELEASE = ["SHA256SUMS", "matchrec-2.0.0-windows-x64.zip", "matchrec-2.0.0-windows-x86.zip"]
OLD = "matchrec-1.0.0-windows-x86.zip"

# folder: where dist is pointed (None: build/dist); before: what that folder holds; builds: whether
# both Windows builds exist; after: what it holds then, None for "exactly as before".
ROWS = {
    "build/dist with an earlier release and someone's notes": dict(
        folder=None, before=[OLD, "SHA256SUMS", "notes.txt"], builds=True, after=sorted(RELEASE + ["notes.txt"])),
    "another folder holding someone's file": dict(
        folder="elsewhere", before=["photo.jpg"], builds=True, after=None, error="photo.jpg, which dist did not write"),
    "another folder that is missing": dict(folder="elsewhere", before=None, builds=True, after=RELEASE),
    "another folder that is empty": dict(folder="elsewhere", before=[], builds=True, after=RELEASE),
    "another folder holding an earlier release": dict(folder="elsewhere", before=[OLD], builds=True, after=RELEASE),
    "build/dist when the builds are missing": dict(folder=None, before=[OLD, "notes.txt"], builds=False, after=None),
}


@pytest.mark.parametrize("row", ROWS.values(), ids=ROWS.keys())
def test_dist_writes_and_removes_only_its_own(row, checkout, tmp_path):
    root = checkout("scripts/dist.py", "packaging/README.txt")
    if row["builds"]:
        for arch in ("x86", "x64"):
            (root / f"build/windows-{arch}").mkdir(parents=True)
            (root / f"build/windows-{arch}/CMakeCache.txt").write_text("CMAKE_PROJECT_VERSION:STATIC=2.0.0\n")
            (root / f"build/windows-{arch}/matchrec.exe").write_bytes(b"MZ" + arch.encode())
    folder = tmp_path / row["folder"] if row["folder"] else root / "build/dist"
    if row["before"] is not None:
        folder.mkdir(parents=True, exist_ok=True)
        for name in row["before"]:
            (folder / name).write_text(f"{name} as it was")
    arguments = [str(folder)] if row["folder"] else []

    done = run(["/usr/bin/python3", root / "scripts/dist.py", *arguments], env={"SOURCE_DATE_EPOCH": "1700000000"})

    held = sorted(path.name for path in folder.iterdir()) if folder.exists() else None
    if row["after"] is None:
        assert done.returncode != 0
        assert held == sorted(row["before"])
        assert all((folder / name).read_text() == f"{name} as it was" for name in held)
        assert row.get("error", "") in done.stderr
    else:
        assert done.returncode == 0, done.stderr
        assert held == row["after"]
        assert all((folder / name).read_text() == f"{name} as it was" for name in held if name not in RELEASE)

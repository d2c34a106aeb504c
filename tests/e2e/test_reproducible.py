# SPDX-License-Identifier: MIT
"""The release is reproducible: `make dist` run again from a copy of the sources in another folder,
under another time zone and umask, gives the same zips and SHA256SUMS byte for byte."""
import hashlib
import os
import shutil
import subprocess
import sys
import zipfile

import pytest

from wine_host import ROOT

# The readme line that tells the people installing a zip which Windows it is for.
BUILDS = {"x86": "This is the 32-bit build", "x64": "This is the 64-bit build"}
# Two settings nothing in the release may depend on; POSIX time zones need no zone database.
HERE = {"TZ": "UTC0", "umask": 0o022}
THERE = {"TZ": "XYZ-14", "umask": 0o077}


def copy_sources(destination):
    """The sources as a checkout holds them, with the Boost sources setup unpacks."""
    def outside_the_sources(folder, names):
        return {"build", ".git", ".cache"} & set(names) if folder == str(ROOT) else set()

    shutil.copytree(ROOT, destination, ignore=outside_the_sources)
    shutil.copytree(ROOT / ".cache/boost/libs", destination / ".cache/boost/libs")


def run(command, cwd, setting):
    """Runs at the lowest priority, as the timing scenarios run beside it; a copy has no git history,
    so both sides take the last commit's time from here. This make's own variables stay out."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
        ["git", "log", "-1", "--format=%ct"], cwd=ROOT, capture_output=True, text=True, check=True).stdout.strip()
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    env.update(TZ=setting["TZ"], SOURCE_DATE_EPOCH=epoch)
    done = subprocess.run(["nice", "-n", "19", *command], cwd=cwd, env=env, umask=setting["umask"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.fixture(scope="module")
def releases(tmp_path_factory):
    """The release made from this checkout's builds, and the one `make dist` makes in a copy elsewhere."""
    base = tmp_path_factory.mktemp("release")
    here = base / "here"
    run([sys.executable, "scripts/dist.py", str(here)], ROOT, HERE)
    copy = base / "another-checkout"
    copy_sources(copy)
    run(["make", "-s", "dist"], copy, THERE)
    return here, copy / "build/dist"


def test_a_release_made_elsewhere_is_the_same_byte_for_byte(releases):
    here, there = releases
    names = sorted(path.name for path in here.iterdir())
    assert names == sorted(path.name for path in there.iterdir())
    assert len([name for name in names if name.endswith(".zip")]) == len(BUILDS)
    differing = [name for name in names if (here / name).read_bytes() != (there / name).read_bytes()]
    assert not differing, f"{differing} differ between {here} and {there}"


@pytest.mark.parametrize("arch", BUILDS)
def test_each_zip_holds_its_own_build_and_says_which_windows_it_is_for(releases, arch):
    here, _ = releases
    [archive] = here.glob(f"matchrec-*-windows-{arch}.zip")
    with zipfile.ZipFile(archive) as zip:
        assert zip.namelist() == ["matchrec.exe", "README.txt"]
        assert zip.read("matchrec.exe") == (ROOT / f"build/windows-{arch}/matchrec.exe").read_bytes()
        readme = zip.read("README.txt").decode()
    assert BUILDS[arch] in readme and "@" not in readme
    digest = hashlib.sha256(archive.read_bytes()).hexdigest()
    assert f"{digest}  {archive.name}" in (here / "SHA256SUMS").read_text().splitlines()

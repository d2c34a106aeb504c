# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Set-up's scripts tried on machines made in temporary folders: each test runs a copy of the scripts
it needs in a checkout of its own, so whatever they write stays in that folder."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The tests import set-up's and the release's own modules (windows_builds, release, ...).
sys.path.insert(0, str(ROOT / "scripts"))
CODENAME = next(line.split("=", 1)[1].strip().strip('"') for line in pathlib.Path("/etc/os-release").read_text().splitlines()
                if line.startswith("VERSION_CODENAME="))


@pytest.fixture
def checkout(tmp_path):
    """Copies the named files of this checkout into a new one and returns its folder."""
    def make(*names):
        folder = tmp_path / "checkout"
        for name in names:
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, folder / name)
        return folder
    return make


def run(command, cwd=None, env=None):
    return subprocess.run(command, cwd=cwd, env={**os.environ, **(env or {})}, capture_output=True, text=True)

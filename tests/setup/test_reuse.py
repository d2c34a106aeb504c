# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The repository is REUSE-compliant: `reuse lint` (Debian's reuse, which set-up installs) finds the
copyright and licence of every file, from its own first lines, a `.license` file beside it or
.reuse/dep5, and each licence's text in LICENSES/. A file without its licence line fails it: shown
once, on a copy of the repository's files."""
import re
import shutil
import subprocess

from conftest import ROOT, run


def lint(folder):
    return run(["reuse", "lint"], cwd=folder)


def test_reuse_lint_passes():
    done = lint(ROOT)
    assert done.returncode == 0, done.stdout + done.stderr


def test_a_file_without_its_licence_line_fails_reuse_lint(tmp_path):
    tracked = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True, check=True).stdout.decode()
    for name in filter(None, tracked.split("\0")):
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(ROOT / name, tmp_path / name)
    assert lint(tmp_path).returncode == 0, "the copy passes as the repository does"
    script = tmp_path / "scripts/dist.py"
    script.write_text("".join(line for line in script.read_text().splitlines(keepends=True)
                              if "SPDX-License-Identifier" not in line))

    done = lint(tmp_path)

    assert done.returncode != 0
    missing = done.stdout.split("have no licensing information:", 1)[-1].split("\n\n", 1)[0]
    assert re.findall(r"^\* (?:.*/)?(scripts/dist\.py)$", missing, re.MULTILINE) == ["scripts/dist.py"], done.stdout

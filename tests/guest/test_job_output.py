# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""What reaches this machine of a job in the real guest (scripts/guest.sh, built first if need be):
every line of its output in order, its status, and when the guest's kernel dies midway, the
output up to that point with the console's end. Run by hand, as root, in a few minutes:
    python3 -m pytest tests/guest"""
import os
import re
import shutil
import subprocess
import uuid

import pytest

from jobs import ROOT, kept_jobs

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="the guest is built and booted as root")


def line(number):
    return f"line {number:05} {'out' if number % 2 else 'err'} " + "x" * 60


# The job's arguments, and what reaches this machine: the status, the numbered lines shown, and
# whether the machine stopped before the job ended.
JOBS = {
    "three minutes of Wine and X, 3000 lines": dict(args=["3000", "180", "0", "--wine"], status=0, shown=3000),
    "exits with 3": dict(args=["300", "0", "3"], status=3, shown=300),
    "its kernel crashes midway": dict(args=["2000", "60", "0", "--crash-at", "1000"], status=1, shown=1000, stopped=True),
}


@pytest.mark.parametrize("row", JOBS.values(), ids=JOBS.keys())
def test_a_jobs_output_reaches_this_machine_whole_and_in_order(row):
    # The job's folder is told from others' by a word of its own on its command line.
    token = f"--token={uuid.uuid4()}"
    done = subprocess.run([ROOT / "scripts/guest.sh", "run", "--", "python3", "tests/guest/job_output.py", *row["args"], token],
                          capture_output=True, text=True, timeout=1800)
    kept = kept_jobs(token)
    shown = [text.rstrip("\r") for text in done.stdout.splitlines() if text.startswith("line ")]
    assert (done.returncode, shown) == (row["status"], [line(n) for n in range(1, row["shown"] + 1)]), done.stderr
    if row["status"] == 0:
        assert (done.stderr, kept) == ("", [])
        return
    [folder] = kept
    try:
        check_kept(row, done, folder, shown)
    finally:
        shutil.rmtree(folder)


def check_kept(row, done, folder, shown):
    if not row.get("stopped"):
        assert done.stderr.splitlines() == [
            f"guest: the job ended with status 3; its output is kept in {folder.relative_to(ROOT)}/output"]
        assert (folder / "output").read_text().splitlines() == shown
    else:
        said = done.stderr.splitlines()
        assert said[0].startswith("guest: the machine stopped before its job ended")
        assert said[2:22] == shown[-20:]
        assert re.search(r"sysrq: Trigger a crash|Kernel panic", done.stderr)
        assert (folder / "output").read_text().splitlines() == shown

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The guest's init, in a real boot: it hands the host the job's output and status and ends what the
job left running. make test runs it where the 32-bit program is tested in the guest (the guest is
booted then anyway), before the suite; elsewhere it runs by hand, as root:
    python3 -m pytest tests/guest/test_init.py"""
import os
import shutil
import subprocess
import uuid

import pytest

from jobs import ROOT, kept_jobs

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="the guest is built and booted as root")


def test_init_hands_back_the_output_and_status_and_ends_what_the_job_left_running():
    # The job's folder is told from others' by a word of its own in its command.
    token = str(uuid.uuid4())
    job = (f": {token}; echo to-out; echo to-err >&2; "
           # A process of its own session that ignores the hangup and the usual end: only init's kill
           # ends it. The job ends once it runs as sleep.
           "trap '' HUP TERM; setsid sleep 600 </dev/null >/dev/null 2>&1 & "
           'while [ "$(cat /proc/$!/comm)" != sleep ]; do sleep 0.05; done; '
           "echo last; exit 7")
    done = subprocess.run([ROOT / "scripts/guest.sh", "run", "--", "bash", "-c", job], capture_output=True, text=True,
                          timeout=1800)
    # The status first: a run that failed otherwise (a build, a boot) has said why on standard error.
    assert done.returncode == 7, done.stdout + done.stderr
    [folder] = kept_jobs(token)
    try:
        # The job's lines are what guest.sh shows after its last boot's own line (a build before it
        # boots Wine's prefix, whose output shows too); guest.sh's own lines aside.
        out = done.stdout.splitlines()
        booted = max(i for i, line in enumerate(out) if line.startswith("guest: booting"))
        assert [line for line in out[booted:] if not line.startswith("guest: ")] == ["to-out", "to-err", "last"]
        # qemu and mmdebstrap may warn on standard error too.
        said = f"guest: the job ended with status 7; its output is kept in {folder.relative_to(ROOT)}/output"
        assert said in done.stderr.splitlines(), done.stderr
        console = (folder / "console.log").read_text().replace("\r", "").splitlines()
        assert [line for line in console if line.startswith("guest:")] == [
            "guest: the job ended with status 7; ended what it left running: sleep"]
        assert (folder / "status").read_text() == "7\n"
    finally:
        shutil.rmtree(folder)

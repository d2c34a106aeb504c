# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The memory scripts/guest.sh gives its virtual machine, from the memory free (MemAvailable) and
what this process's control group leaves, as `guest.sh size` prints it: no root, no boot. A guest
for the suite leaves room for the 64-bit suite that make test runs beside it, so the two never
exhaust an 8 GB machine between them; qemu's own share is left in every case. Sizing never asks
apt: the machine these run on has no archive entry for this release."""
import os
import subprocess

import pytest

from conftest import ROOT
from test_apt_configurations import make_machine, stanza


@pytest.fixture
def no_entry(tmp_path):
    """The environment of a machine whose apt configuration has an entry for another release only."""
    return {**os.environ, **make_machine(tmp_path / "machine", {"sources.list.d/debian.sources": stanza("no-such-release")})}

# job, memory free (MB), what the control group leaves (MB, None without a limit): the guest's
# memory, or the line refusing it. 1024 MB stay for qemu; 2048 MB for the 64-bit suite beside the
# guest's suite; at most 6144 MB; at least 2048 MB.
SIZES = {
    "a 24 GB machine, the suite": ("test", 22000, None, "6144 MB"),
    "a 24 GB machine, a job by hand": ("run", 22000, None, "6144 MB"),
    "an 8 GB machine as make test starts, the suite": ("test", 7000, None, "3928 MB"),
    "an 8 GB machine, a job by hand": ("run", 7000, None, "5976 MB"),
    "an 8 GB machine, the benchmark": ("bench", 7000, None, "5976 MB"),
    "a group's limit leaving less than is free": ("test", 22000, 6000, "2928 MB"),
    "a group's limit leaving more than is free": ("test", 6000, 22000, "2928 MB"),
    "just enough for the suite": ("test", 5120, None, "2048 MB"),
    "too little for the suite": ("test", 5119, None,
                                 "guest: the guest's suite needs 5120 MB of free memory (2048 MB of them for the "
                                 "64-bit suite beside it); this machine has 5119 MB"),
    "too little for the suite in its group": ("test", 22000, 4000,
                                              "guest: the guest's suite needs 5120 MB of free memory (2048 MB of "
                                              "them for the 64-bit suite beside it); this machine has 4000 MB"),
    "just enough for a job": ("run", 3072, None, "2048 MB"),
    "too little for a job": ("run", 3071, None, "guest: the guest needs 3072 MB of free memory; this machine has 3071 MB"),
}


@pytest.mark.parametrize("job, free, group, expected", SIZES.values(), ids=SIZES.keys())
def test_the_guests_memory_leaves_room_for_qemu_and_the_suite_beside_it(job, free, group, expected, no_entry):
    done = subprocess.run([ROOT / "scripts/guest.sh", "size", job, str(free), *([str(group)] if group else [])],
                          capture_output=True, text=True, env=no_entry)
    if expected.startswith("guest:"):
        assert (done.returncode, done.stdout, done.stderr.splitlines()) == (1, "", [expected])
    else:
        assert done.returncode == 0, done.stderr
        assert done.stdout.startswith(f"{expected}, ") and done.stderr == ""


@pytest.mark.parametrize("args", [["size"], ["size", "make"], ["size", "test", "lots"], ["size", "test", "-5"],
                                  ["size", "test", "1", "2", "3"]])
def test_size_refuses_what_it_cannot_read(args, no_entry):
    done = subprocess.run([ROOT / "scripts/guest.sh", *args], capture_output=True, text=True, env=no_entry)
    assert (done.returncode, done.stdout, done.stderr) == (
        1, "", "guest: usage: guest.sh size run|test|bench [AVAILABLE_MB [GROUP_LEFT_MB]]\n")

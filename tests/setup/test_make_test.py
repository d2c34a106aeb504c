# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""How scripts/test.sh (make test) waits for its suites, reports them, and ends them when it is
interrupted, with stand-in suites in a checkout of the test's own: `python3 -m pytest` looks in its
working folder first, so a pytest.py there stands in for pytest; ctest is a stand-in on PATH;
scripts/runs-32bit.sh says where the 32-bit program runs, and scripts/guest.sh is a stand-in guest
that holds its guest's lock, as a run does, and boots a machine (a sleep) that inherits it. Each
stand-in does what the test's plan says for its suite, and records every process it starts."""
import fcntl
import json
import os
import pathlib
import random
import re
import shutil
import signal
import subprocess
import time

import pytest

from conftest import ROOT
from guest_standins import wait_for

SUITE = r'''#!/usr/bin/python3
import json, os, pathlib, subprocess, sys, time
log = pathlib.Path(os.environ["STANDIN_LOG"])
if pathlib.Path(sys.argv[0]).name == "ctest":
    suite = "unit"
elif "MATCHREC_WINDOWS_ARCH" in os.environ:
    suite = os.environ["MATCHREC_WINDOWS_ARCH"] + "-here"
else:
    suite = "guest-init" if "tests/guest/test_init.py" in sys.argv else "setup"
plan = json.loads(os.environ["STANDIN_PLAN"])[suite]
if plan == "sleeps":
    # A process tree: a shell, its sleep, and a sleep that leaves for a session of its own.
    (log / "pids" / str(os.getpid())).write_text(suite)
    tree = subprocess.Popen(["bash", "-c", 'sleep 600 & echo "$1" >"$2/$!"; setsid sleep 600 & echo "$1" >"$2/$!"; '
                             'echo "$1" >"$2/$$"; wait', "bash", suite, str(log / "pids")])
    while len([p for p in (log / "pids").iterdir() if p.read_text().strip() == suite]) < 4:
        time.sleep(0.01)
    (log / "ready" / suite).write_text("")
    tree.wait()
elif plan == "fails":
    print("1 failed, 2 passed in 0.01s")
    sys.exit(1)
elif plan == "passes":
    print("3 passed in 0.01s")
elif plan == "passes without a summary":
    print("1 skipped in 0.01s")
'''

GUEST = r'''#!/usr/bin/env bash
# The guest's suite: passes without a word, or holds the guest's lock as a run does, and its machine inherits it.
set -euo pipefail
plan=$(/usr/bin/python3 -c 'import json, os; print(json.loads(os.environ["STANDIN_PLAN"])["x86-guest"])')
[ "$plan" = sleeps ] || exit 0
exec {held}<"$STANDIN_GUEST"
flock --shared "$held"
sleep 600 &
machine=$!
trap 'kill -KILL $machine; exit 130' INT TERM
echo x86-guest >"$STANDIN_LOG/pids/$$"
echo x86-guest >"$STANDIN_LOG/pids/$machine"
touch "$STANDIN_LOG/ready/x86-guest"
wait "$machine"
'''


class Run:
    """A checkout holding scripts/test.sh and the stand-in suites, and what they record."""

    def __init__(self, folder, plan, runs_32bit):
        self.checkout = folder / "checkout"
        for name in ("scripts", "tests/e2e", "bin"):
            (self.checkout / name).mkdir(parents=True, exist_ok=True)
        shutil.copy2(ROOT / "scripts/test.sh", self.checkout / "scripts/test.sh")
        for path, text in ((self.checkout / "pytest.py", SUITE), (self.checkout / "tests/e2e/pytest.py", SUITE),
                           (folder / "bin/ctest", SUITE), (self.checkout / "scripts/guest.sh", GUEST),
                           (self.checkout / "scripts/runs-32bit.sh", f"#!/bin/sh\necho {runs_32bit}\n")):
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
            path.chmod(0o755)
        self.log = folder / "log"
        for name in ("pids", "ready"):
            (self.log / name).mkdir(parents=True)
        self.guest = folder / "guest"
        self.guest.mkdir()
        self.env = {**os.environ, "PATH": f"{folder / 'bin'}:{os.environ['PATH']}", "STANDIN_LOG": str(self.log),
                    "STANDIN_PLAN": json.dumps(plan), "STANDIN_GUEST": str(self.guest)}
        self.env.pop("MATCHREC_GUEST", None)

    def start(self):
        # A session of its own: a signal to its group is what Ctrl+C at a terminal sends. A terminal's
        # shell starts make with Ctrl+C at its default; this run may have inherited it ignored (started
        # in the background by a script, as CI and make fresh may be), which no trap can undo.
        return subprocess.Popen([self.checkout / "scripts/test.sh"], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True,
                                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))

    def ready(self):
        return sorted(path.name for path in (self.log / "ready").iterdir())

    def running(self):
        """The suites of the stand-in processes still running: every process that carries this run's
        STANDIN_LOG in its environment, whether or not it recorded itself."""
        running = []
        for pid in self.processes():
            try:
                running.append((self.log / "pids" / str(pid)).read_text().strip())
            except FileNotFoundError:
                running.append(f"process {pid}, not yet recorded")
        return sorted(running)

    def processes(self):
        mark = f"STANDIN_LOG={self.log}".encode()
        found = []
        for environ in pathlib.Path("/proc").glob("[0-9]*/environ"):
            try:
                if mark in environ.read_bytes().split(b"\0") and not is_zombie(environ.parent):
                    found.append(int(environ.parent.name))
            except (FileNotFoundError, ProcessLookupError, PermissionError):
                continue
        return found

    def guest_is_free(self):
        folder = os.open(self.guest, os.O_RDONLY)
        try:
            fcntl.flock(folder, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
        finally:
            os.close(folder)


def is_zombie(process):
    return (process / "stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"


def cleanup(run, process):
    """Whatever a failed run left: the stand-ins' processes, ended until none is left, so that no test
    leaves them behind (a suite's command may go on to start the next)."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    process.communicate()
    while left := run.processes():
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)


HERE = {"setup": "sleeps", "unit": "sleeps", "x86-here": "sleeps", "x64-here": "sleeps"}
IN_THE_GUEST = {"setup": "passes", "unit": "passes", "guest-init": "passes", "x64-here": "sleeps", "x86-guest": "sleeps"}

# Where the 32-bit program runs, and when the signal comes: once every suite of the last phase
# runs (the guest's with its lock), or a few milliseconds after the start, as suites start.
MOMENTS = {
    "here, every suite running": dict(runs_32bit="yes", plan=HERE, ready=sorted(HERE)),
    "in the guest, the guest's suite running": dict(runs_32bit="no", plan=IN_THE_GUEST, ready=["x64-here", "x86-guest"]),
    "here, as the suites start": dict(runs_32bit="yes", plan=HERE, gap=True),
    "in the guest, as the suites start": dict(runs_32bit="no", plan={**IN_THE_GUEST, "setup": "sleeps"}, gap=True),
}


@pytest.mark.parametrize("how", ["Ctrl+C", "TERM"])
@pytest.mark.parametrize("row", MOMENTS.values(), ids=MOMENTS.keys())
def test_an_interrupted_run_ends_every_suite_it_started(row, how, tmp_path):
    run = Run(tmp_path, row["plan"], row["runs_32bit"])
    process = run.start()
    try:
        if row.get("gap"):
            wait_for(lambda: (run.checkout / "build/test").is_dir(), "test.sh to start")
            time.sleep(random.uniform(0, 0.05))
        else:
            wait_for(lambda: run.ready() == row["ready"], "every suite's processes")
        if how == "Ctrl+C":
            os.killpg(process.pid, signal.SIGINT)
        else:
            process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=120)
        left, free = run.running(), run.guest_is_free()
    finally:
        cleanup(run, process)
    name = {"Ctrl+C": "INT", "TERM": "TERM"}[how]
    assert process.returncode == -getattr(signal, f"SIG{name}"), out + err
    assert (left, free) == ([], True), out + err
    # A suite that was starting as the signal came may be reported by the shell before these.
    ending, ended = err.splitlines()[-2:]
    assert re.fullmatch(rf"test: {name}: ending every suite started( \(.*\))?", ending), err
    assert ended == f"test: {name}: every suite has ended; their output is in build/test/"


# A suite that passes without a summary line in its log (a skipped test), beside one that fails:
# every suite is waited for and reported, and the run fails for the one that failed.
REPORTS = {
    "here": dict(runs_32bit="yes", plan={"setup": "passes without a summary", "unit": "fails", "x86-here": "passes",
                                         "x64-here": "passes without a summary"}),
    "in the guest": dict(runs_32bit="no", plan={"setup": "passes", "unit": "fails",
                                                "guest-init": "passes without a summary", "x64-here": "passes",
                                                "x86-guest": "passes without a summary"}),
}


@pytest.mark.parametrize("row", REPORTS.values(), ids=REPORTS.keys())
def test_every_suite_is_reported_with_or_without_a_summary(row, tmp_path):
    run = Run(tmp_path, row["plan"], row["runs_32bit"])
    process = run.start()
    try:
        out, err = process.communicate(timeout=120)
    finally:
        cleanup(run, process)
    reported = {}
    for line in out.splitlines():
        found = re.fullmatch(r"test: (\S+) (passed in \d+ min \d+ s|failed; its output):?", line)
        if found:
            reported[found.group(1)] = "failed" if "failed" in found.group(2) else line
    expected = {name: "failed" if plan == "fails" else plan for name, plan in row["plan"].items()}
    assert sorted(reported) == sorted(expected), out
    for name, plan in expected.items():
        if plan != "failed":
            assert reported[name].endswith(":") == (plan == "passes"), reported[name]
    assert "3 passed in 0.01s" in out.splitlines()
    assert (process.returncode, err.splitlines()[-1]) == (1, "test: failed: unit"), out + err

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
import concurrent.futures
import json
import time

import pytest

from standin import CaptureApplication
from wine_host import Desktop, flavour, missing_program, stamps, unix_path, windows_path


def pytest_configure(config):
    config.addinivalue_line("markers", "whole_tail: the test's stops wait out their whole 20 s tail, which no "
                                       "rematch ends")
    problem = missing_program(flavour()["objdump"])
    if problem:
        raise pytest.UsageError(problem)


@pytest.fixture(scope="session")
def desktop(tmp_path_factory):
    host = Desktop(tmp_path_factory.getbasetemp())
    yield host
    host.close()


@pytest.fixture
def folder(tmp_path):
    recordings = tmp_path / "recordings"
    recordings.mkdir()
    return recordings


@pytest.fixture
def capture_application(desktop, tmp_path):
    """Starts stand-ins for the test and ends them afterwards."""
    started = []

    def start(*options, destdir=None, cwd=None):
        # Each keeps its own log, so that one's lines are never taken for another's.
        log_folder = tmp_path / f"standin-{len(started) + 1}" if started else tmp_path
        log_folder.mkdir(exist_ok=True)
        application = CaptureApplication(desktop, log_folder, *options, destdir=destdir, cwd=cwd)
        started.append(application)
        return application

    yield start
    for application in started:
        application.close()


class Run:
    def __init__(self, status, stderr, began, seconds, log, stamps):
        self.status, self.stderr, self.began, self.seconds = status, stderr, began, seconds
        self.log = log  # the line it added to the run log, read back; None when others wrote too
        # A timed run's own clock: when its entry point was reached and when its run returned, in
        # seconds since the epoch. Wine's start-up, seconds under emulation, falls before entered.
        self.entered = stamps.get("entry_at", 0) / 1e6
        self.exited = stamps.get("exit_at", 0) / 1e6

    @property
    def took(self):
        """Seconds from the run's entry to its return, on its own clock."""
        assert self.entered, "only a timed run knows when it was entered"
        return self.exited - self.entered


def log_lines(path, others_running=False):
    """The run log's lines, each read back as the record it holds. While other runs may be
    appending, the last line may be one still being written, and is left out; once they have ended,
    every line is whole. The harness reads without the lock the runs take."""
    if not path.exists():
        return []
    text = path.read_bytes().decode("utf-8", errors="replace" if others_running else "strict")
    if not others_running:
        assert text.endswith("\r\n") or text == "", "every line is whole"
    return [json.loads(line) for line in text.split("\r\n")[:-1]]


def assert_told_only_in_its_tail(told, lines):
    """A stop run through tell_rematch.exe was told the next match had begun exactly when it was in
    its tail, and the line it added to the run log says the tail ended so: no test runs the 20 s
    unawares. lines: the log's lines added while it ran, by it and by any run beside it."""
    assert "run_pid" in told, "tell_rematch.exe ran the stop"
    own = [line for line in lines if line["pid"] == told["run_pid"]]
    assert len(own) == 1, "a stop whose tail is ended for it logs, where that shows"
    assert own[0]["tail_ended_by_rematch"] is (True if told["told_rematch"] else None), own[0]


@pytest.fixture
def matchrec(desktop, tmp_path, request):
    """Runs matchrec.exe with a command line and the given variables. Unless a test names its own
    MATCHREC_LOG, every run logs to one file, and each must leave exactly one whole line there
    that tells its status, and for a failure the line it wrote to standard error. A timed run is
    stamped_run.exe: matchrec's own run behind an entry point that also tells when it was entered
    and when the run returned, for tests of how long the program waits. A stop runs through
    tell_rematch.exe, which ends its tail the moment it begins as a rematch does, unless the test is
    marked whole_tail."""
    log = tmp_path / "matchrec.log"
    statuses = []
    whole_tail = request.node.get_closest_marker("whole_tail") is not None

    def run(*words, cwd=None, timed=False, **variables):
        variables.setdefault("MATCHREC_LOG", windows_path(log))
        env = desktop.environment(**variables)
        # Other runs of the test may be appending meanwhile; the teardown reads the whole log.
        before = len(log_lines(log, others_running=True))
        run_log = unix_path(variables["MATCHREC_LOG"])
        before_in_run_log = len(log_lines(run_log, others_running=True)) if run_log else 0
        began = time.time()
        exe = "stamped_run.exe" if timed else "matchrec.exe"
        tell = words == ("stop",) and not whole_tail
        if tell:
            words, exe = (windows_path(desktop.wine["build"] / exe), *words), "tell_rematch.exe"
        status, out, stderr, seconds = desktop.run(exe, *words, env=env, cwd=cwd, timeout=400)
        added = log_lines(log, others_running=True)[before:]
        if variables["MATCHREC_LOG"] == windows_path(log):
            statuses.append(status)
        if len(added) == 1 and status == 2:
            assert added[0]["error"] in stderr.splitlines(), "the log explains the failure as standard error does"
        if tell:
            assert_told_only_in_its_tail(stamps(out),
                                         log_lines(run_log, others_running=True)[before_in_run_log:] if run_log else [])
        return Run(status, stderr, began, seconds, added[0] if len(added) == 1 else None, stamps(out))

    yield run
    lines = log_lines(log)
    assert sorted(line["status"] for line in lines) == sorted(statuses), "one line for each run"
    for line in lines:
        if line["status"] == 2:
            assert line["error"].startswith("matchrec: ")


@pytest.fixture
def launch_matchrec(matchrec):
    """Starts matchrec.exe without waiting for it; the future's result is its Run."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        yield lambda *words, **variables: pool.submit(matchrec, *words, **variables)

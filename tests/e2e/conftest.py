import time

import pytest

from standin import CaptureApplication
from wine_host import Desktop, free_display, missing_program


def pytest_configure(config):
    problem = missing_program("i686-w64-mingw32-objdump")
    if problem:
        raise pytest.UsageError(problem)


@pytest.fixture(scope="session")
def desktop(worker_id, tmp_path_factory):
    index = 0 if worker_id == "master" else int(worker_id.removeprefix("gw"))
    host = Desktop(free_display(140 + 20 * index), tmp_path_factory.getbasetemp())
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
        application = CaptureApplication(desktop, tmp_path, *options, destdir=destdir, cwd=cwd)
        started.append(application)
        return application

    yield start
    for application in started:
        application.close()


class Run:
    def __init__(self, status, stderr, began, seconds):
        self.status, self.stderr, self.began, self.seconds = status, stderr, began, seconds


@pytest.fixture
def matchrec(desktop):
    """Runs matchrec.exe with a command line and the given ZENDRI_ variables."""

    def run(*words, cwd=None, **variables):
        env = desktop.environment(**variables)
        began = time.time()
        status, _, stderr, seconds = desktop.run("matchrec.exe", *words, env=env, cwd=cwd)
        return Run(status, stderr, began, seconds)

    return run

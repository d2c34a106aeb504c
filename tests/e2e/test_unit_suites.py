# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The unit suites as Windows programs: the logic with 16-bit wchar_t, and the real Win32 layer."""
import pathlib
import shutil
import tempfile

import pytest

from wine_host import windows_path


@pytest.fixture
def other_file_system():
    """A folder of its own on tmpfs, a file system other than the one the tests work on; a suite
    running at the same time makes its own."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="matchrec-", dir="/dev/shm"))
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def test_logic_suite_passes_under_wine(desktop):
    status, out, err, _ = desktop.run("matchrec_tests.exe")
    assert status == 0, out + err


def test_platform_suite_passes_under_wine(desktop, tmp_path, other_file_system):
    work = tmp_path / "work"
    work.mkdir()
    drive = desktop.map_drive("r", other_file_system)
    env = desktop.environment(MATCHREC_TEST_DIR=windows_path(work), MATCHREC_OTHER_VOLUME_DIR=drive)
    status, out, err, _ = desktop.run("matchrec_platform_tests.exe", env=env)
    assert status == 0, out + err
    assert "SKIPPED" not in out

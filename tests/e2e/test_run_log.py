# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The run log, read back as the program that launched matchrec would read it after a lost match."""
import datetime
import random
import subprocess
import time

import pytest

from conftest import log_lines
from test_filing import FACTS, only_file
from wine_host import windows_path


def assert_logged_at_the_end(line, run):
    logged = datetime.datetime.fromisoformat(line["time"])
    assert run.began - 1 <= logged.timestamp() <= run.began + run.seconds + 1
    assert logged.utcoffset() == datetime.datetime.now().astimezone().utcoffset()
    assert isinstance(line["pid"], int) and line["pid"] > 0


# A stop fails here by its window hiding within the tail.
@pytest.mark.whole_tail
def test_each_run_leaves_a_line_that_says_what_it_saw_and_did(matchrec, capture_application, folder, tmp_path):
    log = tmp_path / "logs" / "matchrec.log"
    log.parent.mkdir()
    settings = {"ZENDRI_MP4_DESTDIR": windows_path(folder), "MATCHREC_LOG": windows_path(log), **FACTS}
    application = capture_application(destdir=windows_path(folder))

    start = matchrec("start", **settings)
    application.wait_for("start", timeout=30)
    stop = matchrec("stop", **settings)
    application.close()
    # A capture application that hides its window during the stop's tail.
    capture_application("--record-at-start", "--hide-after-run-lock", "1000", destdir=windows_path(folder))
    failed = matchrec("stop", **settings)

    assert [start.status, stop.status, failed.status] == [0, 0, 2]
    started, filed, lost = log_lines(log)
    for line, run, word in ((started, start, "start"), (filed, stop, "stop"), (lost, failed, "stop")):
        assert_logged_at_the_end(line, run)
        assert line["words"][1:] == [word]
        assert line["lock"] == "acquired" and line["waited_for_other_run_ms"] < 1000

    assert (started["title"], started["recording"], started["was_recording"]) == ("Kestrula", "", False)
    assert started["chord"] is True
    assert (started["filed_from"], started["filed"], started["status"], started["error"]) == (None, None, 0, None)

    recording = windows_path(folder / "capture-1.avi")
    assert (filed["title"], filed["recording"], filed["was_recording"]) == ("Kestrula: capture-1.avi", recording, True)
    assert (filed["chord"], filed["move_retries"], filed["filed_from"]) == (True, 0, recording)
    assert filed["filed"] == windows_path(folder / only_file(folder, "capture-2.avi", "capture-1.avi").name)
    assert (filed["status"], filed["error"]) == (0, None)

    assert (lost["before_chord"], lost["filed_from"], lost["filed"]) == ("window gone", None, None)
    assert lost["status"] == 2
    assert lost["error"] == failed.stderr.strip() and "was hidden" in lost["error"]


def test_a_log_that_cannot_be_written_changes_nothing_else(matchrec, capture_application, folder, tmp_path):
    settings = {"ZENDRI_MP4_DESTDIR": windows_path(folder), "MATCHREC_LOG": windows_path(tmp_path / "no" / "x.log")}
    application = capture_application(destdir=windows_path(folder))

    start = matchrec("start", **settings)
    again = matchrec("start", **settings)

    assert (start.status, again.status) == (0, 1)
    application.wait_for("start", timeout=30)
    assert application.did("start") == ["capture-1.avi"]
    for run in (start, again):
        assert run.stderr.count("\n") == 1 and "could not write the log" in run.stderr
    assert not (tmp_path / "no").exists()


def test_without_a_log_no_run_writes_anything(matchrec, capture_application, folder, tmp_path):
    work = tmp_path / "work"
    work.mkdir()
    capture_application(destdir=windows_path(folder))
    before = sorted(p.name for p in tmp_path.iterdir())
    start = matchrec("start", cwd=work, ZENDRI_MP4_DESTDIR=windows_path(folder), MATCHREC_LOG="")
    assert start.status == 0 and start.stderr == ""
    assert list(work.iterdir()) == []
    assert sorted(p.name for p in tmp_path.iterdir()) == before


@pytest.fixture(scope="session")
def japanese_system(tmp_path_factory):
    """The variables that make Wine a Japanese system, with code page 932: the C library's
    Japanese locale, built once into a folder of the test run's own."""
    folder = tmp_path_factory.mktemp("locales")
    subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", folder / "ja_JP.UTF-8"], capture_output=True)
    assert (folder / "ja_JP.UTF-8").is_dir(), "localedef could not build ja_JP.UTF-8 (Debian package locales)"
    return {"LOCPATH": str(folder), "LANG": "ja_JP.UTF-8"}


# A start whose chord shows no recording in the folder fails, and its one line names what it saw,
# read back whole from the log. (the recordings folder under the test's folder; the title the
# capture application shows on the chord; the system's language; how the line names what it saw)
FAILURES = {
    "a folder with non-ASCII letters": ("Aufnahmen/Müller 録画", "Kestrula: gone.avi", "western", None),
    "the same on a Japanese system": ("Aufnahmen/Müller 録画", "Kestrula: gone.avi", "japanese", None),
    "a title with line breaks": ("recordings", "Kestrula: gone\r\nmatchrec - forged.avi", "western",
                                 "gone\\r\\nmatchrec - forged.avi"),
}


@pytest.mark.parametrize("where, title, system, named", FAILURES.values(), ids=FAILURES.keys())
def test_a_failure_is_one_utf8_line_in_the_log_and_on_standard_error(matchrec, capture_application, tmp_path, request,
                                                                      where, title, system, named):
    folder = tmp_path / where
    folder.mkdir(parents=True, exist_ok=True)
    destdir = windows_path(folder)
    capture_application("--title-on-hotkey", title, destdir=destdir)
    locale = request.getfixturevalue("japanese_system") if system == "japanese" else {}

    failed = matchrec("start", ZENDRI_MP4_DESTDIR=destdir, **locale)

    # The fixture has read the whole log as UTF-8 and checked the line against standard error.
    assert failed.status == 2
    assert failed.stderr.count("\n") == 1 and failed.stderr.endswith("\r\n"), failed.stderr
    assert failed.log["error"] == failed.stderr.removesuffix("\r\n") and "\ufffd" not in failed.stderr
    assert failed.log["after_chord"] == "not in folder"
    assert (named or destdir) in failed.log["error"]


def test_a_lock_another_program_holds_on_the_log_holds_up_no_run(launch_matchrec, matchrec, capture_application,
                                                                   folder, tmp_path):
    log = tmp_path / "shipped.log"
    settings = {"ZENDRI_MP4_DESTDIR": windows_path(folder), "MATCHREC_LOG": windows_path(log)}
    application = capture_application(destdir=windows_path(folder))
    shipper = capture_application("--hidden", "--ignore-hotkey", "--lock", windows_path(log))
    shipper.wait_for("lock", timeout=30)

    # Two runs that take turns and one that needs no turn, a few ms apart in a random order.
    words = ["start", "start", "bogus"]
    random.shuffle(words)
    runs = []
    for word in words:
        runs.append(launch_matchrec(word, timed=True, **settings))
        time.sleep(random.uniform(0, 0.05))
    runs = [run.result() for run in runs]

    assert sorted((word, run.status) for word, run in zip(words, runs)) == [("bogus", 1), ("start", 0), ("start", 1)]
    application.wait_for("start", timeout=30)
    assert application.did("start") == ["capture-1.avi"], "the runs went on as they would have"
    for run in runs:
        assert run.stderr.count("\n") == 1 and "could not write the log" in run.stderr, run.stderr
        assert "held a lock on it" in run.stderr
        # Its own 2 s, the run before it (its start-up included) and its 2 s: never a wait of 20 s.
        assert run.took < 15, "held up no longer than its own bound and the run before it"

    shipper.close()
    after = matchrec("start", **settings)
    assert after.status == 1 and after.stderr == ""
    assert [line["status"] for line in log_lines(log)] == [1], "the lock left nothing behind"


def test_a_reader_is_never_blocked_while_runs_append(launch_matchrec, capture_application, tmp_path):
    log = tmp_path / "matchrec.log"
    log.touch()
    reader = capture_application("--hidden", "--ignore-hotkey", "--read", windows_path(log))

    # Runs that need no turn append at once; the fixture checks every line is whole. Wine lets a
    # plain read through a locked range, so the reader also takes a shared lock on what it reads.
    runs = []
    for _ in range(16):
        runs.append(launch_matchrec(random.choice(["bogus", "", "Start"])))
        time.sleep(random.uniform(0, 0.03))
    assert [run.result().status for run in runs] == [1] * 16

    assert reader.did("error") == []
    sizes = [int(rest.removeprefix("bytes=")) for rest in reader.did("read")]
    assert len(sizes) > 2 and sizes == sorted(sizes), "it read the log while it grew"


@pytest.mark.parametrize("hold_ms", [500, 30000])
def test_a_reader_that_shares_read_only_costs_a_run_at_most_its_line(matchrec, capture_application, folder, tmp_path,
                                                                      hold_ms):
    log = tmp_path / "read.log"
    log.touch()
    settings = {"ZENDRI_MP4_DESTDIR": windows_path(folder), "MATCHREC_LOG": windows_path(log)}
    # The capture application opens the log for reading alone the moment the chord reaches it, so
    # the run that pressed it finds the log held when it appends its line.
    application = capture_application("--read-alone-on-hotkey", windows_path(log), str(hold_ms),
                                      destdir=windows_path(folder))

    start = matchrec("start", **settings)

    assert start.status == 0
    application.wait_for("start", timeout=30)
    assert application.did("start") == ["capture-1.avi"], "the run's outcome is its own"
    assert len(application.did("read-only-open")) == 1 and application.did("error") == []
    if hold_ms < 2000:
        assert start.stderr == ""
        [line] = log_lines(log)
        assert (line["words"][1:], line["chord"], line["status"]) == (["start"], True, 0)
    else:
        assert start.stderr.count("\n") == 1 and start.stderr.endswith("\r\n")
        assert "could not write the log" in start.stderr and "without sharing write access for 2 s" in start.stderr
        assert log_lines(log) == []

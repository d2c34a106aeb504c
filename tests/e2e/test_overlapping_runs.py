# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Runs launched together or in a hurry, as a match-analysis program does: they take turns, and
no match is lost or left recording."""
import time

import pytest

from checks import assert_one_record_chord, chords, composed_names
from test_filing import FACTS, only_file
from wine_host import windows_path

# A real encoder needs a moment after the chord before its recording file exists.
SLOW_START = ("--start-after", "300")


@pytest.mark.parametrize("count", [2, 3])
def test_starts_launched_together_start_one_recording(launch_matchrec, capture_application, folder, count):
    destdir = windows_path(folder)
    application = capture_application(*SLOW_START, destdir=destdir)
    began = time.time()

    runs = [launch_matchrec("start", ZENDRI_MP4_DESTDIR=destdir) for _ in range(count)]
    statuses = sorted(run.result().status for run in runs)

    assert statuses == [0] + [1] * (count - 1)
    assert_one_record_chord(application, began)
    assert application.did("cancel-start") == []
    assert application.did("start") == ["capture-1.avi"]


def test_a_stop_during_the_start_still_stops_and_files(launch_matchrec, matchrec, capture_application, folder):
    destdir = windows_path(folder)
    # Slower than Wine takes to launch the stop, so the stop comes while the start is pending.
    application = capture_application("--start-after", "1000", destdir=destdir)
    start = launch_matchrec("start", ZENDRI_MP4_DESTDIR=destdir)
    # The start's chord is in; its recording is not there yet.
    application.wait_for("pending-start", timeout=10)

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=destdir, **FACTS)

    assert start.result().status == 0
    assert stop.status == 0, stop.stderr
    assert [rest for _, what, rest in application.lines() if what in ("start", "stop")] == \
        ["capture-1.avi", "capture-1.avi"], "recorded once, then stopped: nothing runs on"
    assert only_file(folder).name in composed_names(stop.began, stop.began + stop.seconds, "stage1", "rule2", "yes")


def test_a_recording_released_late_is_filed_once_released(matchrec, capture_application, folder):
    # Let go 15 s after the chord: 5 s after the stop's second wait.
    application = capture_application("--record-at-start", "--release-after", "15000", destdir=windows_path(folder))
    recorded = (folder / "capture-1.avi").read_bytes()

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), timed=True, **FACTS)

    assert stop.status == 0, stop.stderr
    [(released_at, _, _)] = [line for line in application.lines() if line[1] == "release"]
    assert 0 <= stop.exited - released_at < 2, "filed at the first retry after the release"
    assert 15 <= stop.log["move_retries"] <= 25
    assert_one_record_chord(application, stop.began)
    filed = only_file(folder)
    assert filed.read_bytes() == recorded
    # The name was composed when filing began, 10 s after the tail, on the run's own clock: Wine's
    # start-up before its entry takes seconds under emulation.
    assert filed.name in composed_names(stop.entered, stop.exited, "stage1", "rule2", "yes")


@pytest.mark.whole_tail
def test_a_recording_stopped_by_hand_during_the_wait_is_filed_without_a_chord(matchrec, capture_application, folder):
    application = capture_application("--record-at-start", "--stop-after", "5000", destdir=windows_path(folder))
    recorded = (folder / "capture-1.avi").read_bytes()

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), **FACTS)

    assert stop.status == 0, stop.stderr
    assert application.did("stop-by-hand") == [""]
    assert (stop.log["was_recording"], stop.log["chord"]) == (True, False)
    assert chords(application, stop.began) == [], "a chord would have started a recording nobody stops"
    assert application.did("start") == ["capture-1.avi"]
    assert only_file(folder).read_bytes() == recorded


def test_stops_launched_together_file_once_and_press_once(launch_matchrec, capture_application, folder):
    destdir = windows_path(folder)
    application = capture_application("--record-at-start", destdir=destdir)
    began = time.time()

    runs = [launch_matchrec("stop", ZENDRI_MP4_DESTDIR=destdir, **FACTS) for _ in range(2)]
    statuses = sorted(run.result().status for run in runs)

    assert statuses == [0, 1]
    assert_one_record_chord(application, began)
    assert only_file(folder).name.endswith("_stage1_rule2_yes.avi")


def test_a_run_killed_while_holding_the_lock_does_not_block_the_next(desktop, matchrec, capture_application, folder):
    destdir = windows_path(folder)
    application = capture_application("--record-at-start", "--watch-run-lock", destdir=destdir)
    killed = desktop.start("matchrec.exe", "stop", env=desktop.environment(ZENDRI_MP4_DESTDIR=destdir))
    # However slowly Wine starts it, it is killed only once it holds the lock, into its 20 s wait.
    application.wait_for("run-lock-held", timeout=120)
    killed.kill()
    killed.wait(timeout=10)

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=destdir, timed=True, **FACTS)

    assert stop.status == 0, stop.stderr
    # Windows reports the lock of a killed holder as abandoned; Wine as let go. Either way, no wait.
    assert stop.log["waited_for_other_run_ms"] < 1000 and stop.took - stop.log["tail_ms"] / 1000 < 11.5
    assert_one_record_chord(application, stop.began)
    assert only_file(folder).name.endswith("_stage1_rule2_yes.avi")

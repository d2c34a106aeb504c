# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Rematches: the match-analysis program runs a stop when a match ends and a start seconds later
when the next begins. The next match is recorded from its start, in its own file, and the stop's
tail, which keeps the end of a match, runs whole only when nothing follows it."""
import shutil
import time

import pytest

from checks import AT_ONCE
from conftest import log_lines
from test_launch_order import filed_under, launch
from wine_host import windows_path

# Each test here is about what ends a stop's tail, or what does not.
pytestmark = pytest.mark.whole_tail

# The stop's whole tail, in ms; a tail this long or longer was not cut.
TAIL_MS = 20000


def events(application, what):
    """When the stand-in logged each event of a kind, in seconds since the epoch."""
    return [at for at, kind, _ in application.lines() if kind == what]


def own_log(tmp_path, name):
    """A run log of one run's own, so that runs at work together each read back their line."""
    return windows_path(tmp_path / f"{name}.log")


def line_of(tmp_path, name):
    """The one line the run with that log wrote."""
    [line] = log_lines(tmp_path / f"{name}.log")
    return line


def assert_each_match_in_its_own_file(application, folder, stop, rematch):
    """The first match filed once under its own facts with all it recorded; the rematch recording
    into a file of its own, begun only once the first had ended."""
    assert application.did("start") == ["capture-1.avi", "capture-2.avi"]
    assert application.did("stop") == ["capture-1.avi"], "the rematch is still being recorded"
    [filed] = filed_under(folder, "m1")
    assert windows_path(filed) == stop["filed"]
    assert sorted(p.name for p in folder.iterdir()) == sorted([filed.name, "capture-2.avi"])
    stopped, started = events(application, "stop")[0], events(application, "start")[1]
    assert stopped <= started
    assert rematch["was_recording"] is False and rematch["chord"] is True
    assert rematch["recording_showed_after_ms"] is not None


# (the rematch's launch after the stop's, in ms; whether the rematch surely lists the stop while it
# is in its tail wherever the suite runs). 19 s in, the race with the tail's end is left to the
# machine: a Wine that takes over a second to start a run lists the stop after its chord, or finds
# it gone altogether, and each of those is a rematch that must still be filed right.
OFFSETS = [(0, True), (100, True), (4000, True), (19000, False)]


@pytest.mark.parametrize("offset_ms,within_tail", OFFSETS, ids=[f"{ms}ms" for ms, _ in OFFSETS])
def test_a_rematch_ends_the_stops_tail_and_records_from_its_launch(desktop, capture_application, folder, tmp_path,
                                                                   offset_ms, within_tail):
    destdir = windows_path(folder)
    application = capture_application("--record-at-start", destdir=destdir)

    statuses, (stop, rematch) = launch(desktop, tmp_path, destdir, (0, "stop", "m1"), (offset_ms, "start", "m2"))

    assert statuses == [0, 0], (stop, rematch)
    if within_tail:
        assert rematch["earlier_pids"] == [stop["pid"]], "the rematch waited for the stop"
    else:
        assert rematch["earlier_pids"] in ([], [stop["pid"]])
    if within_tail or stop["tail_ended_by_rematch"]:
        assert rematch["earlier_pids"] == [stop["pid"]], "only a rematch that waited for the stop ends its tail"
        assert stop["tail_ended_by_rematch"] is True and stop["tail_ms"] < TAIL_MS
        # Told as it listed the stop, it waited only for the chord, the release and the filing.
        assert rematch["waited_for_earlier_runs_ms"] < AT_ONCE * 1000
    else:
        assert stop["tail_ms"] >= TAIL_MS
    assert stop["released_after_ms"] < 1000
    assert_each_match_in_its_own_file(application, folder, stop, rematch)


def test_a_rematch_after_the_stops_chord_waits_for_the_release_and_leaves_the_tail_whole(
        launch_matchrec, capture_application, folder, tmp_path):
    destdir = windows_path(folder)
    application = capture_application("--record-at-start", "--release-after", "3000", destdir=destdir)
    stop = launch_matchrec("stop", ZENDRI_MP4_DESTDIR=destdir, ZENDRI_STAGE="m1", ZENDRI_RULE="rule2",
                           ZENDRI_WON="yes", MATCHREC_LOG=own_log(tmp_path, "stop"))
    application.wait_for("stop", timeout=120)

    rematch = launch_matchrec("start", ZENDRI_MP4_DESTDIR=destdir, ZENDRI_STAGE="m2",
                              MATCHREC_LOG=own_log(tmp_path, "rematch")).result()
    stop = stop.result()

    assert (stop.status, rematch.status) == (0, 0), (stop.stderr, rematch.stderr)
    stop, rematch = line_of(tmp_path, "stop"), line_of(tmp_path, "rematch")
    assert stop["tail_ended_by_rematch"] is False and stop["tail_ms"] >= TAIL_MS
    assert 2900 <= stop["released_after_ms"] < 3000 + 1000
    [released] = events(application, "release")
    assert events(application, "start")[1] >= released, "the rematch began once the stop had filed"
    assert_each_match_in_its_own_file(application, folder, stop, rematch)


def test_a_second_stop_leaves_the_tail_whole_and_finds_nothing_to_stop(launch_matchrec, capture_application, folder,
                                                                      tmp_path):
    destdir = windows_path(folder)
    application = capture_application("--record-at-start", "--watch-run-lock", destdir=destdir)
    first = launch_matchrec("stop", ZENDRI_MP4_DESTDIR=destdir, ZENDRI_STAGE="m1", ZENDRI_RULE="rule2", ZENDRI_WON="yes",
                            MATCHREC_LOG=own_log(tmp_path, "first"))
    application.wait_for("run-lock-held", timeout=120)

    second = launch_matchrec("stop", ZENDRI_MP4_DESTDIR=destdir, ZENDRI_STAGE="m1",
                             MATCHREC_LOG=own_log(tmp_path, "second")).result()
    first = first.result()

    assert (first.status, second.status) == (0, 1)
    first, second = line_of(tmp_path, "first"), line_of(tmp_path, "second")
    assert first["tail_ended_by_rematch"] is False and first["tail_ms"] >= TAIL_MS
    assert second["was_recording"] is False and second["chord"] is False
    assert application.did("stop") == ["capture-1.avi"]
    assert len(filed_under(folder, "m1")) == 1


def test_a_start_of_another_copy_leaves_the_tail_whole(desktop, launch_matchrec, capture_application, folder,
                                                       tmp_path):
    """Another copy of matchrec takes no turns with this one: its start does not end the stop's tail.
    It shares the run lock, so it decides once the stop has filed."""
    destdir = windows_path(folder)
    application = capture_application("--record-at-start", "--watch-run-lock", destdir=destdir)
    copy = tmp_path / "elsewhere" / "matchrec.exe"
    copy.parent.mkdir()
    shutil.copy(desktop.wine["build"] / "matchrec.exe", copy)
    stop = launch_matchrec("stop", ZENDRI_MP4_DESTDIR=destdir, ZENDRI_STAGE="m1", ZENDRI_RULE="rule2", ZENDRI_WON="yes",
                           MATCHREC_LOG=own_log(tmp_path, "stop"))
    application.wait_for("run-lock-held", timeout=120)

    status, _, err, _ = desktop.run(str(copy), "start", env=desktop.environment(
        ZENDRI_MP4_DESTDIR=destdir, ZENDRI_STAGE="m2", MATCHREC_LOG=own_log(tmp_path, "copy")))
    stop = stop.result()

    assert (stop.status, status) == (0, 0), err
    stop = line_of(tmp_path, "stop")
    assert stop["tail_ended_by_rematch"] is False and stop["tail_ms"] >= TAIL_MS
    started = line_of(tmp_path, "copy")
    assert started["earlier_pids"] == [] and started["was_recording"] is False
    assert application.did("stop") == ["capture-1.avi"]
    assert application.did("start") == ["capture-1.avi", "capture-2.avi"]


def test_a_start_killed_while_it_waits_leaves_nothing_for_a_later_stop(desktop, matchrec, launch_matchrec,
                                                                      capture_application, folder):
    destdir = windows_path(folder)
    application = capture_application("--record-at-start", destdir=destdir)
    stop = launch_matchrec("stop", ZENDRI_MP4_DESTDIR=destdir, ZENDRI_STAGE="m1")
    time.sleep(2)
    killed = desktop.start("matchrec.exe", "start", env=desktop.environment(ZENDRI_MP4_DESTDIR=destdir))
    # Killed once it has told the stop, which then stops at once.
    application.wait_for("stop", timeout=120)
    killed.kill()
    killed.wait(timeout=10)
    assert stop.result().status == 0
    assert stop.result().log["tail_ended_by_rematch"] is True

    assert matchrec("start", ZENDRI_MP4_DESTDIR=destdir).status == 0
    later = matchrec("stop", ZENDRI_MP4_DESTDIR=destdir, ZENDRI_STAGE="m2", timed=True)

    assert later.status == 0, later.stderr
    assert later.log["tail_ended_by_rematch"] is False and later.log["tail_ms"] >= TAIL_MS
    assert application.did("stop") == ["capture-1.avi", "capture-2.avi"]
    assert sorted(p.name for p in folder.iterdir()) == sorted([stop.result().log["filed"].rsplit("\\", 1)[1],
                                                               later.log["filed"].rsplit("\\", 1)[1]])

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""A stop acts on the recording it decided on, whatever the user does with the capture application
during its tail: the match's recording is the one filed, and nothing else is touched."""
import pytest

from checks import chords
from wine_host import windows_path

# Each test is about what the user does within the stop's tail.
pytestmark = pytest.mark.whole_tail

# Another program: its own window titled like the capture application's, and no record hotkey.
OTHER_PROGRAM = ("--hidden", "--no-hotkey", "--extra-window")


def assert_match_filed_without_a_chord(stop, application, folder, recorded, before_chord):
    """The stop answered 0, sent no chord, and filed the match's own recording, capture-1.avi, under
    the match's name, which the run log gives."""
    assert stop.status == 0, stop.stderr
    assert (stop.log["before_chord"], stop.log["chord"]) == (before_chord, False)
    assert chords(application, stop.began) == [], "no chord: it would start a recording or reach another"
    assert stop.log["filed_from"] == windows_path(folder / "capture-1.avi")
    assert stop.log["filed"] and stop.log["filed"].startswith(windows_path(folder) + "\\")
    assert (folder / stop.log["filed"].rsplit("\\", 1)[1]).read_bytes() == recorded


@pytest.mark.parametrize("title_after_stop", [None, "Kestrula"], ids=["title kept", "title back to plain"])
def test_a_recording_stopped_by_hand_under_a_preview_of_an_earlier_match_is_the_one_filed(
        matchrec, capture_application, folder, title_after_stop):
    earlier = folder / "earlier.avi"
    earlier.write_bytes(b"an earlier match")
    options = ["--record-at-start", "--press-after-run-lock", "8000"]
    if title_after_stop is not None:
        options += ["--title-after-stop", title_after_stop]
    application = capture_application(*options, destdir=windows_path(folder))
    recorded = (folder / "capture-1.avi").read_bytes()
    # Shown later, the player's window stands above the capture window.
    capture_application(*OTHER_PROGRAM, "Kestrula: earlier.avi")

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder))

    assert application.did("press-by-hand") != [], "stopped by hand within the tail"
    assert_match_filed_without_a_chord(stop, application, folder, recorded, "stopped by hand")
    assert earlier.read_bytes() == b"an earlier match", "the earlier match keeps its name"
    assert sorted(p.name for p in folder.iterdir()) == sorted(["earlier.avi", stop.log["filed"].rsplit("\\", 1)[1]])


def test_a_capture_application_closed_in_the_tail_has_its_recording_filed_once_it_finishes_it(
        matchrec, capture_application, folder):
    # Closed 8 s before the stop's look, it finishes its file for 10 s more: the look finds the
    # window gone and the recording still written.
    application = capture_application("--record-at-start", "--close-after-run-lock", "12000",
                                      "--finish-after-close", "10000", destdir=windows_path(folder))
    recorded = (folder / "capture-1.avi").read_bytes()

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder))

    assert application.did("closed") != [] and application.did("release") == ["capture-1.avi"]
    assert_match_filed_without_a_chord(stop, application, folder, recorded, "closing")
    # Let go about 2 s after the look: the stop watched for it rather than filing at once.
    assert stop.log["released_after_ms"] is not None and stop.log["released_after_ms"] > 0, "watched until let go"
    assert stop.log["move_retries"] == 0
    assert len(list(folder.iterdir())) == 1


def test_a_recording_started_by_hand_in_the_tail_runs_on_and_the_match_s_own_is_filed(
        matchrec, capture_application, folder):
    # Stopped by hand 8 s into the tail, and a new recording started 4 s later.
    application = capture_application("--record-at-start", "--press-after-run-lock", "8000",
                                      "--press-after-run-lock", "12000", destdir=windows_path(folder))
    recorded = (folder / "capture-1.avi").read_bytes()

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder))

    assert application.did("start") == ["capture-1.avi", "capture-2.avi"]
    assert_match_filed_without_a_chord(stop, application, folder, recorded, "stopped by hand")
    assert application.did("stop") == ["capture-1.avi"], "the new recording runs on"
    assert (folder / "capture-2.avi").exists(), "left where the capture application writes it"

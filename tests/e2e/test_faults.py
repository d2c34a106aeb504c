# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""A capture application that breaks its side of the deal: the run fails, loudly, losing nothing."""
import pytest

from checks import assert_one_record_chord, chords
from wine_host import windows_path


def test_a_recording_never_released_fails_the_stop_and_stays(matchrec, capture_application, folder):
    application = capture_application("--record-at-start", "--ignore-hotkey", destdir=windows_path(folder))
    recorded = (folder / "capture-1.avi").read_bytes()

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), ZENDRI_STAGE="s", timed=True)

    assert stop.status == 2
    after_the_tail = stop.took - stop.log["tail_ms"] / 1000
    assert 70 <= after_the_tail < 73, "retried for 60 s after the 10 s watch, then no dialog or hang"
    assert "capture-1.avi is still held open" in stop.stderr and stop.stderr.count("\n") == 1
    assert stop.log["chord"] is True and stop.log["move_retries"] >= 200
    assert_one_record_chord(application, stop.began)
    application.close()
    assert [p.name for p in folder.iterdir()] == ["capture-1.avi"]
    assert (folder / "capture-1.avi").read_bytes() == recorded


# Early and late in the stop's 20 s tail, counted from when the stop took its turn.
IN_THE_TAIL_MS = [5000, 12000]


@pytest.mark.whole_tail
@pytest.mark.parametrize("after_ms", IN_THE_TAIL_MS)
def test_a_capture_window_hidden_during_the_stop_s_tail_gets_no_chord_and_the_stop_says_so(
        matchrec, capture_application, folder, after_ms):
    application = capture_application("--record-at-start", "--hide-after-run-lock", str(after_ms),
                                      destdir=windows_path(folder))

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), timed=True)

    assert application.did("hidden") != [], "hidden within the tail"
    assert stop.status == 2
    assert stop.stderr == ("matchrec: the Kestrula window was hidden before Ctrl+Z, so none was sent, and the "
                           f"recording {windows_path(folder / 'capture-1.avi')} is still running: show the window and "
                           "stop again\r\n")
    assert (stop.log["before_chord"], stop.log["chord"], stop.log["released_after_ms"]) == ("window gone", False, None)
    assert stop.took < 29, "answered after the tail, without watching for 10 s a recording that runs on"
    assert chords(application, stop.began) == []
    assert application.did("stop") == [], "the match records on"
    application.close()
    assert [p.name for p in folder.iterdir()] == ["capture-1.avi"]


@pytest.mark.whole_tail
@pytest.mark.parametrize("after_ms", IN_THE_TAIL_MS)
def test_a_capture_application_that_crashes_during_the_stop_s_tail_has_its_recording_filed(
        matchrec, capture_application, folder, after_ms):
    application = capture_application("--record-at-start", "--crash-after-run-lock", str(after_ms),
                                      destdir=windows_path(folder))
    recorded = (folder / "capture-1.avi").read_bytes()

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), ZENDRI_STAGE="s")

    assert application.did("crash") != []
    assert stop.status == 0, stop.stderr
    assert (stop.log["before_chord"], stop.log["chord"]) == ("window gone", False)
    assert stop.log["filed_from"] == windows_path(folder / "capture-1.avi")
    filed = [p for p in folder.iterdir()]
    assert [p.name for p in filed] == [stop.log["filed"].rsplit("\\", 1)[1]]
    assert filed[0].read_bytes() == recorded

# SPDX-License-Identifier: MIT
"""A capture application that breaks its side of the deal: the run fails, loudly, losing nothing."""
from checks import assert_one_record_chord
from wine_host import windows_path


def test_a_recording_never_released_fails_the_stop_and_stays(matchrec, capture_application, folder):
    application = capture_application("--record-at-start", "--ignore-hotkey", destdir=windows_path(folder))
    recorded = (folder / "capture-1.avi").read_bytes()

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), ZENDRI_STAGE="s", timed=True)

    assert stop.status == 2
    assert 90 <= stop.took < 93, "retried for 60 s after the waits, then no dialog or hang"
    assert "capture-1.avi is still held open" in stop.stderr and stop.stderr.count("\n") == 1
    assert stop.log["chord"] is True and stop.log["move_retries"] >= 200
    assert_one_record_chord(application, stop.began)
    application.close()
    assert [p.name for p in folder.iterdir()] == ["capture-1.avi"]
    assert (folder / "capture-1.avi").read_bytes() == recorded

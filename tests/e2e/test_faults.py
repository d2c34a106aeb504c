"""A capture application that breaks its side of the deal: the run fails, loudly, losing nothing."""
import pytest

from checks import assert_one_record_chord
from wine_host import windows_path


@pytest.mark.parametrize("fault", [("--release-after", "15000"), ("--ignore-hotkey",)],
                         ids=["releases-15s-late", "ignores-the-hotkey"])
def test_a_recording_still_held_fails_the_stop_and_stays(matchrec, capture_application, folder, fault):
    application = capture_application("--record-at-start", *fault, destdir=windows_path(folder))
    recorded = (folder / "capture-1.avi").read_bytes()

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), ZENDRI_STAGE="s")

    assert stop.status == 2
    assert stop.seconds < 32, "no dialog or hang after the failure"
    assert "capture-1.avi" in stop.stderr and stop.stderr.count("\n") == 1
    assert_one_record_chord(application, stop.began)
    application.close()
    assert [p.name for p in folder.iterdir()] == ["capture-1.avi"]
    assert (folder / "capture-1.avi").read_bytes() == recorded

# SPDX-License-Identifier: MIT
"""Starting and probing recordings of the stand-in capture application."""
from checks import AT_ONCE, chords
from wine_host import windows_path


def test_start_while_recording_sends_nothing(matchrec, capture_application, folder):
    application = capture_application("--record-at-start", destdir=windows_path(folder))
    run = matchrec("start", ZENDRI_MP4_DESTDIR=windows_path(folder))
    assert run.status == 1
    assert chords(application, run.began) == []
    assert application.did("stop") == []


def test_stop_while_idle_does_nothing_at_once(matchrec, capture_application, folder):
    application = capture_application(destdir=windows_path(folder))
    run = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), timed=True)
    assert run.status == 1
    assert run.took < AT_ONCE
    assert chords(application, run.began) == []


def test_a_hidden_capture_window_is_not_seen(matchrec, capture_application, folder):
    application = capture_application("--hidden", "--record-at-start", destdir=windows_path(folder))
    run = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), timed=True)
    assert run.status == 1
    assert run.took < AT_ONCE
    assert chords(application, run.began) == []


def test_a_window_naming_a_file_outside_the_recordings_folder_touches_nothing(
        matchrec, capture_application, folder, tmp_path):
    # Another program's window names a file it holds outside the recordings folder.
    outside = tmp_path / "outside"
    outside.mkdir()
    secret = outside / "secret.avi"
    application = capture_application("--hidden", "--extra-window", "Kestrula: ..\\outside\\secret.avi",
                                      "--hold", str(secret), destdir=windows_path(folder))
    before = secret.read_bytes()

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), timed=True)
    assert stop.status == 1, "the held file outside must not read as a recording"
    assert (stop.log["title"], stop.log["recording"]) == ("Kestrula: ..\\outside\\secret.avi", "")
    assert stop.took < AT_ONCE
    assert chords(application, stop.began) == []

    # The window is the capture window matchrec sees, but no recording can show in it.
    start = matchrec("start", ZENDRI_MP4_DESTDIR=windows_path(folder))
    assert start.status == 2
    assert secret.read_bytes() == before
    assert sorted(p.name for p in outside.iterdir()) == ["secret.avi"]

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Starting and probing recordings of the stand-in capture application."""
import pytest

from checks import AT_ONCE, chords
from wine_host import windows_path


# What matchrec finds, and the word it was given, where it answers 1 at once and sends no key
# event: the stand-in's keyboard hook hears every key event on the desktop, so a chord to any
# program would show. (the stand-in's options, or None for no capture application at all)
NOTHING_TO_DO = {
    "start while recording": (("--record-at-start",), "start"),
    "stop while idle": ((), "stop"),
    "stop with the capture window hidden": (("--hidden", "--record-at-start"), "stop"),
    "stop without a capture application": (None, "stop"),
}


@pytest.mark.parametrize("options, word", NOTHING_TO_DO.values(), ids=NOTHING_TO_DO.keys())
def test_nothing_to_do_answers_1_at_once_and_sends_nothing(matchrec, capture_application, folder, options, word):
    application = capture_application(*options, destdir=windows_path(folder)) if options is not None else None

    run = matchrec(word, ZENDRI_MP4_DESTDIR=windows_path(folder), timed=True)

    assert (run.status, run.stderr) == (1, "")
    assert run.took < AT_ONCE
    assert run.log["chord"] is False and run.log["filed"] is None
    if application:
        assert chords(application, run.began) == []
        assert application.did("stop") == []
    assert [p.name for p in folder.iterdir()] == (["capture-1.avi"] if options and "--record-at-start" in options else [])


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

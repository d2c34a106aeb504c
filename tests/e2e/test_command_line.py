# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Command lines and the capture application's absence, as the launching program meets them."""
import pytest

from checks import AT_ONCE, assert_one_record_chord, chords
from wine_host import windows_path


@pytest.mark.parametrize("words", [(), ("start", "stop"), ("Start",), ("STOP",), (" stop",), ("start ",),
                                   ("stopp",), ("",)])
def test_anything_but_one_command_word_does_nothing(matchrec, words):
    run = matchrec(*words)
    assert run.status == 1
    assert run.stderr == ""


NO_WINDOW = "no visible Kestrula window, so no Ctrl+Z was sent"
NOT_TAKEN = "may run as administrator while matchrec does not, show a dialog, or use another record hotkey"


# What start answers for each capture application it may meet. The stand-in's keyboard hook sees
# every key event on the desktop, so a hidden one stands for any other program with the keyboard.
@pytest.mark.parametrize("options, status, chord, error, shown", [
    (("--hidden", "--ignore-hotkey"), 2, False, NO_WINDOW, None),  # no capture window: another program listens
    (("--hidden",), 2, False, NO_WINDOW, None),  # the capture window is hidden
    (("--ignore-hotkey",), 2, True, NOT_TAKEN, None),  # the chord reaches it but is not taken
    ((), 0, True, None, True),
], ids=["no capture window", "hidden capture window", "chord not taken", "recording starts"])
def test_start_answers_0_only_once_its_recording_shows(matchrec, capture_application, folder, options, status, chord,
                                                      error, shown):
    application = capture_application(*options, destdir=windows_path(folder))
    run = matchrec("start", ZENDRI_MP4_DESTDIR=windows_path(folder), timed=True)
    assert run.status == status, run.stderr
    if chord:
        assert_one_record_chord(application, run.began)
    else:
        assert chords(application, run.began) == [], "no key event for whatever program has the keyboard"
        assert run.took < AT_ONCE
    if error:
        [line] = run.stderr.splitlines()
        assert line.startswith("matchrec: ") and error in line
    else:
        assert run.stderr == ""
    assert (run.log["capture_window"], run.log["chord"]) == ("--hidden" not in options, chord)
    if shown:
        assert run.took < AT_ONCE
        assert 0 <= run.log["recording_showed_after_ms"] <= run.took * 1000
        application.wait_for("start", timeout=30)
        assert (folder / "capture-1.avi").stat().st_size > 0
    else:
        assert run.log["recording_showed_after_ms"] is None
        assert application.did("start") == []

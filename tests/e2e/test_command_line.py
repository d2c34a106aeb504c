# SPDX-License-Identifier: MIT
"""Command lines and the capture application's absence, as the launching program meets them."""
import pytest

from checks import AT_ONCE, assert_one_record_chord


@pytest.mark.parametrize("words", [(), ("start", "stop"), ("Start",), ("STOP",), (" stop",), ("start ",),
                                   ("stopp",), ("",)])
def test_anything_but_one_command_word_does_nothing(matchrec, words):
    run = matchrec(*words)
    assert run.status == 1
    assert run.stderr == ""


def test_stop_without_a_capture_application_does_nothing_at_once(matchrec):
    run = matchrec("stop", timed=True)
    assert run.status == 1
    assert run.took < AT_ONCE


def test_start_without_a_capture_application_still_presses_the_chord(matchrec, capture_application):
    # No recording is seen, so the chord goes out for whoever holds the hotkey. A hidden stand-in
    # is no capture window; it only listens to the keyboard.
    listener = capture_application("--hidden", "--ignore-hotkey")
    run = matchrec("start", timed=True)
    assert run.status == 0
    assert run.took < AT_ONCE
    assert_one_record_chord(listener, run.began)

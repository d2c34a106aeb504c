# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Which window is the capture application's: other programs' windows titled "Kestrula..." never
hide a recording nor draw the chord, and a start that sees no recording after its chord says what
it saw."""
import time

import pytest

from checks import chords
from wine_host import windows_path

# Another program: its own window titled like the capture application's, and no record hotkey.
OTHER_PROGRAM = ("--hidden", "--no-hotkey", "--extra-window")


@pytest.mark.parametrize("other_title, above", [
    ("Kestrula", True),
    ("Kestrula", False),
    ("Kestrula: draft.avi", True),  # names a recording too, but none in the recordings folder
    ("Kestrula: earlier.avi", True),  # a player showing a match filed before, there in the folder
], ids=["above", "below", "two naming recordings, only the lower in the folder", "a finished recording above"])
def test_another_program_s_kestrula_window_never_hides_the_recording(
        matchrec, capture_application, folder, other_title, above):
    destdir = windows_path(folder)
    earlier = folder / "earlier.avi"
    earlier.write_bytes(b"an earlier match")
    # Shown later, a window stands above the ones before it.
    if not above:
        capture_application(*OTHER_PROGRAM, other_title)
    application = capture_application("--record-at-start", destdir=destdir)
    if above:
        capture_application(*OTHER_PROGRAM, other_title)

    start = matchrec("start", ZENDRI_MP4_DESTDIR=destdir)
    assert start.status == 1, start.stderr
    assert start.log["title"] == "Kestrula: capture-1.avi"
    assert chords(application, start.began) == []

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=destdir)
    assert stop.status == 0, stop.stderr
    assert [line for line in application.did("stop")] == ["capture-1.avi"]
    assert stop.log["filed_from"] == windows_path(folder / "capture-1.avi")
    assert not (folder / "capture-1.avi").exists()
    assert len(list(folder.iterdir())) == 2
    assert earlier.read_bytes() == b"an earlier match"


def test_a_shell_folder_window_named_kestrula_is_never_taken(matchrec, capture_application, desktop, folder):
    # The folder the player keeps the recordings in, named after the capture application.
    named = folder / "Kestrula"
    named.mkdir()
    keys = capture_application("--hidden", "--no-hotkey")  # sees every key event, shows no window
    shell = desktop.start_shell(windows_path(named))
    try:
        # The shell opens its window in its own time; matchrec's own look tells when it is there.
        deadline = time.monotonic() + 60
        while True:
            look = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder))
            assert look.status == 1
            if look.log.get("folder_windows") == 1 or look.log["title"] == "Kestrula":
                break
            assert time.monotonic() < deadline, "the shell never showed the folder"
            time.sleep(0.2)

        start = matchrec("start", ZENDRI_MP4_DESTDIR=windows_path(folder))
        assert start.status == 2
        assert start.stderr.startswith("matchrec: no visible Kestrula window but a folder window, which is not the "
                                       "capture application's, so no Ctrl+Z was sent")
        assert (start.log["capture_window"], start.log["folder_windows"], start.log["chord"]) == (False, 1, False)
        assert chords(keys, start.began) == []
    finally:
        desktop.end_shell(shell)
    # Gone with its process, so no later test of this desktop meets it.
    assert matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder)).log["folder_windows"] == 0


@pytest.mark.parametrize("options, records_into, said, after_chord", [
    (("--hide-when-recording",), "folder",
     "matchrec: Ctrl+Z was sent, but the Kestrula window disappeared (hidden or closed) and showed no recording "
     "within 10 s: a capture application that hides its window while it records may be recording", "window gone"),
    ((), "elsewhere",
     "matchrec: Ctrl+Z was sent and the Kestrula window names the recording \"capture-1.avi\", but the recordings "
     "folder (ZENDRI_MP4_DESTDIR: {folder}) holds no such file: set ZENDRI_MP4_DESTDIR to the folder the capture "
     "application records into", "not in folder"),
    (("--name", "..\\elsewhere\\capture.avi"), "folder",
     "matchrec: Ctrl+Z was sent and the Kestrula window names the recording \"..\\elsewhere\\capture.avi\", but "
     "matchrec uses no name with a drive, a leading separator, a \"..\" element or a device name, which could lead "
     "outside the recordings folder (ZENDRI_MP4_DESTDIR: {folder})", "name refused"),
], ids=["hides itself", "records into another folder", "names a path the rules refuse"])
def test_a_start_whose_recording_does_not_show_says_what_the_window_showed(
        matchrec, capture_application, folder, tmp_path, options, records_into, said, after_chord):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    application = capture_application(
        *options, destdir=windows_path(folder if records_into == "folder" else elsewhere))

    start = matchrec("start", ZENDRI_MP4_DESTDIR=windows_path(folder))

    assert start.status == 2
    assert start.stderr.startswith(said.format(folder=windows_path(folder))), start.stderr
    assert (start.log["chord"], start.log["after_chord"]) == (True, after_chord)
    assert application.did("start") != [], "the capture application did take the chord"


def test_a_chord_not_taken_by_a_window_still_naming_its_last_filed_recording_is_said_so(
        matchrec, capture_application, folder):
    # As after a stop filed its recording: the title names a file no longer in the folder, and the
    # application takes no Ctrl+Z (as one running as administrator takes none from matchrec).
    application = capture_application("--hidden", "--ignore-hotkey", "--extra-window", "Kestrula: capture-1.avi",
                                      destdir=windows_path(folder))

    start = matchrec("start", ZENDRI_MP4_DESTDIR=windows_path(folder))

    assert start.status == 2
    assert start.stderr.startswith("matchrec: Ctrl+Z was sent, but the Kestrula window still shows no recording after "
                                   "10 s: it may run as administrator while matchrec does not"), start.stderr
    assert "ZENDRI_MP4_DESTDIR" not in start.stderr, "the folder is not in question"
    assert (start.log["chord"], start.log["after_chord"]) == (True, "no recording")
    assert application.did("ignored-hotkey") != []

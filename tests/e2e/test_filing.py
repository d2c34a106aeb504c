# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Full start and stop cycles: where every recording ends up, and when."""
import os

import pytest

from checks import AT_ONCE, assert_one_record_chord, composed_names
from wine_host import windows_path

FACTS = {"ZENDRI_STAGE": "stage1", "ZENDRI_RULE": "rule2", "ZENDRI_WON": "yes"}


def only_file(folder, *ignoring):
    files = [p for p in folder.iterdir() if p.name not in ignoring]
    assert len(files) == 1, files
    return files[0]


@pytest.mark.whole_tail
def test_a_full_cycle_files_the_recording_under_its_composed_name(matchrec, capture_application, folder):
    destdir = windows_path(folder)
    application = capture_application(destdir=destdir)
    assert matchrec("start", ZENDRI_MP4_DESTDIR=destdir).status == 0
    application.wait_for("start", timeout=30)
    recorded = (folder / "capture-1.avi").read_bytes()

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=destdir, timed=True, **FACTS)

    assert stop.status == 0, stop.stderr
    assert stop.stderr == ""
    chord_at = assert_one_record_chord(application, stop.began)
    assert 20 <= chord_at - stop.entered < 21.5, "the chord 20 s after the run began"
    assert 0 <= stop.exited - chord_at < AT_ONCE, "filed once the capture application let go, at once here"
    assert stop.log["released_after_ms"] < 1000 and stop.log["tail_ended_by_rematch"] is False
    filed = only_file(folder)
    assert filed.name in composed_names(chord_at, stop.exited, "stage1", "rule2", "yes")
    assert filed.read_bytes() == recorded


# How the recordings folder and the match's facts reach the stop, and the facts as the filed name
# carries them. Without a recordings folder both programs work in their working folder, here the
# same one; facts that look like paths are names, never steps out of the folder.
FILINGS = {
    "a trailing separator": ("{folder}\\", FACTS, ("stage1", "rule2", "yes")),
    "no recordings folder": (None, {"ZENDRI_STAGE": "s", "ZENDRI_RULE": "r", "ZENDRI_WON": "w"}, ("s", "r", "w")),
    "facts that look like paths": ("{folder}",
                                   {"ZENDRI_STAGE": "..\\..\\up", "ZENDRI_RULE": "a/b", "ZENDRI_WON": "C:x"},
                                   (".._.._up", "a_b", "C_x")),
}


@pytest.mark.parametrize("destdir, facts, named", FILINGS.values(), ids=FILINGS.keys())
def test_a_stop_files_the_recording_in_its_folder_under_the_facts(matchrec, capture_application, folder, tmp_path,
                                                                   destdir, facts, named):
    if destdir is None:
        capture_application("--record-at-start", cwd=folder)
        stop = matchrec("stop", cwd=folder, **facts)
    else:
        destdir = destdir.format(folder=windows_path(folder))
        capture_application("--record-at-start", destdir=destdir)
        stop = matchrec("stop", ZENDRI_MP4_DESTDIR=destdir, **facts)

    assert stop.status == 0, stop.stderr
    assert only_file(folder).name in composed_names(stop.began, stop.began + stop.seconds, *named)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["matchrec.log", "recordings", "standin.log"]


def test_a_taken_name_is_never_replaced(matchrec, capture_application, folder):
    capture_application("--record-at-start", destdir=windows_path(folder))
    # Earlier recordings under every name this filing may compose, and under its first number.
    earlier = {}
    for name in composed_names(os.path.getmtime(folder) - 5, os.path.getmtime(folder) + 60, "stage1", "rule2", "yes"):
        for taken in (name, name.replace(".avi", " (2).avi")):
            earlier[taken] = f"earlier {taken}".encode()
            (folder / taken).write_bytes(earlier[taken])
    recorded = (folder / "capture-1.avi").read_bytes()

    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), **FACTS)

    assert stop.status == 0, stop.stderr
    for taken, content in earlier.items():
        assert (folder / taken).read_bytes() == content
    filed = only_file(folder, *earlier)
    assert filed.name.endswith(" (3).avi")
    assert filed.read_bytes() == recorded


def test_a_recording_renamed_as_it_stops_is_filed_under_its_new_name(matchrec, capture_application, folder):
    capture_application("--record-at-start", "--rename-on-stop", "final.avi", destdir=windows_path(folder))
    recorded = (folder / "capture-1.avi").read_bytes()
    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), **FACTS)
    assert stop.status == 0, stop.stderr
    assert stop.log["filed_from"] == windows_path(folder / "final.avi")
    assert only_file(folder).read_bytes() == recorded


def test_a_title_naming_another_file_after_stopping_files_the_recording_itself(matchrec, capture_application, folder):
    (folder / "final.avi").write_bytes(b"another file")
    capture_application("--record-at-start", "--title-after-stop", "Kestrula: final.avi", destdir=windows_path(folder))
    recorded = (folder / "capture-1.avi").read_bytes()
    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), **FACTS)
    assert stop.status == 0, stop.stderr
    assert only_file(folder, "final.avi").read_bytes() == recorded
    assert (folder / "final.avi").read_bytes() == b"another file"


def test_a_1_gib_recording_is_renamed_in_place(matchrec, capture_application, folder):
    capture_application("--record-at-start", "--bytes", str(1 << 30), destdir=windows_path(folder))
    recording = os.stat(folder / "capture-1.avi")
    stop = matchrec("stop", ZENDRI_MP4_DESTDIR=windows_path(folder), timed=True, **FACTS)
    assert stop.status == 0, stop.stderr
    filed = os.stat(only_file(folder))
    assert filed.st_size == 1 << 30
    assert (filed.st_ino, filed.st_dev) == (recording.st_ino, recording.st_dev), "moved, not copied"
    assert stop.took - stop.log["tail_ms"] / 1000 < 11.5

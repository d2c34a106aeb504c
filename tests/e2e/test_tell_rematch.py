# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""tell_rematch.exe, through which the other tests run their stops: it tells a stop in its tail
that the next match has begun, as a start launched after it does, so that the tail ends at once and
the stop goes on as after a whole one; a run that has no tail it tells nothing."""
import time

import pytest

from checks import AT_ONCE, assert_one_record_chord
from conftest import log_lines
from test_filing import FACTS, only_file
from wine_host import stamps, windows_path


def told_run(desktop, tmp_path, *words, **variables):
    """Runs matchrec.exe with the words through tell_rematch.exe; returns its status, its standard
    error, what the tool printed, and the run's line in a log of its own."""
    log = tmp_path / "told.log"
    env = desktop.environment(MATCHREC_LOG=windows_path(log), **variables)
    status, out, err, _ = desktop.run("tell_rematch.exe", windows_path(desktop.wine["build"] / "matchrec.exe"),
                                      *words, env=env, timeout=400)
    [line] = log_lines(log)
    return status, err, stamps(out), line


# When the stop's tail begins: as soon as it is launched, or only after the start launched before it
# has had its turn, which lasts until an encoder slow to warm up shows the recording.
@pytest.mark.parametrize("slow_start_ms", [None, 5000], ids=["stop alone", "stop behind a slow start"])
def test_a_stop_it_tells_ends_its_tail_at_once_and_files_as_usual(
        desktop, launch_matchrec, capture_application, folder, tmp_path, slow_start_ms):
    destdir = windows_path(folder)
    if slow_start_ms is None:
        application = capture_application("--record-at-start", destdir=destdir)
    else:
        application = capture_application("--start-after", str(slow_start_ms), destdir=destdir)
        start = launch_matchrec("start", ZENDRI_MP4_DESTDIR=destdir)
        application.wait_for("pending-start", timeout=60)
    launched = time.time()

    status, err, told, stop = told_run(desktop, tmp_path, "stop", ZENDRI_MP4_DESTDIR=destdir, **FACTS)

    if slow_start_ms is not None:
        assert start.result().status == 0
    assert (status, err) == (0, "")
    assert told == {"run_pid": stop["pid"], "told_rematch": 1}
    # Behind the start it decided only once the recording showed, seconds after its launch.
    assert stop["was_recording"] is True
    # Within a second here; in an emulated machine the tool's look for the stop's event takes longer,
    # still far short of the 20 s tail.
    assert stop["tail_ended_by_rematch"] is True and stop["tail_ms"] < AT_ONCE * 1000
    # From here on as after a whole tail: the chord, the release and the filing.
    assert_one_record_chord(application, max([launched] + [at for at, what, _ in application.lines() if what == "start"]))
    assert application.did("stop") == ["capture-1.avi"]
    assert stop["released_after_ms"] < 1000 and stop["move_retries"] == 0
    filed = only_file(folder)
    assert stop["filed"] == windows_path(filed) and filed.name.endswith("_stage1_rule2_yes.avi")


# Runs without a tail: the tool passes each on as it is and tells it nothing.
WITHOUT_A_TAIL = {
    "a stop with nothing to stop": ((), ("stop",), 1),
    "words with quotes, backslashes and spaces": (("--record-at-start",), ('st"op\\', "a b\\\\"), 1),
    "a start that fails": (("--hidden",), ("start",), 2),
}


@pytest.mark.parametrize("options, words, status", WITHOUT_A_TAIL.values(), ids=WITHOUT_A_TAIL.keys())
def test_it_passes_on_a_run_without_a_tail_as_it_is_and_tells_it_nothing(
        desktop, capture_application, folder, tmp_path, options, words, status):
    application = capture_application(*options, destdir=windows_path(folder))

    ended, err, told, line = told_run(desktop, tmp_path, *words, ZENDRI_MP4_DESTDIR=windows_path(folder))

    assert line["words"][1:] == list(words)
    assert (ended, line["status"]) == (status, status)
    assert err == ("" if status == 1 else line["error"] + "\r\n"), "the run's own standard error"
    assert told == {"run_pid": line["pid"], "told_rematch": 0}
    assert (line["tail_ms"], line["tail_ended_by_rematch"]) == (None, None)
    assert application.did("stop") == []

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Runs launched moments apart by one launcher take turns in the order it launched them, whichever
of them Wine happens to start up first."""
import random
import shutil
import subprocess
import time

import pytest

from conftest import log_lines
from wine_host import windows_path

# From back to back to about the longest a run takes to start up under Wine.
GAPS_MS = [0, 2, 8, 25, 60, 100]
# A real encoder needs a moment after the chord before its recording file exists.
SLOW_START = ("--start-after", "300")


def launch(desktop, tmp_path, destdir, *runs):
    """Runs matchrec.exe once per (delay in ms after the previous launch, word, stage) through
    launch.exe, as a match-analysis program starts it. Returns the runs' exit statuses and their
    run log lines, both in launch order."""
    log = tmp_path / "launched.log"
    words = [str(part) for run in runs for part in run]
    program = windows_path(desktop.wine["build"] / "matchrec.exe")
    env = desktop.environment(ZENDRI_MP4_DESTDIR=destdir, ZENDRI_RULE="rule2", ZENDRI_WON="yes",
                              MATCHREC_LOG=windows_path(log))
    began_lines = len(log_lines(log))
    status, out, err, _ = desktop.run("launch.exe", program, *words, env=env, timeout=600)
    assert status == 0, err
    launched = [tuple(int(field) for field in line.split()[:2]) for line in out.splitlines()]
    by_pid = {line["pid"]: line for line in log_lines(log)[began_lines:]}
    assert sorted(by_pid) == sorted(pid for pid, _ in launched), "one log line for each run"
    return [code for _, code in launched], [by_pid[pid] for pid, _ in launched]


def filed_under(folder, stage):
    return [p for p in folder.iterdir() if p.name.endswith(f"_{stage}_rule2_yes.avi")]


@pytest.mark.parametrize("gap", GAPS_MS)
def test_a_start_launched_right_after_a_stop_records_the_next_match(desktop, capture_application, folder, tmp_path,
                                                                   gap):
    destdir = windows_path(folder)
    application = capture_application("--record-at-start", *SLOW_START, destdir=destdir)
    size = (folder / "capture-1.avi").stat().st_size

    statuses, lines = launch(desktop, tmp_path, destdir, (0, "stop", "m1"), (gap, "start", "m2"))

    assert statuses == [0, 0], lines
    assert application.did("start") == ["capture-1.avi", "capture-2.avi"]
    assert application.did("stop") == ["capture-1.avi"], "the new match is still being recorded"
    [filed] = filed_under(folder, "m1")
    assert filed.stat().st_size == size
    assert sorted(p.name for p in folder.iterdir()) == sorted([filed.name, "capture-2.avi"])
    assert (lines[1]["earlier_runs"], lines[1]["was_recording"]) == (1, False), "the start waited for the stop"
    assert lines[1]["earlier_pids"] == [lines[0]["pid"]]


@pytest.mark.parametrize("gap", GAPS_MS)
def test_a_stop_launched_right_after_a_start_stops_that_recording(desktop, capture_application, folder, tmp_path, gap):
    destdir = windows_path(folder)
    application = capture_application(*SLOW_START, destdir=destdir)

    statuses, lines = launch(desktop, tmp_path, destdir, (0, "start", "m1"), (gap, "stop", "m1"))

    assert statuses == [0, 0], lines
    assert application.did("start") == ["capture-1.avi"]
    assert application.did("stop") == ["capture-1.avi"], "nothing records on after the match was called off"
    assert [p.name for p in folder.iterdir()] == [filed_under(folder, "m1")[0].name]
    # Whether the start was still alive when the stop looked depends on how fast Wine started the
    # stop; either way the stop decided on the recording the start left.
    assert lines[1]["was_recording"]
    assert lines[1]["earlier_pids"] in ([], [lines[0]["pid"]])


@pytest.mark.parametrize("start_after_ms", [3000, 7000])
def test_a_stop_launched_right_after_a_slow_encoders_start_stops_that_recording(desktop, capture_application, folder,
                                                                               tmp_path, start_after_ms):
    """An encoder that takes seconds to warm up: the start keeps its turn until its recording shows,
    so the stop launched right after it finds that recording."""
    destdir = windows_path(folder)
    application = capture_application("--start-after", str(start_after_ms), destdir=destdir)

    statuses, lines = launch(desktop, tmp_path, destdir, (0, "start", "m1"), (0, "stop", "m1"))

    assert statuses == [0, 0], lines
    assert lines[0]["recording_showed_after_ms"] >= start_after_ms
    assert lines[1]["was_recording"]
    assert application.did("start") == ["capture-1.avi"]
    assert application.did("stop") == ["capture-1.avi"], "nothing records on after the match"
    assert [p.name for p in folder.iterdir()] == [filed_under(folder, "m1")[0].name]


def random_matches(seed, count):
    """Consecutive matches as a launcher would run them: each a start and, after a random length,
    a stop; the next start a random gap later. Gaps and lengths include ones shorter than Wine's
    start-up of a run. Returns (delay after the previous launch, word, stage) triples."""
    chosen = random.Random(seed)
    runs = []
    for match in range(1, count + 1):
        runs.append((0 if match == 1 else chosen.choice([0, 3, 40, 150, 2000]), "start", f"m{match}"))
        runs.append((chosen.choice([0, 5, 60, 400, 5000]), "stop", f"m{match}"))
    return runs


@pytest.mark.parametrize("seed", [7, 2026])
def test_random_consecutive_matches_are_each_filed_once_under_their_own_facts(desktop, capture_application, folder,
                                                                             tmp_path, seed):
    destdir = windows_path(folder)
    runs = random_matches(seed, 3)
    application = capture_application(*SLOW_START, destdir=destdir)

    statuses, lines = launch(desktop, tmp_path, destdir, *runs)

    assert statuses == [0] * len(runs), (runs, lines)
    assert application.did("start") == ["capture-1.avi", "capture-2.avi", "capture-3.avi"]
    assert application.did("stop") == application.did("start"), "nothing records after the last stop"
    for match, line in zip((1, 2, 3), lines[1::2]):
        [filed] = filed_under(folder, f"m{match}")
        assert line["filed_from"].endswith(f"capture-{match}.avi"), "each match files its own recording"
        assert windows_path(filed) == line["filed"]
    assert len(list(folder.iterdir())) == 3, "no recording left behind or filed twice"
    assert_each_waited_for_the_runs_launched_before_it_still_alive(runs, lines)


def assert_each_waited_for_the_runs_launched_before_it_still_alive(runs, lines):
    """Runs end in launch order, so the runs alive at a run's look are the last ones launched before
    it; a start launched while the previous match's stop was at work (it works for 30 s after a
    turn that comes within seconds) finds that stop alive."""
    pids = [line["pid"] for line in lines]
    for index, ((_, word, _), line) in enumerate(zip(runs, lines)):
        earlier = line["earlier_pids"]
        assert sorted(earlier) == sorted(pids[index - len(earlier):index]), (index, line)
        if word == "start" and index > 0:
            assert pids[index - 1] in earlier, (index, line)


def test_a_program_of_the_same_name_elsewhere_holds_up_no_run(desktop, capture_application, folder, tmp_path):
    """Another program whose file is also named matchrec.exe, long-lived and in the same session."""
    destdir = windows_path(folder)
    application = capture_application(*SLOW_START, destdir=destdir)
    impostor = tmp_path / "elsewhere" / "matchrec.exe"
    impostor.parent.mkdir()
    shutil.copy(desktop.wine["build"] / "standin.exe", impostor)
    impostor_log = tmp_path / "elsewhere" / "impostor.log"
    running = subprocess.Popen([str(desktop.wine["loader"]), str(impostor), "--hidden", "--ignore-hotkey", "--log",
                                str(impostor_log)], env=desktop.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while "ready" not in (impostor_log.read_text() if impostor_log.exists() else ""):
            assert running.poll() is None and time.monotonic() < deadline, "the impostor did not start"
            time.sleep(0.05)

        statuses, lines = launch(desktop, tmp_path, destdir, (0, "start", "m1"), (5, "stop", "m1"), (5, "start", "m2"))
    finally:
        running.terminate()
        running.wait(timeout=10)

    assert statuses == [0, 0, 0], lines
    assert (lines[0]["earlier_pids"], lines[0]["waited_for_earlier_runs_ms"]) == ([], 0), "the start waited for nothing"
    assert lines[2]["earlier_pids"][-1:] == [lines[1]["pid"]], "the real runs still take turns"
    assert_each_waited_for_the_runs_launched_before_it_still_alive([(0, "start", "m1"), (5, "stop", "m1"),
                                                                  (5, "start", "m2")], lines)
    assert application.did("start") == ["capture-1.avi", "capture-2.avi"]
    assert application.did("stop") == ["capture-1.avi"]

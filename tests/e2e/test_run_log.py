"""The run log, read back as the program that launched matchrec would read it after a lost match."""
import datetime

from conftest import log_lines
from test_filing import FACTS, only_file
from wine_host import windows_path


def assert_logged_at_the_end(line, run):
    logged = datetime.datetime.fromisoformat(line["time"])
    assert run.began - 1 <= logged.timestamp() <= run.began + run.seconds + 1
    assert logged.utcoffset() == datetime.datetime.now().astimezone().utcoffset()
    assert isinstance(line["pid"], int) and line["pid"] > 0


def test_each_run_leaves_a_line_that_says_what_it_saw_and_did(matchrec, capture_application, folder, tmp_path):
    log = tmp_path / "logs" / "matchrec.log"
    log.parent.mkdir()
    settings = {"ZENDRI_MP4_DESTDIR": windows_path(folder), "MATCHREC_LOG": windows_path(log), **FACTS}
    application = capture_application(destdir=windows_path(folder))

    start = matchrec("start", **settings)
    application.wait_for("start", timeout=5)
    stop = matchrec("stop", **settings)
    application.close()
    # A capture application that renames its recording to a file it never writes.
    capture_application("--record-at-start", "--title-after-stop", "Kestrula: gone.avi", destdir=windows_path(folder))
    failed = matchrec("stop", **settings)

    assert [start.status, stop.status, failed.status] == [0, 0, 2]
    started, filed, lost = log_lines(log)
    for line, run, word in ((started, start, "start"), (filed, stop, "stop"), (lost, failed, "stop")):
        assert_logged_at_the_end(line, run)
        assert line["words"][1:] == [word]
        assert line["lock"] == "acquired" and line["waited_for_other_run_ms"] < 1000

    assert (started["title"], started["recording"], started["was_recording"]) == ("Kestrula", "", False)
    assert started["chord"] is True
    assert (started["filed_from"], started["filed"], started["status"], started["error"]) == (None, None, 0, None)

    recording = windows_path(folder / "capture-1.avi")
    assert (filed["title"], filed["recording"], filed["was_recording"]) == ("Kestrula: capture-1.avi", recording, True)
    assert (filed["chord"], filed["move_retries"], filed["filed_from"]) == (True, 0, recording)
    assert filed["filed"] == windows_path(folder / only_file(folder, "capture-2.avi", "capture-1.avi").name)
    assert (filed["status"], filed["error"]) == (0, None)

    assert lost["filed_from"] == windows_path(folder / "gone.avi") and lost["filed"] is None
    assert lost["status"] == 2
    assert lost["error"] == failed.stderr.strip() and "gone.avi" in lost["error"]


def test_a_log_that_cannot_be_written_changes_nothing_else(matchrec, capture_application, folder, tmp_path):
    settings = {"ZENDRI_MP4_DESTDIR": windows_path(folder), "MATCHREC_LOG": windows_path(tmp_path / "no" / "x.log")}
    application = capture_application(destdir=windows_path(folder))

    start = matchrec("start", **settings)
    again = matchrec("start", **settings)

    assert (start.status, again.status) == (0, 1)
    application.wait_for("start", timeout=5)
    assert application.did("start") == ["capture-1.avi"]
    for run in (start, again):
        assert run.stderr.count("\n") == 1 and "could not write the log" in run.stderr
    assert not (tmp_path / "no").exists()


def test_without_a_log_no_run_writes_anything(matchrec, capture_application, folder, tmp_path):
    work = tmp_path / "work"
    work.mkdir()
    capture_application(destdir=windows_path(folder))
    before = sorted(p.name for p in tmp_path.iterdir())
    start = matchrec("start", cwd=work, ZENDRI_MP4_DESTDIR=windows_path(folder), MATCHREC_LOG="")
    assert start.status == 0 and start.stderr == ""
    assert list(work.iterdir()) == []
    assert sorted(p.name for p in tmp_path.iterdir()) == before

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""One match, as the launching program plays it: matchrec start, a few seconds of recording,
matchrec stop with the match facts, against the stand-in capture application under Wine."""
import pathlib
import shutil
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

from standin import CaptureApplication  # noqa: E402
from wine_host import Desktop, missing_program, windows_path  # noqa: E402

FACTS = {"ZENDRI_STAGE": "Harbor", "ZENDRI_RULE": "Zones", "ZENDRI_WON": "win"}


def main():
    problem = missing_program()
    if problem:
        sys.exit(f"demo: {problem}")
    recordings = ROOT / "build/demo/recordings"
    shutil.rmtree(recordings, ignore_errors=True)
    recordings.mkdir(parents=True)
    destdir = windows_path(recordings)
    with tempfile.TemporaryDirectory(prefix="matchrec-demo-") as work:
        print("demo: starting Xvfb, a Wine prefix and the stand-in capture application")
        desktop = Desktop(work)
        application = None
        try:
            application = CaptureApplication(desktop, work, destdir=destdir)
            env = desktop.environment(ZENDRI_MP4_DESTDIR=destdir, **FACTS)
            status, _, err, seconds = desktop.run("matchrec.exe", "start", env=env)
            print(f"demo: matchrec start -> exit status {status} after {seconds:.1f} s {err.strip()}")
            application.wait_for("start", timeout=10)
            print("demo: the capture application is recording:", ", ".join(application.did("start")))
            time.sleep(3)
            print("demo: matchrec stop (records 20 s more, presses Ctrl+Z, files the recording once it is let go)")
            status, _, err, seconds = desktop.run("matchrec.exe", "stop", env=env)
            print(f"demo: matchrec stop -> exit status {status} after {seconds:.1f} s {err.strip()}")
        finally:
            if application:
                application.close()
            desktop.close()
    print(f"demo: {recordings} now holds:")
    for recording in sorted(recordings.iterdir()):
        print(f"  {recording.name}  ({recording.stat().st_size} bytes)")
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

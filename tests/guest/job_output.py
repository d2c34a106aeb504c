# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""A job for the guest, run by tests/guest/test_job_output.py:
    python3 tests/guest/job_output.py LINES SECONDS STATUS [--wine] [--crash-at N] [--token=WORD]
With --wine it first starts an X server, a wineserver and Wine programs (cmd.exe, which starts the
prefix's background processes, then matchrec.exe), all writing where it writes, and leaves them
running. It then writes LINES numbered lines over SECONDS, odd ones on standard output and even
ones on standard error, every 500th through Wine's cmd.exe when Wine runs; with --crash-at it
crashes the guest's kernel once line N is out. Then it exits with STATUS. The token only marks the
job's command line."""
import os
import pathlib
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts"))
from windows_builds import BUILDS  # noqa: E402

lines, seconds, status = (int(word) for word in sys.argv[1:4])
wine = "--wine" in sys.argv
crash_at = int(sys.argv[sys.argv.index("--crash-at") + 1]) if "--crash-at" in sys.argv else None
arch = BUILDS["x86"]["wine_arch"]
env = {**os.environ, "WINEPREFIX": f"/var/cache/matchrec/wine/template-{arch}", "WINEARCH": arch,
       "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}


def line(number):
    return f"line {number:05} {'out' if number % 2 else 'err'} " + "x" * 60


if wine:
    read, write = os.pipe()
    subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp"], pass_fds=[write])
    os.close(write)
    env["DISPLAY"] = ":" + os.read(read, 16).decode().strip()
    subprocess.run(["wineserver", "-p"], env=env, check=True)
    subprocess.run(["wine", "cmd.exe", "/c", "echo", "cmd.exe ran"], env=env, check=True)
    pathlib.Path("/tmp/matchrec.exe").write_bytes(pathlib.Path("build/windows-x86/matchrec.exe").read_bytes())
    print(f"matchrec.exe ended with status {subprocess.run(['wine', '/tmp/matchrec.exe'], env=env).returncode}",
          flush=True)
start = time.monotonic()
for number in range(1, lines + 1):
    if wine and number % 500 == 0:
        # Word by word: Wine quotes a word with spaces, and echo would show the quotes.
        subprocess.run(["wine", "cmd.exe", "/c", "echo", *line(number).split()], env=env, check=True)
    else:
        print(line(number), file=sys.stdout if number % 2 else sys.stderr, flush=True)
    if number == crash_at:
        pathlib.Path("/proc/sys/kernel/sysrq").write_text("1")
        pathlib.Path("/proc/sysrq-trigger").write_text("c")
    time.sleep(max(0.0, start + seconds * number / lines - time.monotonic()))
sys.exit(status)

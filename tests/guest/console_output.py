# SPDX-License-Identifier: MIT
"""A trial of the guest's console, run there by hand:
    scripts/guest.sh run -- python3 tests/guest/console_output.py [--straight-to-console]
It starts an X server, a wineserver and Wine programs (a console program first, which starts the
prefix's background processes, then matchrec.exe), all writing where it writes, leaves them
running, then prints 100 numbered lines (8.8 KB) and a last line. With --straight-to-console it
writes to the serial console itself, which its children then share, as every job did when the
guest's init gave jobs the console; without it, it writes where the init sends a job's output.
The host should see all 101 lines."""
import os
import pathlib
import shutil
import subprocess
import sys
import time

if "--straight-to-console" in sys.argv:
    console = os.open("/dev/ttyS0", os.O_WRONLY | os.O_NOCTTY)
    os.dup2(console, 1)
    os.dup2(console, 2)

env = {**os.environ, "WINEPREFIX": "/var/cache/matchrec/wine/template-win32", "WINEARCH": "win32",
       "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "DISPLAY": ":7"}
subprocess.Popen(["Xvfb", ":7", "-nolisten", "tcp"], stderr=subprocess.DEVNULL)
deadline = time.monotonic() + 60
while not pathlib.Path("/tmp/.X11-unix/X7").exists() and time.monotonic() < deadline:
    time.sleep(0.1)
subprocess.run(["wineserver", "-p"], env=env, check=True)
subprocess.run(["wine", "cmd.exe", "/c", "echo", "cmd.exe ran"], env=env)
shutil.copy("build/windows-x86/matchrec.exe", "/tmp/matchrec.exe")
status = subprocess.run(["wine", "/tmp/matchrec.exe"], env=env).returncode
flags = int(next(line for line in pathlib.Path("/proc/self/fdinfo/1").read_text().splitlines()
                 if line.startswith("flags:")).split()[1], 8)
for number in range(1, 101):
    print(f"line {number:03} " + "x" * 78)
print(f"the last line: matchrec.exe ended with status {status}; its output "
      f"{'is' if flags & os.O_NONBLOCK else 'is not'} non-blocking after Wine")

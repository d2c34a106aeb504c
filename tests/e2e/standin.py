# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The stand-in capture application, driven from a test: started, read through its log, ended."""
import pathlib
import re
import time

LINE = re.compile(r"at=(\d+) (\S+) ?(.*)")
KEY = re.compile(r"vk=(\d+) scan=(\d+) (down|up) injected=([01]) time=(\d+)")


class CaptureApplication:
    def __init__(self, desktop, folder, *options, destdir=None, cwd=None):
        """Starts the stand-in; destdir is the recordings folder it is given (None: unset)."""
        self.log = pathlib.Path(folder) / "standin.log"
        variables = {} if destdir is None else {"ZENDRI_MP4_DESTDIR": destdir}
        self.process = desktop.start("standin.exe", "--log", str(self.log), *options,
                                     env=desktop.environment(**variables), cwd=cwd)
        self.wait_for("ready", timeout=60)

    def lines(self):
        """(seconds since the epoch, what, rest) for every line logged so far."""
        if not self.log.exists():
            return []
        parsed = []
        for line in self.log.read_text(encoding="utf-8").splitlines():
            match = LINE.fullmatch(line)
            if match:
                parsed.append((int(match[1]) / 1000, match[2], match[3]))
        return parsed

    def wait_for(self, what, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [line for line in self.lines() if line[1] == what]
            if found:
                return found
            if self.process.poll() is not None:
                errors = [f"{kind} {rest}" for _, kind, rest in self.lines() if kind == "error"]
                raise RuntimeError(f"the stand-in ended with {self.process.returncode} before '{what}' {errors}")
            time.sleep(0.05)
        raise TimeoutError(f"the stand-in never logged '{what}'")

    def keys(self):
        """Every key event its hook saw: (seconds, vk, scan, down, injected, hook time in ms)."""
        events = []
        for at, what, rest in self.lines():
            if what == "key":
                vk, scan, direction, injected, hook_time = KEY.fullmatch(rest).groups()
                events.append((at, int(vk), int(scan), direction == "down", injected == "1", int(hook_time)))
        return events

    def did(self, what):
        return [rest for _, kind, rest in self.lines() if kind == what]

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)

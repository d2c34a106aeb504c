# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Runs the Windows programs under Wine on a private X display.

Each Desktop is one Xvfb display and one Wine prefix with its own wineserver, copied from a
template booted once. MATCHREC_WINDOWS_ARCH picks the build: x86 (the shipped 32-bit program under
32-bit Wine) or x64 (the 64-bit build under 64-bit Wine); unset, x86 where the kernel runs 32-bit
code and x64 elsewhere. MATCHREC_BUILDS names another folder holding the builds (windows-x86/,
windows-x64/), and MATCHREC_WINE_TEMPLATES another folder for the template prefixes.
"""
import fcntl
import os
import pathlib
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts"))
from windows_builds import BUILDS  # noqa: E402
# The Debian package each program the harness runs comes from; `make setup` installs them all.
PACKAGES = {"wine": "wine32:i386", "wineserver32": "wine32:i386", "wine64": "wine64", "wineserver64": "wine64",
            "Xvfb": "xvfb", "i686-w64-mingw32-objdump": "binutils-mingw-w64-i686",
            "x86_64-w64-mingw32-objdump": "binutils-mingw-w64-x86-64", "hyperfine": "hyperfine"}


def can_run_32bit():
    """Whether this kernel runs 32-bit programs, as set-up and the test script ask it."""
    done = subprocess.run([ROOT / "scripts/runs-32bit.sh"], stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise RuntimeError("scripts/runs-32bit.sh could not ask the kernel (see its line above)")
    return done.stdout.strip() == "yes"


def stamps(output):
    """What stamped_run.exe prints after matchrec's run: each stamp's name and integer value."""
    return {name: int(value) for name, value in (line.split() for line in output.splitlines())}


# Each build with the Wine loader and server of its word size, and the objdump of its compilers.
FLAVOURS = {
    name: {"arch": build["wine_arch"], "loader": pathlib.Path(build["wine_loader"]),
           "server": pathlib.Path(build["wineserver"]), "objdump": f"{build['mingw']}-objdump",
           "format": build["pe_format"]}
    for name, build in BUILDS.items()
}


def flavour(name=None):
    """The build under test, or the one named, and the Wine binaries that run it."""
    name = name or os.environ.get("MATCHREC_WINDOWS_ARCH") or ("x86" if can_run_32bit() else "x64")
    if name not in FLAVOURS:
        raise ValueError(f"MATCHREC_WINDOWS_ARCH is x86 or x64, not {name!r}")
    builds = pathlib.Path(os.environ.get("MATCHREC_BUILDS") or ROOT / "build")
    templates = pathlib.Path(os.environ.get("MATCHREC_WINE_TEMPLATES") or ROOT / "build/wine")
    return {"name": name, "build": builds / f"windows-{name}",
            "template": templates / f"template-{FLAVOURS[name]['arch']}", **FLAVOURS[name]}


def missing_program(*others):
    """One line naming the first program the harness needs that this machine lacks, or None.
    The Wine loader and server of this machine's flavour and Xvfb are always needed."""
    wine = flavour()
    for program in (wine["loader"], wine["server"], "Xvfb", *others):
        if not shutil.which(program):
            name = pathlib.Path(program).name
            return (f"{program} is missing: `make setup` installs it "
                    f"(Debian package {PACKAGES.get(name, name)})")
    return None


def windows_path(path):
    """The Wine path of a Unix path: drive Z: is the root."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def unix_path(path):
    """The Unix path of a Wine path on drive Z:, the root; None for any other."""
    return pathlib.Path(path[2:].replace("\\", "/")) if path[:2].upper() == "Z:" else None


def wine_environment(prefix, display, wine):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ZENDRI_", "WINE"))}
    env.update(WINEPREFIX=str(prefix), WINEARCH=wine["arch"], WINELOADER=str(wine["loader"]),
               WINESERVER=str(wine["server"]), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               DISPLAY=display)
    return env


SOCKET_FOLDER = pathlib.Path("/tmp/.X11-unix")


def prepare_socket_folder():
    """Makes the folder of the X servers' sockets before any server starts: two servers starting at
    once on a new /tmp race to make it, and the loser runs without a socket."""
    try:
        SOCKET_FOLDER.mkdir()
    except FileExistsError:
        return
    os.chmod(SOCKET_FOLDER, 0o1777)


def read_line(fd, timeout):
    """The first line written to a pipe, without its newline; what came before the end, the
    writer's exit or the timeout when no whole line came."""
    deadline = time.monotonic() + timeout
    got = b""
    while b"\n" not in got:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 64)
        if not chunk:
            break
        got += chunk
    return got.split(b"\n")[0].decode(errors="replace").strip()


def boot_template(template, wine):
    """Boots the template prefix once; concurrent callers wait for the first."""
    template.parent.mkdir(parents=True, exist_ok=True)
    with open(template.parent / (template.name + ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if (template / ".booted").exists():
            return
        shutil.rmtree(template, ignore_errors=True)
        env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
        subprocess.run([ROOT / "scripts/wine-prefix.sh", template, wine["arch"], wine["loader"], wine["server"]],
                       env=env, check=True)


class Desktop:
    """One X display and one Wine prefix; programs run in it one after another."""

    def __init__(self, workdir, arch=None):
        self.wine = flavour(arch)
        self.workdir = pathlib.Path(workdir)
        boot_template(self.wine["template"], self.wine)
        self._start_display()
        self.prefix = self.workdir / f"prefix-{self.display[1:]}"
        shutil.rmtree(self.prefix, ignore_errors=True)
        subprocess.run(["cp", "-a", self.wine["template"], self.prefix], check=True)
        self.env = wine_environment(self.prefix, self.display, self.wine)
        self.server = subprocess.Popen([self.wine["server"], "-f", "-p"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The first program starts the prefix's background processes; they must not inherit the
        # output of a program under test, or reading it would never end.
        subprocess.run([self.wine["loader"], "cmd.exe", "/c", "exit"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def _start_display(self, attempts=3):
        """Starts Xvfb on a display it picks itself. The server takes the first display no other
        server holds, in any root on the machine, and tells its number once it listens: no two
        servers, of this run or another started at the same moment, can end up on one display.
        One that does not come up is tried again, up to attempts in all; then the worker gives up
        with Xvfb's own words."""
        prepare_socket_folder()
        for attempt in range(1, attempts + 1):
            self.xvfb_log = self.workdir / f"xvfb-{os.getpid()}-{attempt}.log"
            ready, told = os.pipe()
            with open(self.xvfb_log, "wb") as log:
                self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-screen", "0", "1024x768x24",
                                              "-nolisten", "tcp"], stdout=log, stderr=subprocess.STDOUT,
                                             pass_fds=(told,))
            os.close(told)
            try:
                number = read_line(ready, timeout=30)
            finally:
                os.close(ready)
            if number.isdigit():
                self.display = f":{number}"
                return
            self.xvfb.kill()
            said = self.xvfb_log.read_text(errors="replace").strip().splitlines()[-3:]
            problem = f"Xvfb did not start (status {self.xvfb.wait()}): " + " | ".join(said)
            if attempt == attempts:
                raise RuntimeError(f"{problem} (tried {attempts} times)")
            print(f"wine_host: {problem}; trying again", file=sys.stderr)

    def environment(self, **variables):
        env = dict(self.env)
        env.update(variables)
        return env

    def command(self, exe, *args):
        return [str(self.wine["loader"]), str(self.wine["build"] / exe), *args]

    def run(self, exe, *args, env=None, cwd=None, timeout=120):
        """Runs a program to its end; returns (status, stdout, stderr, seconds)."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            began = time.monotonic()
            status = subprocess.run(self.command(exe, *args), env=env or self.env, cwd=cwd, stdout=out,
                                    stderr=err, timeout=timeout).returncode
            seconds = time.monotonic() - began
            out.seek(0)
            err.seek(0)
            return status, out.read().decode(errors="replace"), err.read().decode(errors="replace"), seconds

    def start(self, exe, *args, env=None, cwd=None):
        return subprocess.Popen(self.command(exe, *args), env=env or self.env, cwd=cwd,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_shell(self, folder):
        """Opens a folder window of the prefix's own shell, explorer.exe, on a Windows path."""
        return subprocess.Popen([str(self.wine["loader"]), "explorer.exe", folder], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def end_shell(self, shell):
        shell.terminate()
        shell.wait(timeout=10)

    def map_drive(self, letter, unix_folder):
        link = self.prefix / "dosdevices" / f"{letter.lower()}:"
        if link.is_symlink():
            link.unlink()
        link.symlink_to(unix_folder)
        return f"{letter.upper()}:\\"

    def close(self):
        subprocess.run([self.wine["server"], "-k"], env=self.env, capture_output=True)
        for process in (self.server, self.xvfb):
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(self.prefix, ignore_errors=True)

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Stand-ins for the programs scripts/guest.sh drives, so that it builds and boots guests in a few
seconds with no network: mmdebstrap makes a small root file system and runs its customize hooks as
the real one does; qemu reads its options as qemu does (a doubled comma is a comma, a serial port's
file name is taken as it is) and plays the guest with its init: a Wine prefix job writes the
prefix's mark into the disk image with debugfs, any other job runs on this machine in the checkout
(unless STANDIN_LOG holds refuse-jobs: then qemu fails to start), in a session of its own, its output
into the job folder's output file, with a few lines of console beside it. Each boot's record and its
job's command are kept as qemu.N and command.N. A job stops the machine midway with
`kill -KILL $STANDIN_QEMU 0`, which ends qemu and the job as a machine's end would. mke2fs only
records what it is given and runs the real one, for a disk of 64 MB (the stand-ins' root is a few
files); debugfs is the real one. They run under Debian's python3, as the project's scripts do:
another one first on PATH may take a second to start. Everything the stand-ins see is written into
a folder of the test's (STANDIN_LOG)."""
import os
import pathlib
import signal
import time

from windows_builds import BUILDS

# Where the guest's image keeps the 32-bit program's Wine prefix.
TEMPLATE = f"/var/cache/matchrec/wine/template-{BUILDS['x86']['wine_arch']}"

MMDEBSTRAP = r'''#!/usr/bin/python3
import os, pathlib, subprocess, sys, time
log = pathlib.Path(os.environ["STANDIN_LOG"])
calls = sorted(log.glob("mmdebstrap.*"))
(log / f"mmdebstrap.{len(calls)}").write_text("\n".join(sys.argv[1:]) + "\n")
(log / "pids").mkdir(exist_ok=True)
(log / "pids" / str(os.getpid())).write_text("mmdebstrap")
hold = log / "hold-mmdebstrap"
while hold.exists():
    time.sleep(0.05)
options = [a for a in sys.argv[1:] if a.startswith("--")]
codename, tree = [a for a in sys.argv[1:] if not a.startswith("--")][:2]
tree = pathlib.Path(tree)
for folder in ("boot", "sbin", "usr/local/sbin", "TEMPLATE_PARENT"):
    (tree / folder).mkdir(parents=True, exist_ok=True)
(tree / "boot/vmlinuz-6.1.0-amd64").write_text("kernel")
(tree / "boot/initrd.img-6.1.0-amd64").write_text("initrd")
for option in options:
    if option.startswith("--customize-hook="):
        hook = option.split("=", 1)[1]
        if subprocess.run(["sh", "-c", hook, "exec", str(tree)]).returncode != 0:
            sys.exit("mmdebstrap: customize hook failed")
'''.replace("TEMPLATE_PARENT", TEMPLATE.lstrip("/"))

QEMU = r'''#!/usr/bin/python3
import os, pathlib, subprocess, sys, time
log = pathlib.Path(os.environ["STANDIN_LOG"])
args = sys.argv[1:]

def qemu_options(text):
    """key=value pairs of one option as qemu reads them: ",," is a comma, "," ends a pair."""
    pairs, word, i = [], "", 0
    while i < len(text):
        if text[i] == "," and text[i + 1:i + 2] == ",":
            word, i = word + ",", i + 2
        elif text[i] == ",":
            pairs.append(word); word, i = "", i + 1
        else:
            word, i = word + text[i], i + 1
    pairs.append(word)
    return dict(pair.split("=", 1) if "=" in pair else (pair, "") for pair in pairs)

def value(name):
    return args[args.index(name) + 1]

if "-drive" not in args:  # the accelerator probe
    sys.exit(1)
(log / "pids").mkdir(exist_ok=True)
(log / "pids" / str(os.getpid())).write_text("qemu")
fds = sorted(os.readlink(f"/proc/self/fd/{fd}") for fd in os.listdir("/proc/self/fd")
             if os.path.exists(f"/proc/self/fd/{fd}"))
drive = qemu_options(value("-drive"))
share = qemu_options(value("-virtfs"))
job = value("-append").split("matchrec.job=")[1].split()[0]
record = {"args": args, "fds": fds, "drive": drive, "share": share}
# Two boots may start together: each claims a number of its own, or both would write one file.
number = 0
while True:
    try:
        claimed = os.open(log / f"qemu.{number}", os.O_WRONLY | os.O_CREAT | os.O_EXCL)
        break
    except FileExistsError:
        number += 1
with os.fdopen(claimed, "w") as out:
    out.write(repr(record))
disk, checkout = pathlib.Path(drive["file"]), pathlib.Path(share["path"])
if not disk.is_file() or not (checkout / "build/guest/jobs" / job).is_dir():
    sys.exit(f"qemu: could not open {disk} or {checkout}")

def debugfs(*command, write=False):
    return subprocess.run(["debugfs", *(["-w"] if write else []), "-R", " ".join(command), str(disk)],
                          capture_output=True, text=True)

jobdir = checkout / "build/guest/jobs" / job
command = (jobdir / "command").read_text()
(log / f"command.{number}").write_text(command)
if (log / "refuse-jobs").exists():
    sys.exit("qemu-system-x86_64: cannot set up guest memory 'pc.ram': Cannot allocate memory")
if "wine-prefix.sh" in command:
    seen = "Inode:" in debugfs("stat", "/half-booted").stdout
    (log / f"prepare.{number}").write_text(f"half-booted seen: {seen}\n")
    behaviour = (log / "prepare").read_text().strip() if (log / "prepare").exists() else "boots"
    if behaviour == "refused":
        sys.exit("qemu-system-x86_64: cannot set up guest memory 'pc.ram': Cannot allocate memory")
    empty = log / "empty"
    empty.write_text("")
    if behaviour == "interrupted":
        debugfs("write", str(empty), "/half-booted", write=True)
        (log / "prepare-started").write_text("")
        while True:
            time.sleep(1)
    if behaviour == "boots":
        debugfs("write", str(empty), "TEMPLATE/.booted", write=True)
    (jobdir / "status").write_text("0\n")
    sys.exit(0)
serial = value("-serial")
def say(line):
    if serial.startswith("file:"):
        with open(serial[len("file:"):], "a") as console:
            console.write(line + "\r\n")
say("[    0.000000] Linux version 6.1.0-stand-in")
with open(jobdir / "output", "ab") as output:
    done = subprocess.run(["bash", str(jobdir / "command")], cwd=checkout, stdin=subprocess.DEVNULL, stdout=output,
                          stderr=subprocess.STDOUT, start_new_session=True,
                          env={**os.environ, "STANDIN_QEMU": str(os.getpid())})
(jobdir / "status").write_text(f"{done.returncode}\n")
say(f"guest: the job ended with status {done.returncode}")
'''.replace("TEMPLATE", TEMPLATE)


MKE2FS = r'''#!/usr/bin/python3
import os, pathlib, sys
log = pathlib.Path(os.environ["STANDIN_LOG"])
(log / f"mke2fs.{len(list(log.glob('mke2fs.*')))}").write_text("\n".join(sys.argv[1:]) + "\n")
os.execv("/sbin/mke2fs", ["mke2fs", *sys.argv[1:-1], "64M"])
'''


def install(folder):
    """Writes the stand-ins into FOLDER/bin and returns the environment that puts them first."""
    bin = folder / "bin"
    bin.mkdir(parents=True, exist_ok=True)
    for name, text in (("mmdebstrap", MMDEBSTRAP), ("qemu-system-x86_64", QEMU), ("mke2fs", MKE2FS)):
        (bin / name).write_text(text)
        (bin / name).chmod(0o755)
    log = folder / "log"
    log.mkdir(exist_ok=True)
    return {"PATH": f"{bin}:{os.environ['PATH']}", "STANDIN_LOG": str(log)}


def qemu_calls(log):
    return [eval(path.read_text()) for path in sorted(log.glob("qemu.*"), key=lambda p: int(p.suffix[1:]))]


def wait_for(condition, what, seconds=60):
    """Polls the programs' own state; the bound only ends a run that would otherwise hang."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {seconds} s for {what}")
        time.sleep(0.05)


def waits_for_build_lock(pid):
    """Whether a process below PID is taking the build lock: `flock 9` ends as soon as it holds it."""
    children = [pid]
    while children:
        pid = children.pop()
        try:
            if pathlib.Path(f"/proc/{pid}/cmdline").read_bytes() == b"flock\x009\x00":
                return True
            for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
                children += [int(c) for c in (task / "children").read_text().split()]
        except (FileNotFoundError, ProcessLookupError):
            continue
    return False


def still_running(log):
    """The stand-ins started so far that have not ended."""
    running = []
    for path in (log / "pids").glob("*") if (log / "pids").exists() else []:
        try:
            state = pathlib.Path(f"/proc/{path.name}/stat").read_text().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:
            continue
        if state != "Z":
            running.append(path.read_text())
    return sorted(running)


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()

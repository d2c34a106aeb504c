# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""How scripts/guest.sh builds, keeps, sizes and removes its virtual machines, with stand-ins for
mmdebstrap and qemu (guest_standins.py) and a machine's apt configuration made in a temporary folder:
no network, no real boot."""
import fcntl
import os
import pathlib
import re
import shlex
import shutil
import signal
import subprocess
import threading
import time

import pytest

from conftest import CODENAME, ROOT
from guest_standins import TEMPLATE, install, qemu_calls, still_running, stop, wait_for, waits_for_build_lock
from test_apt_configurations import make_machine, stanza
from test_fresh_root import can_make_mount_namespaces

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="building a guest needs root")
needs_mount_namespaces = pytest.mark.skipif(not can_make_mount_namespaces(), reason="needs a mount namespace "
                                            "(not inside make fresh's own chroot)")

SCRIPTS = ["scripts/guest.sh", *(f"scripts/guest/{part}.sh" for part in ("init", "size", "image", "boot", "keep")),
           "scripts/apt-private.sh", "scripts/apt_sources.py", "scripts/wine-prefix.sh", "scripts/windows_builds.py"]
INLINE_KEY = "\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mQINBGPL\n -----END PGP PUBLIC KEY BLOCK-----"
ENTRIES = {"sources.list.d/debian.sources": stanza(CODENAME, signed_by=INLINE_KEY)}


class Guests:
    """A checkout holding guest.sh, the machine it runs on and the cache its guests go to."""

    def __init__(self, folder, cache=None):
        self.checkout = folder / "checkout"
        for name in SCRIPTS:
            (self.checkout / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, self.checkout / name)
        self.cache = cache or folder / "cache"
        self.log = folder / "log"
        self.env = {**os.environ, **install(folder), "MATCHREC_GUEST_CACHE": str(self.cache),
                    **make_machine(folder / "machine", ENTRIES)}

    def start(self, *args, **env):
        return subprocess.Popen([self.checkout / "scripts/guest.sh", *args], env={**self.env, **env}, text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)

    def run(self, *args, **env):
        process = self.start(*args, **env)
        out, err = process.communicate(timeout=300)
        return subprocess.CompletedProcess(process.args, process.returncode, out, err)

    def ready(self):
        """The keys of the whole guests in the cache."""
        return sorted(path.parent.name for path in self.cache.glob("*/ready"))

    def builds(self):
        return len(list(self.log.glob("mmdebstrap.*")))


def last_used(folder, days):
    """Dates a guest's folder, and its stamps where it has them, DAYS back."""
    stamp = time.time() - days * 86400
    for path in (folder / "ready", folder / "used", folder):
        if path.exists():
            os.utime(path, (stamp, stamp))


def build(guests, **env):
    done = guests.run("build", **env)
    assert done.returncode == 0, done.stderr
    return done


def disk_file(disk, path):
    """A file's text inside a disk image, None when it is not there."""
    done = subprocess.run(["debugfs", "-R", f"cat {path}", disk], capture_output=True, text=True)
    return None if "not found" in done.stderr else done.stdout


# What a cache folder held besides this checkout's guest, and whether a build leaves it: what
# guest.sh did not make stays; of its own guests of other keys, once the new one is ready, the one
# used most recently stays beside it, and so does any that a run is using. used: days since the
# guest's last use (its stamp).
OTHERS = {
    "someone's folder": dict(files={"pip/wheel.whl": "wheel"}, stays=True),
    "someone's files named like the build's lock and the accelerator's answer": dict(
        files={"lock": "someone's lock", "accelerator": "someone's notes"}, stays=True),
    "someone's folder named like a key": dict(files={"0123456789abcdef/notes.txt": "notes"}, stays=True),
    "someone's folder holding a file of a guest's name": dict(files={"fontconfig/disk.img": "x"}, stays=True),
    "someone's folder named like a key, holding only a guest's files": dict(
        files={"3333333333333333/vmlinuz": "k", "3333333333333333/disk.img": "x", "3333333333333333/ready": ""},
        used=7, stays=True),
    "a guest of another key used an hour ago": dict(
        files={"1111111111111111/matchrec-guest": "", "1111111111111111/disk.img": "x", "1111111111111111/ready": "",
               "1111111111111111/used": ""}, used=1 / 24, stays=True),
    "a guest of another key used two days ago": dict(
        files={"4444444444444444/matchrec-guest": "", "4444444444444444/disk.img": "x", "4444444444444444/ready": "",
               "4444444444444444/used": ""}, used=2, stays=False),
    "a guest of another key used a month ago that a run is booting": dict(
        files={"2222222222222222/matchrec-guest": "", "2222222222222222/disk.img": "x", "2222222222222222/ready": "",
               "2222222222222222/used": ""}, used=30, held=True, stays=True),
}


@pytest.mark.parametrize("prepare", ["boots", "refused"])
def test_a_build_removes_only_its_own_old_unused_guests_once_the_new_one_is_ready(prepare, tmp_path):
    shared = tmp_path / "shared-cache"
    guests = Guests(tmp_path, cache=shared)
    held = []
    for name, row in OTHERS.items():
        for file, text in row["files"].items():
            (shared / file).parent.mkdir(parents=True, exist_ok=True)
            (shared / file).write_text(text)
        folder = shared / next(iter(row["files"])).split("/")[0]
        if "used" in row:
            last_used(folder, row["used"])
        if row.get("held"):
            held.append(os.open(folder, os.O_RDONLY))
            fcntl.flock(held[-1], fcntl.LOCK_SH)
    (guests.log / "prepare").write_text(prepare)
    try:
        done = guests.run("build")
    finally:
        for folder in held:
            os.close(folder)

    assert (done.returncode == 0) == (prepare == "boots"), done.stderr
    left = {name: all((shared / file).is_file() and (shared / file).read_text() == text for file, text in row["files"].items())
            for name, row in OTHERS.items()}
    assert left == {name: row["stays"] or prepare != "boots" for name, row in OTHERS.items()}
    removed = sorted(re.findall(r"^guest: removed the guest (\w+), last used .*: only the 2 used most recently are kept$",
                                done.stdout, re.M))
    assert removed == (["4444444444444444"] if prepare == "boots" else [])


def test_two_checkouts_whose_guests_differ_keep_both_and_a_third_removes_the_one_used_least_recently(tmp_path):
    shared = tmp_path / "shared-cache"
    first, second, third = (Guests(tmp_path / name, cache=shared) for name in ("first", "second", "third"))
    edit(second, "scripts/guest/image.sh", " procps", " procps less")
    edit(third, "scripts/guest/image.sh", " procps", " procps file")
    outputs = []
    for guests in (first, second, first, second, first, second, first):
        done = guests.run("run", "--", "true")
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    keys = {name: guests.run("key").stdout.strip() for name, guests in (("first", first), ("second", second), ("third", third))}
    assert (first.builds(), second.builds(), sorted(first.ready())) == (1, 1, sorted([keys["first"], keys["second"]]))
    assert not any("removed" in output for output in outputs)

    done = third.run("run", "--", "true")
    assert done.returncode == 0, done.stderr
    assert sorted(third.ready()) == sorted([keys["first"], keys["third"]])
    [line] = [line for line in done.stdout.splitlines() if "removed" in line]
    assert line.startswith(f"guest: removed the guest {keys['second']}, last used ")


def test_a_guest_in_use_is_never_removed(tmp_path):
    shared = tmp_path / "shared-cache"
    first, second, third = (Guests(tmp_path / name, cache=shared) for name in ("first", "second", "third"))
    edit(second, "scripts/guest/image.sh", " procps", " procps less")
    edit(third, "scripts/guest/image.sh", " procps", " procps file")
    build(first)
    running, release = tmp_path / "running", tmp_path / "release"
    in_use = first.start("run", "--", "sh", "-c", f"touch {running}; while [ ! -e {release} ]; do sleep 0.05; done")
    try:
        wait_for(running.exists, "the first checkout's job")
        build(second)
        done = build(third)
        assert in_use.poll() is None
        assert len(first.ready()) == 3 and "removed" not in done.stdout
    finally:
        release.write_text("")
        out, err = in_use.communicate(timeout=60)
    assert in_use.returncode == 0, err
    assert first.builds() == 1


def old_guest(cache, key, days):
    """A whole guest of another key, last used DAYS ago."""
    folder = cache / key
    folder.mkdir(parents=True)
    for name in ("matchrec-guest", "disk.img", "ready", "used"):
        (folder / name).write_text("")
    last_used(folder, days)
    return folder


# When a run takes hold of a guest (as make fresh holds the host's), against a build that removes
# that guest unless someone holds it: seconds after the new guest is ready, or None for before the
# build and after it. A run that found it ready keeps it; one that comes after the removal is told.
HOLDS = {"before the build": ("before", None), "as the build's guest is ready": ("ready", 0.0),
         "a few milliseconds later": ("ready", 0.004), "a little later": ("ready", 0.02), "after the build": ("after", None)}


@pytest.mark.parametrize("when, gap", HOLDS.values(), ids=HOLDS.keys())
def test_a_guest_found_ready_stays_for_the_run_that_holds_it(when, gap, tmp_path):
    shared = tmp_path / "shared-cache"
    guests = Guests(tmp_path, cache=shared)
    held, recent = old_guest(shared, "1111111111111111", days=30), old_guest(shared, "2222222222222222", days=1 / 24)
    key = guests.run("key").stdout.strip()
    script = '. "$1/scripts/guest/keep.sh"; if hold_guest "$2"; then echo held; else echo gone; fi; read -r _'
    holder = None

    def hold():
        nonlocal holder
        holder = subprocess.Popen(["bash", "-c", script, "bash", guests.checkout, held], env=guests.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        return holder.stdout.readline().strip()

    try:
        said = hold() if when == "before" else None
        building = guests.start("build")
        if when == "ready":
            wait_for((shared / key / "ready").exists, "the build's guest")
            time.sleep(gap)
            said = hold()
        out, err = building.communicate(timeout=300)
        assert building.returncode == 0, err
        if when == "after":
            said = hold()
        removed = "removed the guest 1111111111111111" in out
        assert (said, held.is_dir(), removed) == (("gone", False, True) if removed else ("held", True, False))
        assert when != "before" or said == "held"
        assert when != "after" or said == "gone"
        assert recent.is_dir() and (shared / key / "ready").exists()
    finally:
        if holder:
            holder.communicate(input="\n", timeout=60)


def test_the_build_lock_ends_with_the_build(tmp_path):
    """A run that waits for another's build boots as soon as that build is done, while the other's
    job still runs; no qemu holds the lock."""
    guests = Guests(tmp_path)
    hold, running, release = guests.log / "hold-mmdebstrap", tmp_path / "first-job-running", tmp_path / "release"
    hold.write_text("")
    first = guests.start("run", "--", "sh", "-c", f"touch {running}; while [ ! -e {release} ]; do sleep 0.05; done")
    second = None
    try:
        wait_for(lambda: guests.builds() == 1, "the first run's build")
        second = guests.start("run", "--", "true")
        wait_for(lambda: waits_for_build_lock(second.pid), "the second run to wait for the build lock")
        hold.unlink()
        wait_for(running.exists, "the first run's job")
        out, err = second.communicate(timeout=60)
        assert second.returncode == 0, err
        assert first.poll() is None
    finally:
        release.write_text("")
        for process in (first, second):
            if process:
                stop(process)
    assert guests.builds() == 1
    lock = str(guests.cache / "matchrec-guest.lock")
    assert [call["fds"] for call in qemu_calls(guests.log) if lock in call["fds"]] == []


# How the Wine prefix's boot into a new disk ends, what the build says, and what the next build
# finds: the disk it boots on holds nothing of an earlier boot, and the root file system is not
# built again.
PREPARES = {
    "qemu refused to start": dict(behaviour="refused", error="guest: booting the Wine prefix in the guest failed"),
    "the job ended without a booted prefix": dict(
        behaviour="unbooted", error="guest: the guest's Wine prefix job ended without a booted prefix on its disk"),
    "the run was stopped during the boot": dict(behaviour="interrupted", error=None),
}


@pytest.mark.parametrize("row", PREPARES.values(), ids=PREPARES.keys())
def test_the_prefix_boot_is_whole_or_absent(row, tmp_path):
    guests = Guests(tmp_path)
    (guests.log / "prepare").write_text(row["behaviour"])
    if row["behaviour"] == "interrupted":
        process = guests.start("build")
        wait_for((guests.log / "prepare-started").exists, "the boot of the Wine prefix")
        os.kill(process.pid, signal.SIGTERM)
        process.wait(timeout=60)
        assert process.returncode != 0
        wait_for(lambda: still_running(guests.log) == [], "the stopped run's machine to end")
    else:
        done = guests.run("build")
        assert done.returncode == 1 and done.stderr.splitlines()[-1].startswith(row["error"]), done.stderr
    assert guests.ready() == []

    (guests.log / "prepare").write_text("boots")
    build(guests)

    [key] = guests.ready()
    assert guests.builds() == 1
    prepares = sorted(guests.log.glob("prepare.*"), key=lambda p: int(p.suffix[1:]))
    assert prepares[-1].read_text() == "half-booted seen: False\n"
    disk = guests.cache / key / "disk.img"
    assert disk_file(disk, f"{TEMPLATE}/.booted") == "" and disk_file(disk, "/half-booted") is None
    assert sorted(path.name for path in (guests.cache / key).iterdir()) == [
        "disk.img", "initrd.img", "matchrec-guest", "ready", "used", "vmlinuz"]


def test_a_run_stopped_while_its_root_is_built_leaves_nothing_running(tmp_path):
    guests = Guests(tmp_path)
    hold = guests.log / "hold-mmdebstrap"
    hold.write_text("")
    process = guests.start("build")
    try:
        wait_for(lambda: still_running(guests.log) == ["mmdebstrap"], "mmdebstrap")
        os.kill(process.pid, signal.SIGTERM)
        process.wait(timeout=60)
        wait_for(lambda: still_running(guests.log) == [], "mmdebstrap to end with the run")
    finally:
        hold.unlink()
        stop(process)
    build(guests)
    assert len(guests.ready()) == 1 and guests.builds() == 2


def test_paths_with_a_comma_and_a_quote_reach_qemu_and_the_hook(tmp_path):
    guests = Guests(tmp_path / "it's,here")
    build(guests)
    done = guests.run("run", "--", "sh", "-c", "pwd")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1] == str(guests.checkout)
    [key] = guests.ready()
    disk = guests.cache / key / "disk.img"
    assert disk_file(disk, "/usr/local/sbin/matchrec-guest-init") == (ROOT / "scripts/guest/init.sh").read_text()
    assert [call["drive"]["file"] for call in qemu_calls(guests.log)][-1] == str(disk)


def edit(guests, name, old, new):
    path = guests.checkout / name
    text = path.read_text()
    assert old in text
    path.write_text(text.replace(old, new, 1))


def made_with(guests):
    """What the stand-ins were given to make the newest guest: mmdebstrap's arguments, with the
    entries' files by their text and the checkout's own folder left out, the bytes of the keyrings
    its hooks copy in, and mke2fs's arguments, with the key's own folder left out."""
    call = sorted(guests.log.glob("mmdebstrap.*"), key=lambda p: int(p.suffix[1:]))[-1].read_text().splitlines()
    mke2fs = sorted(guests.log.glob("mke2fs.*"), key=lambda p: int(p.suffix[1:]))[-1].read_text().splitlines()
    entries = [pathlib.Path(arg).read_text() for arg in call if arg.startswith("/") and arg.endswith((".sources", ".list"))]
    keyrings = [re.search(r" && cp (\S+) ", arg).group(1) for arg in call if arg.startswith("--setup-hook=")]
    return ([arg.replace(str(guests.checkout), ".") for arg in call if not arg.startswith("/")], entries,
            [pathlib.Path(k).read_bytes() for k in keyrings], [arg for arg in mke2fs if not arg.startswith(str(guests.cache))])


KEYRING = "@/keyring.gpg"

# A change to what makes the guest, made in another checkout than the first guest's. The key (the
# folder it is built in) is the same exactly when mmdebstrap and mke2fs were given the same, as the
# stand-ins saw it (the entries by their text, the keyrings by their bytes), and the scripts the
# guest runs (its init, the Wine prefix's boot) are the same; same: the rows where that is so.
# machine: the machine's apt files for the second build (the first one's are ENTRIES, or
# first_machine, which the second build, in the same checkout and cache, then rewrites in place).
KEYS = {
    "the same checkout in another folder, its archive key written out in its entry": dict(same=True),
    "the same entries in a file of another name": dict(machine={"sources.list.d/other.sources": ENTRIES[
        "sources.list.d/debian.sources"]}, same=True),
    "the same entries in the file mmdebstrap writes into a new root": dict(machine={
        "sources.list.d/0000debian.sources": ENTRIES["sources.list.d/debian.sources"]}, same=True),
    "a comment in the image's part": dict(
        change=("scripts/guest/image.sh", "# What goes into the guest.", "# What the guest holds."), same=True),
    "mmdebstrap's variant": dict(change=("scripts/guest/image.sh", "--variant=apt", "--variant=important")),
    "the root's architectures": dict(change=("scripts/guest/image.sh", "--architectures=amd64,i386",
                                             "--architectures=amd64")),
    "the customize hook": dict(change=("scripts/guest/image.sh", "/usr/local/sbin/matchrec-guest-init",
                                       "/sbin/matchrec-guest-init")),
    "mke2fs's options": dict(change=("scripts/guest/image.sh", "-L guest", "-L guest -m 0")),
    "a package": dict(change=("scripts/guest/image.sh", " procps", " procps less")),
    "the guest's init": dict(change=("scripts/guest/init.sh", "hostname guest", "hostname vm"), init=True),
    "the Wine prefix's boot": dict(change=("scripts/wine-prefix.sh", "mscoree,mshtml=", "mscoree="), init=True),
    "the archive key's text": dict(machine={"sources.list.d/debian.sources": stanza(
        CODENAME, signed_by=INLINE_KEY.replace("mQINBGPL", "mQINBGPM"))}),
    "another suite of this release": dict(machine={"sources.list.d/debian.sources": stanza(
        f"{CODENAME} {CODENAME}-updates", signed_by=INLINE_KEY)}),
    "the bytes of a keyring the entries name": dict(
        first_machine={"sources.list.d/debian.sources": stanza(CODENAME, signed_by=KEYRING), "keyring.gpg": "one"},
        machine={"sources.list.d/debian.sources": stanza(CODENAME, signed_by=KEYRING), "keyring.gpg": "two"}),
    "a proxy in the machine's apt options, which mmdebstrap writes into the root": dict(machine={
        **ENTRIES, "apt.conf.d/30proxy": 'Acquire::http::Proxy "http://proxy.invalid:3128";\n'}),
}


@pytest.fixture(scope="module")
def first_guest(tmp_path_factory):
    """The guest of this checkout and ENTRIES, which most KEYS rows start from: its key and what the
    stand-ins were given to make it."""
    first = Guests(tmp_path_factory.mktemp("first-guest"))
    build(first)
    [key] = first.ready()
    return key, made_with(first)


@pytest.mark.parametrize("row", KEYS.values(), ids=KEYS.keys())
def test_the_key_follows_what_makes_the_guest_not_where_it_is_made(row, first_guest, tmp_path):
    if "first_machine" in row:
        # The keyring's bytes change in its place: the entries, which name it by its path, do not.
        first = second = Guests(tmp_path / "here")
        first.env.update(make_machine(tmp_path / "here/machine", row["first_machine"]))
        build(first)
        [key] = first.ready()
        made = made_with(first)
    else:
        first, (key, made) = None, first_guest
        second = Guests(tmp_path / "elsewhere")
    if "machine" in row:
        second.env.update(make_machine(tmp_path / ("here" if first else "elsewhere") / "machine", row["machine"]))
    if "change" in row:
        edit(second, *row["change"])
    build(second)
    wanted = second.run("key").stdout.strip()
    same = made_with(second) == made and not row.get("init")
    assert (wanted == key) == same == row.get("same", False)
    assert sorted(second.ready()) == sorted({wanted, key} if first else {wanted})


# A run waits for another checkout's build, of the same guest or of another, and the machine's
# entries change meanwhile: the run builds from the entries it reads once it holds the build lock,
# and the guest it boots is named by them.
@pytest.mark.parametrize("other", ["the same guest", "another guest"])
def test_a_run_that_waited_for_the_build_lock_builds_what_its_key_names(other, tmp_path):
    shared = tmp_path / "shared-cache"
    first, second = Guests(tmp_path / "first", cache=shared), Guests(tmp_path / "second", cache=shared)
    if other == "another guest":
        edit(first, "scripts/guest/image.sh", " procps", " procps less")
    hold = first.log / "hold-mmdebstrap"
    hold.write_text("")
    building, waiting = first.start("build"), None
    changed = stanza(f"{CODENAME} {CODENAME}-updates", signed_by=INLINE_KEY)
    try:
        wait_for(lambda: first.builds() == 1, "the first checkout's build")
        waiting = second.start("run", "--", "true")
        wait_for(lambda: waits_for_build_lock(waiting.pid), "the second run to wait for the build lock")
        make_machine(tmp_path / "second/machine", {"sources.list.d/debian.sources": changed})
        hold.unlink()
        out, err = waiting.communicate(timeout=300)
        assert waiting.returncode == 0, err
        assert building.wait(timeout=300) == 0
    finally:
        for process in (building, waiting):
            if process:
                stop(process)
    wanted = second.run("key").stdout.strip()
    assert made_with(second)[1] == [changed]
    assert qemu_calls(second.log)[-1]["drive"]["file"] == str(shared / wanted / "disk.img")


# guest.sh test: pytest in the guest gets exactly the arguments given (none is none); without the
# 32-bit program it says so before it builds or boots anything.
SUITE_ARGS = {"none": [], "a selection with a space and a quote": ["-k", "full cycle or it's", "-x"],
              "an empty word, given": ["-k", ""]}


@pytest.mark.parametrize("args", SUITE_ARGS.values(), ids=SUITE_ARGS.keys())
def test_the_guests_suite_gets_only_the_arguments_given(args, built):
    exe = built.checkout / "build/windows-x86/matchrec.exe"
    exe.parent.mkdir(parents=True, exist_ok=True)
    exe.write_text("")
    # The job is only recorded: run here, it would copy the program into this machine's /tmp.
    (built.log / "refuse-jobs").write_text("")
    try:
        done = built.run("test", *args)
    finally:
        (built.log / "refuse-jobs").unlink()
        shutil.rmtree(built.checkout / "build")
    assert done.returncode == 1
    command = sorted(built.log.glob("command.*"), key=lambda p: int(p.suffix[1:]))[-1].read_text()
    assert shlex.split(command.splitlines()[-1]) == [
        "python3", "-m", "pytest", "-n", "4", "-q", "--basetemp=/var/tmp/pytest", "--ignore=test_reproducible.py",
        "--ignore=test_signing.py", *args]


def test_the_guests_suite_needs_the_32_bit_program_first(tmp_path):
    guests = Guests(tmp_path)
    done = guests.run("test")
    assert (done.returncode, done.stderr.splitlines()) == (1, ["guest: build/windows-x86 is not built: run make build"])
    assert (guests.builds(), qemu_calls(guests.log)) == (0, [])


@needs_mount_namespaces
def test_a_read_only_cache_without_this_checkouts_guest_says_which_it_wanted(tmp_path):
    guests = Guests(tmp_path)
    edit(guests, "scripts/guest/image.sh", " procps", " procps less")
    build(guests)
    [held] = guests.ready()
    shutil.copy2(ROOT / "scripts/guest/image.sh", guests.checkout / "scripts/guest/image.sh")
    wanted = guests.run("key").stdout.strip()
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                           'mount --bind -o ro "$1" "$1" && exec "$2" run -- true', "sh", guests.cache,
                           guests.checkout / "scripts/guest.sh"], env=guests.env, capture_output=True, text=True)
    assert done.returncode == 1
    assert done.stderr.splitlines() == [f"guest: no guest for this checkout (key {wanted}) in {guests.cache}, which is "
                                        f"read-only; it holds {held} (ready)"]


# What this process may take as the control groups and /proc tell it, and what the guest gets (-m and
# -smp), or the line refusing it; `guest.sh size` (test_guest_size.py) covers the arithmetic from
# given memory. files: control groups' files, by hierarchy ("" the unified one) and how many levels
# above this process's own group they lie; cpus: the processors the run may run on (two unless said).
GB = 1024 ** 3
SIZES = {
    "4 GB available": dict(available_mb=4096, expected=("3072M", "2")),
    "a v2 group's limit, its page cache counted free": dict(available_mb=22000, files={
        ("", 0): {"memory.max": 4 * GB, "memory.current": GB, "memory.stat": "inactive_file 536870912\n"}},
        expected=("2560M", "2")),
    "a v1 group's limit": dict(available_mb=22000, files={
        ("memory", 0): {"memory.limit_in_bytes": 4 * GB, "memory.usage_in_bytes": GB}}, expected=("2048M", "2")),
    "a v1 group above this one, with less left than this one": dict(available_mb=22000, files={
        ("memory", 0): {"memory.limit_in_bytes": 8 * GB, "memory.usage_in_bytes": GB},
        ("memory", 1): {"memory.limit_in_bytes": 5 * GB, "memory.usage_in_bytes": GB}}, expected=("3072M", "2")),
    "a v2 quota of one processor": dict(available_mb=22000, files={("", 0): {"cpu.max": "100000 100000"}},
                                        expected=("6144M", "1")),
    "a v1 quota of half a processor": dict(available_mb=22000, files={
        ("cpu", 0): {"cpu.cfs_quota_us": 50000, "cpu.cfs_period_us": 100000}}, expected=("6144M", "1")),
    "no quota": dict(available_mb=22000, files={("", 0): {"cpu.max": "max 100000"}}, expected=("6144M", "2")),
    "one processor to run on": dict(available_mb=22000, cpus="0", expected=("6144M", "1")),
    "too little memory: nothing boots": dict(available_mb=2500,
                                             error="guest: the guest needs 3072 MB of free memory; this machine has 2500 MB"),
}


def group_paths():
    """This process's group in each hierarchy: a v1 controller's name, or "" for the unified one."""
    paths = {}
    for line in pathlib.Path("/proc/self/cgroup").read_text().splitlines():
        _, controllers, path = line.split(":", 2)
        for controller in controllers.split(",") if controllers else [""]:
            paths[controller] = pathlib.PurePath(path.strip("/"))
    return paths


def machine_script(row, folder):
    """Commands that make this process's view of the machine the row's, in a mount namespace."""
    meminfo = folder / "meminfo"
    meminfo.write_text(f"MemTotal: 24000000 kB\nMemAvailable: {row['available_mb'] * 1024} kB\n")
    commands = [f"mount --bind '{meminfo}' /proc/meminfo", "mount -t tmpfs tmpfs /sys/fs/cgroup"]
    paths = group_paths()
    for (hierarchy, up), files in row.get("files", {}).items():
        if hierarchy not in paths or len(paths[hierarchy].parts) < up:
            pytest.skip(f"this process has no group {up} levels deep in the {hierarchy or 'unified'} hierarchy")
        group = pathlib.Path("/sys/fs/cgroup", hierarchy, paths[hierarchy])
        for _ in range(up):
            group = group.parent
        commands.append(f"mkdir -p '{group}'")
        for name, text in files.items():
            source = folder / f"{hierarchy or 'unified'}-{up}-{name}"
            source.write_text(str(text))
            commands.append(f"cp '{source}' '{group / name}'")
    return " && ".join(commands)


def megabytes(size):
    """qemu's -m in MB: a number with a suffix M or G."""
    return int(size[:-1]) * {"M": 1, "G": 1024}[size[-1]]


@pytest.fixture(scope="module")
def built(tmp_path_factory):
    guests = Guests(tmp_path_factory.mktemp("built"))
    build(guests)
    return guests


@needs_mount_namespaces
@pytest.mark.parametrize("row", SIZES.values(), ids=SIZES.keys())
def test_the_guest_is_sized_from_what_the_machine_has(row, built, tmp_path):
    before = len(qemu_calls(built.log))
    cpus = row.get("cpus", "0,1")
    if not {int(cpu) for cpu in cpus.split(",")} <= os.sched_getaffinity(0):
        pytest.skip(f"this run may not run on processors {cpus}")
    taskset = ["taskset", "-c", cpus]
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                           machine_script(row, tmp_path) + ' && exec "$@"', "sh",
                           *taskset, built.checkout / "scripts/guest.sh", "run", "--", "true"],
                          env=built.env, capture_output=True, text=True)
    calls = qemu_calls(built.log)[before:]
    if "error" in row:
        assert (done.returncode, done.stderr.splitlines(), calls) == (1, [row["error"]], [])
    else:
        assert done.returncode == 0, done.stderr
        [args] = [call["args"] for call in calls]
        memory, processors = row["expected"]
        assert (megabytes(args[args.index("-m") + 1]), args[args.index("-smp") + 1]) == (megabytes(memory), processors)


# How a job ends, and what guest.sh shows of it: its output, standard output and error in the order
# written, as it grows, the job's status, and where the output is kept when the job did not end well.
NUMBERED = 'for i in $(seq 1 400); do echo "out $i"; echo "err $i" >&2; done'
LINES = [f"{stream} {i}" for i in range(1, 401) for stream in ("out", "err")]
JOBS = {
    "ends well": dict(job=NUMBERED, status=0, lines=LINES, says=[]),
    "exits with 3": dict(job=NUMBERED + "; exit 3", status=3, lines=LINES, says=[
        "guest: the job ended with status 3; its output is kept in build/guest/jobs/{id}/output"]),
    "its machine stops midway": dict(job=NUMBERED + "; kill -KILL $STANDIN_QEMU 0; echo never", status=1, lines=LINES, says=[
        "guest: the machine stopped before its job ended (qemu's status 137); the end of its output and of its "
        "console follow, and all of them are kept in build/guest/jobs/{id}/",
        "--- the end of build/guest/jobs/{id}/output:", *LINES[-20:],
        "--- the end of build/guest/jobs/{id}/console.log (the kernel's messages and init's):",
        "[    0.000000] Linux version 6.1.0-stand-in"]),
}


@pytest.mark.parametrize("row", JOBS.values(), ids=JOBS.keys())
def test_a_jobs_output_and_status_reach_the_host(row, built):
    done = built.run("run", "--", "bash", "-c", row["job"])
    jobs = built.checkout / "build/guest/jobs"
    kept = sorted(path.name for path in jobs.iterdir())
    assert done.returncode == row["status"], done.stderr
    assert done.stdout.splitlines()[1:] == row["lines"]
    assert done.stderr.splitlines() == [line.format(id=kept[0] if kept else None) for line in row["says"]]
    if row["says"]:
        [job] = kept
        assert (jobs / job / "output").read_text().splitlines() == row["lines"]
        shutil.rmtree(jobs / job)
    else:
        assert kept == []


def test_a_jobs_output_is_shown_as_it_grows(built, tmp_path):
    seen = tmp_path / "seen"
    process = built.start("run", "--", "sh", "-c", f"echo first; while [ ! -e {seen} ]; do sleep 0.05; done; echo second")
    shown = []
    reader = threading.Thread(target=lambda: shown.extend(process.stdout), daemon=True)
    reader.start()
    try:
        wait_for(lambda: "first\n" in shown, "the job's first line while the job waits")
        assert "second\n" not in shown
        seen.write_text("")
        process.wait(timeout=60)
        reader.join(timeout=60)
    finally:
        seen.write_text("")
        stop(process)
    assert (process.returncode, shown[1:], process.stderr.read()) == (0, ["first\n", "second\n"], "")

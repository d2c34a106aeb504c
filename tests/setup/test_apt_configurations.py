# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""What set-up reads from a machine's apt configuration and what it leaves there. Each machine is a
folder read through a private APT_CONFIG: its sources, its apt.conf.d, and its package lists, where a
Release file stands for Release data an earlier `apt-get update` fetched. Nothing needs the network."""
import hashlib
import http.server
import os
import pathlib
import random
import re
import subprocess
import threading
import time

import pytest

from conftest import CODENAME, run

C = CODENAME
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
MIRROR = "http://mirror.invalid/debian"


def stanza(suites, uri=MIRROR, components="main", signed_by=KEYRING):
    return (f"Types: deb\nURIs: {uri}\nSuites: {suites}\nComponents: {components}\n"
            + (f"Signed-By:{'' if signed_by.startswith(chr(10)) else ' '}{signed_by}\n" if signed_by else ""))


def release(codename):
    return f"Origin: Debian\nLabel: Debian\nSuite: whatever\nCodename: {codename}\nComponents: main\n"


def stanza_of(types, suites, uri=MIRROR, signed_by=KEYRING, components="main"):
    """A stanza as apt-private.sh writes it back: the machine's fields in their order."""
    return stanza(suites, uri=uri, components=components, signed_by=signed_by).replace("Types: deb\n", f"Types: {types}\n")


INLINE_KEY = "\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mQINBGPL\n -----END PGP PUBLIC KEY BLOCK-----"

# files: the machine's configuration, relative to its folder ("lists/" holds its package lists).
# mirrors: the files `mirrors` writes (the entries new roots are built from, for whatever
# architectures the new root has: the guest's are amd64 and i386) by name, or its error; private: the private configuration's entries; keyrings: the keyring files the entries
# name, when the row is about them; options: what `mmdebstrap` adds between the caller's options and
# the target, when the row is about them, COPY(FILE) standing for the copy of FILE that a hook copies
# in: a file of the checkout's named by the SHA-256 of its bytes. Everything is left as it was.
ROWS = {
    "deb822 with the codename": dict(
        files={"sources.list.d/debian.sources": stanza(f"{C} {C}-updates")},
        mirrors={"debian.sources": stanza(f"{C} {C}-updates")},
        private=stanza_of("deb deb-src", C)),
    "deb822 with an alias its Release data gives this release's codename": dict(
        files={"sources.list.d/debian.sources": stanza("stable stable-updates"),
               "lists/mirror.invalid_debian_dists_stable_InRelease": release(C),
               "lists/mirror.invalid_debian_dists_stable-updates_InRelease": release(f"{C}-updates")},
        mirrors={"debian.sources": stanza("stable stable-updates")},
        private=stanza_of("deb deb-src", C)),
    "an alias whose Release data names another release": dict(
        files={"sources.list.d/debian.sources": stanza("stable"),
               "lists/mirror.invalid_debian_dists_stable_Release": release("trixie")},
        mirrors=f"apt-private: no apt entry for {C}: looked for deb entries whose suite is {C}, or whose Release data "
                f"gives Codename {C}; found {MIRROR}/ stable main (Release data: Codename trixie)",
        private=f"apt-private: no apt entry for {C} main: looked for"),
    "one-line sources.list with its options, a comment and a deb-src line": dict(
        files={"sources.list": f"# deb {MIRROR} {C} main\ndeb [ arch=amd64  lang=en ] {MIRROR} {C} main contrib\n"
                               f"deb-src {MIRROR} {C} main\n"},
        mirrors={"sources.list": f"deb [ lang=en ] {MIRROR} {C} main contrib\n"},
        private=f"deb [arch=amd64  lang=en] {MIRROR} {C} main\ndeb-src [arch=amd64  lang=en] {MIRROR} {C} main\n"),
    "one-line entries for one architecture, and for another added": dict(
        files={"sources.list": f"deb [arch=amd64] {MIRROR} {C} main\ndeb [arch+=arm64 signed-by=@/k.gpg] {MIRROR} {C}-updates main\n",
               "k.gpg": "key"},
        mirrors={"sources.list": f"deb {MIRROR} {C} main\ndeb [ signed-by=@/k.gpg ] {MIRROR} {C}-updates main\n"},
        private=f"deb [arch=amd64] {MIRROR} {C} main\ndeb-src [arch=amd64] {MIRROR} {C} main\n",
        keyrings=["@/k.gpg"]),
    "a deb822 entry for one architecture": dict(
        files={"sources.list.d/debian.sources": stanza(C) + "Architectures: amd64\nArchitectures-Remove: i386\n"},
        mirrors={"debian.sources": stanza(C)},
        private=stanza_of("deb deb-src", C) + "Architectures: amd64\nArchitectures-Remove: i386\n"),
    "no deb entries at all": dict(
        files={"sources.list": f"# deb {MIRROR} {C} main\ndeb-src {MIRROR} {C} main\n"},
        mirrors=f"apt-private: no apt entry for {C}: looked for deb entries whose suite is {C}, or whose Release data "
                f"gives Codename {C}; found no deb entries",
        private=f"apt-private: no apt entry for {C} main: looked for"),
    "a stanza of this release and another's, a deb-src type and an archive of another release": dict(
        files={"sources.list.d/debian.sources": stanza(f"{C} sid").replace("Types: deb", "Types: deb deb-src") + "\n"
               + stanza(f"{C}-security", uri="http://security.invalid/debian-security")
               + "\n" + stanza("stable", uri="http://vendor.invalid/repo", signed_by=""),
               "lists/vendor.invalid_repo_dists_stable_InRelease": release("vendor"),
               "lists/mirror.invalid_debian_dists_sid_InRelease": release("sid")},
        mirrors={"debian.sources": stanza(C) + "\n" + stanza(f"{C}-security", uri="http://security.invalid/debian-security")},
        private=stanza_of("deb deb-src", C)),
    "deb822 and one-line files side by side": dict(
        files={"sources.list.d/debian.sources": stanza(C), "sources.list.d/extra.list": f"deb {MIRROR} {C}-backports main\n"},
        mirrors={"debian.sources": stanza(C), "extra.list": f"deb {MIRROR} {C}-backports main\n"},
        private=stanza_of("deb deb-src", C)),
    "a mirror signed with its own key, named by Signed-By": dict(
        files={"sources.list.d/debian.sources": stanza(C, signed_by="@/keyrings/mirror.gpg"), "keyrings/mirror.gpg": "key"},
        mirrors={"debian.sources": stanza(C, signed_by="@/keyrings/mirror.gpg")},
        private=stanza_of("deb deb-src", C, signed_by="@/keyrings/mirror.gpg"),
        keyrings=["@/keyrings/mirror.gpg"],
        options=['--setup-hook=mkdir -p "$1"@/keyrings && cp COPY(@/keyrings/mirror.gpg) "$1"@/keyrings/mirror.gpg']),
    "keyrings listed with commas and spaces, in each format": dict(
        files={"sources.list.d/debian.sources": stanza(C, signed_by="@/a.gpg,@/b.gpg @/c.gpg"),
               "sources.list.d/extra.list": f"deb [signed-by=@/d.gpg,@/a.gpg] {MIRROR} {C}-backports main\n",
               **{f"{name}.gpg": name for name in "abcd"}},
        mirrors={"debian.sources": stanza(C, signed_by="@/a.gpg,@/b.gpg @/c.gpg"),
                 "extra.list": f"deb [ signed-by=@/d.gpg,@/a.gpg ] {MIRROR} {C}-backports main\n"},
        private=stanza_of("deb deb-src", C, signed_by="@/a.gpg,@/b.gpg @/c.gpg"),
        keyrings=["@/a.gpg", "@/b.gpg", "@/c.gpg", "@/d.gpg"]),
    "a mirror whose key is written out in its entry": dict(
        files={"sources.list.d/debian.sources": stanza(C, signed_by=INLINE_KEY)},
        mirrors={"debian.sources": stanza(C, signed_by=INLINE_KEY)},
        private=stanza_of("deb deb-src", C, signed_by=INLINE_KEY),
        keyrings=[], options=[]),
    "a proxy and another Acquire option in apt.conf.d": dict(
        files={"sources.list.d/debian.sources": stanza(C),
               "apt.conf.d/30proxy": 'Acquire::http::Proxy "http://proxy.invalid:3128";\nAcquire::Retries "7";\n'
                                     'APT::Install-Recommends "false";\n'},
        mirrors={"debian.sources": stanza(C)},
        private=stanza_of("deb deb-src", C),
        options=['--aptopt=Acquire::Retries "7"', '--aptopt=Acquire::http::Proxy "http://proxy.invalid:3128"',
                 f'--setup-hook=mkdir -p "$1"{pathlib.Path(KEYRING).parent} && cp COPY({KEYRING}) "$1"{KEYRING}']),
}


def make_machine(folder, files):
    """A machine's apt configuration in FOLDER; '@' in a file stands for FOLDER. Returns its APT_CONFIG."""
    for sub in ("apt.conf.d", "sources.list.d", "lists/partial"):
        (folder / sub).mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_text(text.replace("@", str(folder)))
    config = folder.parent / "apt.conf"
    config.write_text("".join(f'{key} "{folder / value}";\n' for key, value in (
        ("Dir::Etc::Main", "apt.conf"), ("Dir::Etc::Parts", "apt.conf.d"), ("Dir::Etc::SourceList", "sources.list"),
        ("Dir::Etc::SourceParts", "sources.list.d"), ("Dir::State::Lists", "lists"), ("Dir::Cache", "cache"))))
    return {"APT_CONFIG": str(config)}


def snapshot(folder):
    return {path.relative_to(folder): path.read_bytes() for path in sorted(folder.rglob("*")) if path.is_file()}


@pytest.fixture
def apt_private(checkout):
    return checkout("scripts/apt-private.sh", "scripts/apt_sources.py") / "scripts/apt-private.sh"


@pytest.mark.parametrize("row", ROWS.values(), ids=ROWS.keys())
def test_what_set_up_reads_and_leaves(row, apt_private, tmp_path):
    machine = tmp_path / "machine"
    env = make_machine(machine, row["files"])
    before = snapshot(machine)
    here = lambda text: text.replace("@", str(machine))

    done = run([apt_private, "mirrors"], env=env)
    entries = run([apt_private, "entries"], env=env)
    if isinstance(row["mirrors"], dict):
        assert done.returncode == 0, done.stderr
        written = [pathlib.Path(line) for line in done.stdout.splitlines()]
        assert {path.name: path.read_text() for path in written} == {name: here(text) for name, text in row["mirrors"].items()}
        assert (entries.returncode, entries.stdout) == (0, here(row["private"])), entries.stderr
    else:
        assert (done.returncode, done.stderr.strip()) == (1, row["mirrors"])
        assert entries.returncode == 1 and entries.stderr.startswith(row["private"])
    if "keyrings" in row:
        assert run([apt_private, "keyrings"], env=env).stdout.splitlines() == [here(line) for line in row["keyrings"]]
    if "options" in row:
        # mmdebstrap gets the caller's options, the machine's, the release, the target and the entries.
        bin = tmp_path / "bin"
        bin.mkdir()
        (bin / "mmdebstrap").write_text('#!/bin/sh\nprintf "%s\\n" "$@"\n')
        (bin / "mmdebstrap").chmod(0o755)
        done = run([apt_private, "mmdebstrap", "--quiet", "--variant=apt", "TARGET"],
                   env={**env, "PATH": f"{bin}:{os.environ['PATH']}"})
        copies = apt_private.parents[1] / ".cache/apt/keyrings"
        copy = lambda found: str(copies / hashlib.sha256(pathlib.Path(found.group(1)).read_bytes()).hexdigest())
        options = [re.sub(r"COPY\((\S+)\)", copy, here(line)) for line in row["options"]]
        assert done.stdout.splitlines() == ["--quiet", "--variant=apt", *options, C, "TARGET", *map(str, written)], done.stderr
        assert sorted(path.read_bytes() for path in copies.glob("*")) == sorted(
            pathlib.Path(here(file)).read_bytes() for file in row.get("keyrings", [KEYRING]))

    assert snapshot(machine) == before


class Proxy(http.server.BaseHTTPRequestHandler):
    """Records each request it is asked to forward and answers that the file is not there."""
    seen = []

    def do_GET(self):
        Proxy.seen.append(self.path)
        self.send_error(404)

    def log_message(self, *args):
        pass


def test_the_private_update_goes_through_the_machines_proxy(apt_private, tmp_path):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        env = make_machine(tmp_path / "machine", {
            "sources.list.d/debian.sources": stanza(C),
            "apt.conf.d/30proxy": f'Acquire::http::Proxy "http://127.0.0.1:{server.server_port}";\n'})
        done = run([apt_private, "get", "check"], env=env)
    finally:
        server.shutdown()
    assert done.returncode != 0 and "apt-get update under" in done.stderr
    assert f"{MIRROR}/dists/{C}/InRelease" in Proxy.seen


def test_runs_at_once_each_get_the_entries_they_read(apt_private, tmp_path):
    """Runs of one checkout write into one folder: two machines' configurations (one file name,
    other entries), each run several times, started a few milliseconds apart in either order."""
    machines = {suites: make_machine(tmp_path / suites / "machine", {"sources.list.d/debian.sources": stanza(suites)})
                for suites in (C, f"{C} {C}-updates")}
    rng = random.Random(40)
    runs = []
    for _ in range(6):
        for suites in rng.sample(sorted(machines), 2):
            time.sleep(rng.uniform(0, 0.03))
            runs.append((suites, subprocess.Popen([apt_private, "mirrors"], env={**os.environ, **machines[suites]},
                                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)))
    results = [(suites, *process.communicate(timeout=120), process.returncode) for suites, process in runs]
    for suites, out, err, status in results:
        assert status == 0, err
        assert [pathlib.Path(line).read_text() for line in out.splitlines()] == [stanza(suites)]


class Releases(http.server.BaseHTTPRequestHandler):
    """An archive whose stable suite's InRelease names this release, or that answers 404 to all."""
    served = True

    def do_GET(self):
        if not Releases.served or not self.path.endswith("/dists/stable/InRelease"):
            self.send_error(404)
            return
        body = release(C).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


# A suite named by an alias whose Release data the machine's lists lack: set-up fetches its
# InRelease into .cache/apt/releases under a name of its own, renamed into place once whole, and
# fetches it again once the copy is a day old. earlier: the codename in a copy two days old, or None
# for no copy; served: whether the archive answers. A failed fetch removes only its own file, so an
# earlier copy still names the release.
FETCHES = {
    "the first fetch": dict(earlier=None, served=True, found=C),
    "a day-old copy, fetched again": dict(earlier="trixie", served=True, found=C),
    "a day-old copy, the archive not answering": dict(earlier=C, served=False, found=C),
    "no copy, the archive not answering": dict(earlier=None, served=False, found=None),
}


@pytest.mark.parametrize("row", FETCHES.values(), ids=FETCHES.keys())
def test_release_data_is_fetched_whole_and_a_failure_removes_only_its_own_file(row, apt_private, tmp_path):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Releases)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = make_machine(tmp_path / "machine", {
        "sources.list.d/debian.sources": stanza("stable", uri=f"http://127.0.0.1:{server.server_port}/debian")})
    releases = apt_private.parents[1] / ".cache/apt/releases"
    try:
        if row["earlier"]:
            Releases.served = True
            assert run([apt_private, "mirrors"], env=env).returncode == 0
            [copy] = releases.iterdir()
            copy.write_text(release(row["earlier"]))
            os.utime(copy, (time.time() - 2 * 86400,) * 2)
        Releases.served = row["served"]
        done = run([apt_private, "mirrors"], env=env)
    finally:
        server.shutdown()
        Releases.served = True
    assert (done.returncode == 0) == (row["found"] == C), done.stderr
    copies = sorted(releases.iterdir()) if releases.is_dir() else []
    assert [path.read_text() for path in copies] == ([release(C)] if row["found"] else [])

# SPDX-License-Identifier: MIT
"""What set-up reads from a machine's apt configuration and what it leaves there. Each machine is a
folder read through a private APT_CONFIG: its sources, its apt.conf.d, and its package lists, where a
Release file stands for Release data an earlier `apt-get update` fetched. Nothing needs the network."""
import http.server
import pathlib
import threading

import pytest

from conftest import CODENAME, run

C = CODENAME
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
MIRROR = "http://mirror.invalid/debian"


def stanza(suites, uri=MIRROR, components="main", signed_by=KEYRING):
    return (f"Types: deb\nURIs: {uri}\nSuites: {suites}\nComponents: {components}\n"
            + (f"Signed-By: {signed_by}\n" if signed_by else ""))


def release(codename):
    return f"Origin: Debian\nLabel: Debian\nSuite: whatever\nCodename: {codename}\nComponents: main\n"


def private(entry):
    return [entry, entry.replace("deb ", "deb-src ", 1)]


# files: the machine's configuration, relative to its folder ("lists/" holds its package lists).
# reads: what `mirrors` gives (the entries new roots are built from), or the start of its error;
# private: the private configuration's entries; options: root-options, when the row is about them.
# Everything is left as it was.
ROWS = {
    "deb822 with the codename": dict(
        files={"sources.list.d/debian.sources": stanza(f"{C} {C}-updates")},
        reads=[f"deb [signed-by={KEYRING}] {MIRROR}/ {C} main", f"deb [signed-by={KEYRING}] {MIRROR}/ {C}-updates main"],
        private=private(f"deb [signed-by={KEYRING}] {MIRROR}/ {C} main")),
    "deb822 with an alias its Release data gives this release's codename": dict(
        files={"sources.list.d/debian.sources": stanza("stable stable-updates"),
               "lists/mirror.invalid_debian_dists_stable_InRelease": release(C),
               "lists/mirror.invalid_debian_dists_stable-updates_InRelease": release(f"{C}-updates")},
        reads=[f"deb [signed-by={KEYRING}] {MIRROR}/ stable main", f"deb [signed-by={KEYRING}] {MIRROR}/ stable-updates main"],
        private=private(f"deb [signed-by={KEYRING}] {MIRROR}/ stable main")),
    "an alias whose Release data names another release": dict(
        files={"sources.list.d/debian.sources": stanza("stable"),
               "lists/mirror.invalid_debian_dists_stable_Release": release("trixie")},
        reads=f"apt-private: no apt entry for {C}: looked for deb entries whose suite is {C}, or whose Release data "
              f"gives Codename {C}; found {MIRROR}/ stable main (Release data: Codename trixie)",
        private=f"apt-private: no apt entry for {C} main: looked for"),
    "one-line sources.list with its options, a comment and a deb-src line": dict(
        files={"sources.list": f"# deb {MIRROR} {C} main\ndeb [ arch=amd64  lang=en ] {MIRROR} {C} main contrib\n"
                               f"deb-src {MIRROR} {C} main\n"},
        reads=[f"deb [arch=amd64 lang=en] {MIRROR}/ {C} main contrib"],
        private=private(f"deb [arch=amd64 lang=en] {MIRROR}/ {C} main")),
    "two archives of this release, and one of another": dict(
        files={"sources.list.d/debian.sources": stanza(C) + "\n" + stanza(f"{C}-security", uri="http://security.invalid/debian-security")
               + "\n" + stanza("stable", uri="http://vendor.invalid/repo", signed_by=""),
               "lists/vendor.invalid_repo_dists_stable_InRelease": release("vendor")},
        reads=[f"deb [signed-by={KEYRING}] {MIRROR}/ {C} main",
               f"deb [signed-by={KEYRING}] http://security.invalid/debian-security/ {C}-security main"],
        private=private(f"deb [signed-by={KEYRING}] {MIRROR}/ {C} main")),
    "a mirror signed with its own key, named by Signed-By": dict(
        files={"sources.list.d/debian.sources": stanza(C, signed_by="@/keyrings/mirror.gpg"), "keyrings/mirror.gpg": "key"},
        reads=[f"deb [signed-by=@/keyrings/mirror.gpg] {MIRROR}/ {C} main"],
        private=private(f"deb [signed-by=@/keyrings/mirror.gpg] {MIRROR}/ {C} main"),
        options=['--setup-hook=mkdir -p "$1"@/keyrings && cp @/keyrings/mirror.gpg "$1"@/keyrings/mirror.gpg']),
    "a mirror whose key is written out in its entry": dict(
        files={"sources.list.d/debian.sources": stanza(C, signed_by="\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n"
                                                                     " mQINBGPL\n -----END PGP PUBLIC KEY BLOCK-----")},
        reads=[f"deb [signed-by=%/.cache/apt/keys/debian.sources-1.asc] {MIRROR}/ {C} main"],
        private=private(f"deb [signed-by=%/.cache/apt/keys/debian.sources-1.asc] {MIRROR}/ {C} main"),
        keys={"debian.sources-1.asc": "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQINBGPL\n-----END PGP PUBLIC KEY BLOCK-----\n"}),
    "a proxy and another Acquire option in apt.conf.d": dict(
        files={"sources.list.d/debian.sources": stanza(C),
               "apt.conf.d/30proxy": 'Acquire::http::Proxy "http://proxy.invalid:3128";\nAcquire::Retries "7";\n'
                                     'APT::Install-Recommends "false";\n'},
        reads=[f"deb [signed-by={KEYRING}] {MIRROR}/ {C} main"],
        private=private(f"deb [signed-by={KEYRING}] {MIRROR}/ {C} main"),
        options=['--aptopt=Acquire::Retries "7"', '--aptopt=Acquire::http::Proxy "http://proxy.invalid:3128"',
                 f'--setup-hook=mkdir -p "$1"{pathlib.Path(KEYRING).parent} && cp {KEYRING} "$1"{KEYRING}']),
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


def lines_or_error(done):
    return done.stdout.splitlines() if done.returncode == 0 else done.stderr.strip()


@pytest.fixture
def apt_private(checkout):
    return checkout("scripts/apt-private.sh") / "scripts/apt-private.sh"


@pytest.mark.parametrize("row", ROWS.values(), ids=ROWS.keys())
def test_what_set_up_reads_and_leaves(row, apt_private, tmp_path):
    machine = tmp_path / "machine"
    env = make_machine(machine, row["files"])
    before = snapshot(machine)
    here = lambda text: text.replace("@", str(machine)).replace("%", str(apt_private.parents[1]))

    mirrors = lines_or_error(run([apt_private, "mirrors"], env=env))
    entries = lines_or_error(run([apt_private, "entries"], env=env))
    if isinstance(row["reads"], list):
        assert mirrors == [here(line) for line in row["reads"]]
        assert entries == [here(line) for line in row["private"]]
    else:
        assert mirrors == row["reads"]
        assert entries.startswith(row["private"])
    if "options" in row:
        assert run([apt_private, "root-options"], env=env).stdout.splitlines() == [here(line) for line in row["options"]]
    for name, text in row.get("keys", {}).items():
        assert (apt_private.parents[1] / ".cache/apt/keys" / name).read_text() == text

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

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""What `make fresh` hands mmdebstrap for the new root, from a machine whose mirror has its own key and
whose apt goes through a proxy. mmdebstrap is a stand-in that records its arguments and fails, which
ends the run before anything is built or mounted."""
import os
import subprocess

import pytest

from conftest import CODENAME, run
from test_apt_configurations import make_machine, stanza


def can_make_mount_namespaces():
    """make fresh needs root and a mount namespace of its own; inside make fresh's own chroot, whose
    root is no mount point, unshare cannot make one."""
    if os.geteuid() != 0:
        return False
    probe = ["unshare", "--mount", "--propagation", "private", "true"]
    return subprocess.run(probe, capture_output=True).returncode == 0


@pytest.mark.skipif(not can_make_mount_namespaces(), reason="make fresh cannot run here: it needs root and "
                    "a mount namespace (not inside make fresh's own chroot)")
def test_the_new_root_gets_the_machines_entries_keys_and_proxy(checkout, tmp_path):
    root = checkout("scripts/fresh.sh", "scripts/apt-private.sh", "scripts/apt_sources.py")
    machine = tmp_path / "machine"
    env = make_machine(machine, {
        "sources.list.d/debian.sources": stanza(CODENAME, signed_by="@/keyrings/mirror.gpg"),
        "keyrings/mirror.gpg": "key",
        "apt.conf.d/30proxy": 'Acquire::http::Proxy "http://proxy.invalid:3128";\n'})
    bin = tmp_path / "bin"
    bin.mkdir()
    (bin / "mmdebstrap").write_text('#!/bin/sh\nprintf "%s\\n" "$@" >"$ARGUMENTS"\nexit 1\n')
    (bin / "mmdebstrap").chmod(0o755)
    arguments = tmp_path / "arguments"

    done = run([root / "scripts/fresh.sh"], env={**env, "PATH": f"{bin}:{os.environ['PATH']}", "ARGUMENTS": str(arguments)})

    assert "fresh: building the" in done.stderr
    given = arguments.read_text().splitlines()
    keyring = machine / "keyrings/mirror.gpg"
    *_, release, target, entries = given
    assert (release, target) == (CODENAME, str(root / f".cache/fresh/debian-{CODENAME}.tar.part"))
    assert open(entries).read() == stanza(CODENAME, signed_by=str(keyring))
    assert '--aptopt=Acquire::http::Proxy "http://proxy.invalid:3128"' in given
    hook = next(argument for argument in given if argument.startswith("--setup-hook="))
    new_root = tmp_path / "new-root"
    assert run(["sh", "-c", hook.split("=", 1)[1], "exec", new_root]).returncode == 0
    assert (new_root / str(keyring).lstrip("/")).read_text() == "key"

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""What scripts/runs-32bit.sh answers where a folder cannot run programs or the kernel refuses 32-bit
ones. Mounts are made in a mount namespace of the run's own; a kernel that refuses 32-bit programs is
played by a preloaded library whose execve answers "Exec format error" for any 32-bit ELF file, as
such a kernel does."""
import subprocess

import pytest

from conftest import run
from test_fresh_root import can_make_mount_namespaces

pytestmark = pytest.mark.skipif(not can_make_mount_namespaces(), reason="mounting a noexec folder needs root and a "
                                "mount namespace (not inside make fresh's own chroot)")

REFUSING_EXECVE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
int execve(const char *path, char *const argv[], char *const envp[]) {
    unsigned char head[5];
    int fd = open(path, O_RDONLY);
    if (fd >= 0) {
        ssize_t n = read(fd, head, sizeof head);
        close(fd);
        if (n == sizeof head && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[4] == 1) {
            errno = ENOEXEC;
            return -1;
        }
    }
    int (*real)(const char *, char *const[], char *const[]) = dlsym(RTLD_NEXT, "execve");
    return real(path, argv, envp);
}
"""


@pytest.fixture(scope="module")
def refusing_kernel(tmp_path_factory):
    folder = tmp_path_factory.mktemp("refusing")
    (folder / "refuse.c").write_text(REFUSING_EXECVE)
    library = folder / "refuse.so"
    subprocess.run(["gcc", "-shared", "-fPIC", "-o", library, folder / "refuse.c", "-ldl"], check=True)
    return {"LD_PRELOAD": str(library)}


def this_kernel(probe):
    """0 or 1: what this machine's kernel answers, asked from an ordinary checkout."""
    done = run([probe])
    assert done.returncode == 0 and done.stdout in ("yes\n", "no\n")
    return ["yes\n", "no\n"].index(done.stdout)


# noexec: folders mounted noexec before the probe runs ("tmp" is TMPDIR); build: what the checkout's
# build folder is; expected: 0 for yes, 1 for no, 2 for the exit status of a run that cannot tell (None:
# this kernel's answer), and the line on standard error.
ROWS = {
    "TMPDIR mounted noexec": dict(noexec=["tmp"], expected=None),
    "a kernel that refuses 32-bit programs": dict(refusing=True, expected=1),
    "a build folder mounted noexec": dict(noexec=["checkout/build"], expected=2,
                                          error="runs-32bit: {build}/probe cannot run programs (mounted noexec?), "
                                                "so the kernel was not asked"),
    "nowhere to write the probe": dict(build_is_a_file=True, tmpdir_missing=True, expected=2,
                                       error="runs-32bit: cannot write the probe into {build}/probe"),
}


@pytest.mark.parametrize("row", ROWS.values(), ids=ROWS.keys())
def test_what_the_probe_answers(row, checkout, tmp_path, refusing_kernel):
    root = checkout("scripts/runs-32bit.sh")
    probe = root / "scripts/runs-32bit.sh"
    expected = this_kernel(probe) if row["expected"] is None else row["expected"]
    tmp = tmp_path / ("missing" if row.get("tmpdir_missing") else "tmp")
    build = root / "build"
    if row.get("build_is_a_file"):
        build.write_text("")
    for folder in ["tmp"] * (not row.get("tmpdir_missing")) + row.get("noexec", []):
        (tmp_path / folder).mkdir(parents=True, exist_ok=True)
    mounts = "".join(f"mount -t tmpfs -o noexec tmpfs '{tmp_path / folder}' && " for folder in row.get("noexec", []))
    env = {"TMPDIR": str(tmp), **(refusing_kernel if row.get("refusing") else {})}

    done = run(["unshare", "--mount", "--propagation", "private", "sh", "-c", mounts + 'exec "$0" "$@"', probe],
               env=env)

    if expected != 2:
        assert (done.returncode, done.stdout) == (0, ["yes\n", "no\n"][expected]), done.stderr
    else:
        assert (done.returncode, done.stdout) == (expected, ""), done.stderr
    assert done.stderr.splitlines() == ([row["error"].format(build=build)] if "error" in row else [])
    # The probe leaves nothing behind (a noexec build folder was a mount of the run's own, now gone).
    assert not (build / "probe").is_dir() or list((build / "probe").iterdir()) == []

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# A Debian 12 virtual machine whose own kernel runs 32-bit programs, with Debian's 32-bit Wine, for
# testing the shipped 32-bit program on machines whose kernel refuses 32-bit code.
#   guest.sh build            make the guest, once per machine (kept outside the checkout)
#   guest.sh run -- CMD...    boot it and run CMD in the checkout, at the same path as here; its
#                             output is shown as it grows (and kept in build/guest/jobs/ when it
#                             fails), the exit status is CMD's, and nothing is left running
#   guest.sh test [ARGS...]   the end-to-end suite, the 32-bit unit suites included, against
#                             build/windows-x86; ARGS go to pytest
#   guest.sh bench            the 32-bit and 64-bit programs timed side by side there
#   guest.sh key              the key of the guest this checkout needs
#   guest.sh size JOB [AVAILABLE_MB [GROUP_LEFT_MB]]
#                             the memory and processors a boot for JOB (run, test or bench) gets
#                             here, or from the memory given: free, and left by a control group
# The guest's disk is only read: every boot starts from the same state, and whatever a run writes
# outside the checkout is gone when it ends.
#
# Its parts, in scripts/guest/: image.sh (what goes in, the key, the disk), boot.sh (a boot and its
# job), keep.sh (building, holding and removing guests), size.sh (memory and processors), and
# init.sh, the guest's first process.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
fail() { echo "guest: $*" >&2; exit 1; }
say() { echo "guest: $*"; }
for part in size image boot keep; do
  # shellcheck source=/dev/null
  . "$root/scripts/guest/$part.sh"
done

# What the boots of this run are for: the suite's leave room for the 64-bit suite beside them.
purpose=${1:-}
case "$purpose" in
  build)
    find_guest
    build
    ;;
  key)
    find_guest
    echo "$key"
    ;;
  size)
    shift
    usage="usage: guest.sh size run|test|bench [AVAILABLE_MB [GROUP_LEFT_MB]]"
    [[ $# -ge 1 && $# -le 3 && $1 =~ ^(run|test|bench)$ ]] || fail "$usage"
    for mb in "${@:2}"; do [[ $mb =~ ^[0-9]+$ ]] || fail "$usage"; done
    size_guest "$@"
    echo "$memory_mb MB, $processors processors"
    ;;
  run)
    shift
    [ "${1:-}" = -- ] && shift
    [ $# -gt 0 ] || fail "usage: guest.sh run -- COMMAND..."
    use_guest
    boot "$cache/disk.img" snapshot=on "$(printf '%q ' "$@")"
    ;;
  test)
    shift
    [ -f "$root/build/windows-x86/matchrec.exe" ] || fail "build/windows-x86 is not built: run make build"
    # pytest's arguments as given: none when none were given.
    arguments=
    [ $# -eq 0 ] || arguments=$(printf ' %q' "$@")
    use_guest
    # The release is built, compared and signed on the host, which has the compilers and osslsigncode.
    # Four workers, as the tests mostly wait; their Wine prefixes on the guest's disk, since four of
    # them and a 1 GiB recording overflow its tmpfs /tmp.
    boot "$cache/disk.img" snapshot=on "set -e
$(copy_builds x86)
cd tests/e2e
export MATCHREC_WINDOWS_ARCH=x86 MATCHREC_BUILDS=/tmp/builds MATCHREC_WINE_TEMPLATES=$templates
python3 -m pytest -n 4 -q --basetemp=/var/tmp/pytest --ignore=test_reproducible.py --ignore=test_signing.py$arguments"
    ;;
  bench)
    use_guest
    boot "$cache/disk.img" snapshot=on "set -e
$(copy_builds x86 x64)
export MATCHREC_BUILDS=/tmp/builds MATCHREC_WINE_TEMPLATES=$templates
python3 bench/architectures.py"
    ;;
  *) fail "usage: guest.sh build | key | size JOB [AVAILABLE_MB [GROUP_LEFT_MB]] | run -- COMMAND... | test [PYTEST ARGS...] | bench" ;;
esac

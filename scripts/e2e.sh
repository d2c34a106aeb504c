#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# The end-to-end suite, the Windows unit suites included, against both shipped programs: the 64-bit
# build under 64-bit Wine on this machine, and the 32-bit program under 32-bit Wine, on this machine
# where its kernel runs 32-bit code and in a virtual machine (scripts/guest.sh) where it does not.
# MATCHREC_GUEST=always sends the 32-bit program to the virtual machine in any case.
#
# Both suites run at the same time: their tests mostly wait (a stop takes 30 s of real waiting), so
# two suites take little longer than one. Each writes its output to build/e2e/<suite>.log, shown
# whole when that suite fails, and in one line when it passes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
python=/usr/bin/python3
logs=$root/build/e2e
mkdir -p "$logs"
names=()
pids=()

# Starts a suite in the background: its name, then its command.
suite() {
  local name=$1
  shift
  echo "e2e: $name (output in build/e2e/$name.log)"
  "$@" >"$logs/$name.log" 2>&1 &
  names+=("$name")
  pids+=($!)
}

here() {
  local arch=$1
  shift
  suite "$arch-here" env -C "$root/tests/e2e" MATCHREC_WINDOWS_ARCH="$arch" "$python" -m pytest -n 4 -q "$@"
}

runs_32bit=$("$root/scripts/runs-32bit.sh") || exit 1
if [ "${MATCHREC_GUEST:-auto}" != always ] && [ "$runs_32bit" = yes ]; then
  here x86
  # The release holds both builds: it is built and compared once.
  here x64 --ignore=test_reproducible.py
else
  here x64
  reason="this kernel does not run 32-bit code"
  [ "${MATCHREC_GUEST:-auto}" = always ] && reason="MATCHREC_GUEST=always"
  echo "e2e: the x86 build runs in a virtual machine ($reason)"
  suite x86-guest "$root/scripts/guest.sh" test
fi

failed=()
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "e2e: ${names[$i]} passed:"
    # pytest's summary line, as make fresh reads it.
    grep -E '^[0-9]+ passed' "$logs/${names[$i]}.log" | tail -n 1
  else
    echo "e2e: ${names[$i]} failed; its output:"
    cat "$logs/${names[$i]}.log"
    failed+=("${names[$i]}")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "e2e: failed: $(IFS=,; echo "${failed[*]}" | sed 's/,/, /g')" >&2
  exit 1
fi

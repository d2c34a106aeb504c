#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The end-to-end suite, the Windows unit suites included, against both shipped programs: the 64-bit
# build under 64-bit Wine on this machine, and the 32-bit program under 32-bit Wine, on this machine
# where its kernel runs 32-bit code and in a virtual machine (scripts/guest.sh) where it does not.
# MATCHREC_GUEST=always sends the 32-bit program to the virtual machine in any case.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
python=/usr/bin/python3
failed=()

here() {
  local arch=$1
  shift
  echo "e2e: the $arch build under Wine on this machine"
  (cd "$root/tests/e2e" && MATCHREC_WINDOWS_ARCH=$arch "$python" -m pytest -n 4 -q "$@") || failed+=("$arch here")
}

asked=0
"$root/scripts/runs-32bit.sh" || asked=$?
[ "$asked" -le 1 ] || exit 1
if [ "${MATCHREC_GUEST:-auto}" != always ] && [ "$asked" = 0 ]; then
  here x86
  # The release holds both builds: it is built and compared once.
  here x64 --ignore=test_reproducible.py
else
  here x64
  reason="this kernel does not run 32-bit code"
  [ "${MATCHREC_GUEST:-auto}" = always ] && reason="MATCHREC_GUEST=always"
  echo "e2e: the x86 build under Wine in a virtual machine ($reason)"
  "$root/scripts/guest.sh" test || failed+=("x86 in the virtual machine")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "e2e: failed: $(IFS=,; echo "${failed[*]}" | sed 's/,/, /g')" >&2
  exit 1
fi

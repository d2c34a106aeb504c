#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# make test's suites: set-up's own tests (tests/setup), the native unit tests and the fuzz targets'
# seeds (ctest), and the end-to-end suite, the Windows unit suites included, against both shipped
# programs: the 64-bit build under 64-bit Wine on this machine, and the 32-bit program under 32-bit
# Wine, on this machine where its kernel runs 32-bit code and in a virtual machine
# (scripts/guest.sh) where it does not. There the guest's init is tried first, in a boot of its own
# (tests/guest/test_init.py). MATCHREC_GUEST=always sends the 32-bit program to the virtual machine
# in any case.
#
# Where both programs run here, every suite runs at the same time: the end-to-end tests mostly wait
# (a start watches its recording show, the whole-tail tests wait out a stop's 20 s), so the others
# take little longer beside them than alone.
# Where the 32-bit program runs in the virtual machine, its suite and the 64-bit one run side by side
# once set-up's tests, the unit tests and the init's boot are done (those three side by side): the
# emulated machine needs what the processors have, and on a 2-core machine beside set-up's tests it
# missed the program's own time limits (a start waits 10 s for the recording to show).
#
# Each suite writes its output to build/test/<suite>.log, shown whole when that suite fails, and
# its time and summary when it passes. Ctrl+C, TERM or a hangup ends every suite it started, and
# whatever they started, before this script ends; so does its own failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
python=/usr/bin/python3
logs=$root/build/test
names=()
pids=()

# Starts a suite in the background, in the checkout: its name, then its command. Its time is its
# own, kept beside its log. Each suite is a process group of its own (job control is on for its
# start alone): a background job of a shell without job control ignores SIGINT, and so would every
# process it starts, the guest's qemu and guest.sh's own handlers among them. Its processes carry
# the run's mark in their environment, which one that leaves the group for a session of its own
# (Wine's services do) keeps.
suite() {
  local name=$1
  shift
  echo "test: $name (output in build/test/$name.log)"
  set -m
  ( export MATCHREC_TEST_RUN=$mark
    started=$SECONDS status=0
    "$@" || status=$?
    echo "$(( SECONDS - started ))" >"$logs/$name.seconds"
    exit "$status" ) </dev/null >"$logs/$name.log" 2>&1 &
  set +m
  names+=("$name")
  pids+=($!)
}

# Workers per end-to-end suite here, as measured (docs/benchmarks.md, "make test's phases"): the
# tests mostly wait, so 8 workers nearly halve a suite on a machine of 8 processors or more; more
# gain little for a Wine prefix each on disk. On 2 processors, 4.
e2e_workers=4
[ "$(nproc)" -lt 8 ] || e2e_workers=8

e2e_here() {
  local arch=$1
  shift
  suite "$arch-here" env -C "$root/tests/e2e" MATCHREC_WINDOWS_ARCH="$arch" "$python" -m pytest -n "$e2e_workers" -q "$@"
}

# Waits for every suite started so far and says how each ended.
failed=()
finish() {
  local i name seconds summary
  for i in "${!pids[@]}"; do
    name=${names[$i]}
    if wait "${pids[$i]}"; then
      seconds=$(cat "$logs/$name.seconds")
      # pytest's and ctest's summary lines, as make fresh reads them; a suite may pass without one
      # (a skipped test, no tests found).
      summary=$(grep -E '^[0-9]+ passed|tests failed out of' "$logs/$name.log" || true)
      echo "test: $name passed in $(( seconds / 60 )) min $(( seconds % 60 )) s${summary:+:}"
      [ -z "$summary" ] || printf '%s\n' "$summary"
    else
      echo "test: $name failed; its output:"
      cat "$logs/$name.log"
      failed+=("$name")
    fi
  done
  names=() pids=()
}

# The processes of the suites still running: those of the suites' groups and those that carry the
# run's mark. Zombies are over already.
suite_processes() {
  ps -e -o pid=,pgid=,stat= | awk -v groups=" ${pids[*]} " '$3 !~ /^Z/ && index(groups, " " $2 " ") { print $1 }'
  { grep -lsxzF "MATCHREC_TEST_RUN=$mark" /proc/[0-9]*/environ || true; } | cut -d/ -f3
}

# Ends every process of the suites still running: TERM (guest.sh then stops its machine and removes
# its job's folder; pytest ends at once, without its teardown, which could wait on what it tears
# down), then KILL for whatever is left after 5 s, and waits until none is left. Returns 1 when
# there was nothing to end.
end_suites() {
  local left tries=0
  # A suite whose start the signal interrupted is a job before it is in the list.
  mapfile -t -O "${#pids[@]}" pids < <(jobs -p)
  mapfile -t left < <(suite_processes | sort -u)
  [ ${#left[@]} -gt 0 ] || return 1
  kill -TERM -- "${pids[@]/#/-}" "${left[@]}" 2>/dev/null || true
  while mapfile -t left < <(suite_processes | sort -u) && [ ${#left[@]} -gt 0 ]; do
    tries=$(( tries + 1 ))
    [ "$tries" -le 25 ] || kill -KILL -- "${pids[@]/#/-}" "${left[@]}" 2>/dev/null || true
    sleep 0.2
  done
  wait 2>/dev/null || true
}

# On Ctrl+C, TERM or a hangup: every suite ends before this script does, and then the script ends by
# the same signal, as its caller expects of a command that was interrupted.
interrupted() {
  local signal=$1
  set +m
  trap '' INT TERM HUP
  echo "test: $signal: ending every suite started${names[*]:+ (${names[*]})}" >&2
  end_suites || true
  echo "test: $signal: every suite has ended; their output is in build/test/" >&2
  trap - EXIT "$signal"
  kill -s "$signal" $$
}

mark=$$-$(date +%s%N)
for signal in INT TERM HUP; do
  # shellcheck disable=SC2064
  trap "interrupted $signal" "$signal"
done
# A failure of this script's own ends the suites too.
trap 'set +m; ! end_suites || echo "test: ended what the suites left running" >&2' EXIT

mkdir -p "$logs"
cd "$root"
runs_32bit=$("$root/scripts/runs-32bit.sh") || exit 1
suite setup "$python" -m pytest -q -p no:cacheprovider tests/setup
suite unit sh -c 'ctest --preset dev && ctest --preset fuzz'
if [ "${MATCHREC_GUEST:-auto}" != always ] && [ "$runs_32bit" = yes ]; then
  e2e_here x86
  # The release holds both builds: it is built and compared once.
  e2e_here x64 --ignore=test_reproducible.py
else
  reason="this kernel does not run 32-bit code"
  [ "${MATCHREC_GUEST:-auto}" = always ] && reason="MATCHREC_GUEST=always"
  echo "test: the x86 build runs in a virtual machine ($reason)"
  suite guest-init "$python" -m pytest -q -p no:cacheprovider tests/guest/test_init.py
  finish
  e2e_here x64
  suite x86-guest scripts/guest.sh test
fi
finish

if [ ${#failed[@]} -gt 0 ]; then
  echo "test: failed: $(IFS=,; echo "${failed[*]}" | sed 's/,/, /g')" >&2
  exit 1
fi

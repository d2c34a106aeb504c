#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# A trial of two X servers starting at once on a new /tmp, run in the guest by hand:
#   scripts/guest.sh run -- tests/guest/xvfb_race.sh [ROUNDS]
# Each round mounts a new /tmp in a mount namespace of its own (and a network namespace, for the
# servers' abstract sockets), makes /tmp/.X11-unix first or not (the two alternate), starts two Xvfb
# together, waits until each says it is ready (-displayfd) or has ended, and looks for both sockets.
# Prints, for each way, in how many rounds a socket was lost.
set -euo pipefail

rounds=${1:-12}
round() {
  unshare --mount --propagation private --net bash -s "$1" <<'ROUND'
set -euo pipefail
mount -t tmpfs -o mode=1777 tmpfs /tmp
[ "$1" = without ] || mkdir -m 1777 /tmp/.X11-unix
for display in 11 12; do
  Xvfb ":$display" -nolisten tcp -displayfd 3 3>"/tmp/ready-$display" 2>/dev/null &
  echo $! >"/tmp/pid-$display"
done
for display in 11 12; do
  pid=$(cat "/tmp/pid-$display")
  while [ ! -s "/tmp/ready-$display" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
done
lost=0
for display in 11 12; do [ -S "/tmp/.X11-unix/X$display" ] || lost=$((lost + 1)); done
for display in 11 12; do kill "$(cat "/tmp/pid-$display")" 2>/dev/null || true; done
wait
echo "$lost"
ROUND
}

declare -A lost=([without]=0 [with]=0) sockets=([without]=0 [with]=0)
for ((i = 1; i <= rounds; i++)); do
  for way in without with; do
    n=$(round "$way")
    sockets[$way]=$((sockets[$way] + n))
    [ "$n" = 0 ] || lost[$way]=$((lost[$way] + 1))
  done
done
for way in without with; do
  echo "xvfb-race: $way mkdir of /tmp/.X11-unix: a socket lost in ${lost[$way]} of $rounds rounds (${sockets[$way]} of $((2 * rounds)) sockets)"
done

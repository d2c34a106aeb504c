#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# make fresh: the README's two commands, `make test` then `make demo`, run as root in a brand-new
# Debian root file system that holds nothing but the last commit, reported in one line. The
# pristine root is built once from the archive this machine installs from and kept as a tarball
# in .cache/fresh/, so later runs start in seconds. The 32-bit program is tested in the virtual
# machine there, whatever this kernel runs, so that path is proven too; the virtual machine is
# built anew in the new root, or with REUSE_GUEST=1 taken from this machine's cache, read-only.
#
# Everything that mounts or runs in the new root does so in a mount namespace and a PID namespace
# of their own: the host never sees those mounts, and when the namespace's first process ends, for
# whatever reason, the kernel ends every process in it and drops every mount. Nothing is left to
# find or release after a kill.
set -euo pipefail

# Physical paths throughout: mount tables and /proc report them, whatever link led here.
root=$(cd "$(dirname "$0")/.." && pwd -P)
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
pristine=$root/.cache/fresh/debian-$codename.tar
work=$root/build/fresh
new_root=$work/root
log=$work/run.log

fail() { echo "fresh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "mounting and chroot need root"

# A run ends with whatever started it, even when that is killed outright: each step down passes its
# end on as a parent-death signal. The caller's end stops this script (TERM, below), this script's
# ends unshare (setpriv's KILL), and unshare's ends the namespace's first process (--kill-child).
if [ $# -eq 0 ]; then exec setpriv --pdeathsig TERM -- "$root/scripts/fresh.sh" --outside; fi
if [ "$1" = --outside ]; then
  setpriv --pdeathsig KILL unshare --mount --propagation private --pid --fork --kill-child \
    -- "$root/scripts/fresh.sh" --in-namespace &
  run=$!
  # The first process turns into a zombie only once the kernel has ended every other process in
  # the namespace; the namespace's mounts go with the last of them.
  interrupted() {
    local first
    first=$(tr -d ' ' <"/proc/$run/task/$run/children" 2>/dev/null || true)
    kill -KILL "$run" 2>/dev/null || true
    wait "$run" 2>/dev/null || true  # quietly: bash would report the kill
    while [ -n "$first" ] && grep -qs '^State:[[:space:]]*[^Z]' "/proc/$first/status"; do sleep 0.2; done
    echo "fresh: interrupted; nothing of the run stays mounted or running" >&2
    exit 130
  }
  trap interrupted INT TERM
  wait "$run"
  rm -rf --one-file-system "$new_root"
  exit 0
fi

[ "$1" = --in-namespace ] && [ $$ -eq 1 ] || fail "usage: make fresh (fresh.sh takes no arguments)"

# The namespace's first process hears a signal from outside only through a handler.
trap 'exit 130' INT TERM

# The mount table here starts as a copy of the host's: anything under build/fresh was mounted
# outside this run, and the removal below must not meet it.
stale=$(awk -v work="$work" '$5 == work || index($5, work "/") == 1 { print $5; exit }' /proc/self/mountinfo)
[ -z "$stale" ] || fail "$stale is mounted on this machine; unmount it before make fresh"

if [ ! -f "$pristine" ]; then
  # The machine's entries for this release with their keyrings and options, and its Acquire
  # options (a proxy among them), which the new root's apt keeps.
  mkdir -p "$(dirname "$pristine")"
  "$root/scripts/apt-private.sh" mmdebstrap --quiet --format=tar --include=make "$pristine.part" \
    || fail "building the $codename root file system failed"
  mv "$pristine.part" "$pristine"
fi

rm -rf --one-file-system "$new_root"
mkdir -p "$new_root"
tar -xf "$pristine" -C "$new_root"
cp -L /etc/resolv.conf "$new_root/etc/resolv.conf"
git clone --quiet --no-checkout "$root" "$new_root/root/matchrec"
git -C "$new_root/root/matchrec" checkout --quiet --detach "$(git -C "$root" rev-parse HEAD)"

# A /proc of this PID namespace, so the root sees its own processes only.
mount -t proc proc "$new_root/proc"
for mount in sys dev dev/pts; do mount --bind "/$mount" "$new_root/$mount"; done
# Its own /dev/shm, which the tests use as a second file system; /tmp stays the root's own folder.
mount -t tmpfs -o mode=1777,size=2g tmpfs "$new_root/dev/shm"
# A proxy given to this run in the environment reaches the new root's apt and the guest's build.
proxies=()
for name in http_proxy https_proxy ftp_proxy no_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY NO_PROXY; do
  [ -z "${!name:-}" ] || proxies+=("$name=${!name}")
done

# In the background, so that a signal ends the wait at once.
inside() {
  echo "fresh: make $1" >>"$log"
  chroot "$new_root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 MATCHREC_GUEST=always "${proxies[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/sh -c "cd /root/matchrec && make $1" >>"$log" 2>&1 </dev/null &
  wait $!
}
first_error() {
  grep -m 1 -E '[Ee]rror|FAILED|[Ff]ailed|Traceback|^E: ' "$log" || tail -n 1 "$log"
}

: >"$log"
guest="the virtual machine built there"
if [ "${REUSE_GUEST:-0}" = 1 ]; then
  # guest.sh's own way of keeping guests: where they lie, and holding one while it is used.
  . "$root/scripts/guest/keep.sh"
  # The key guest.sh computes in the new root, from its own archive entries and with the tools
  # set-up installs there, before the long run.
  inside setup || fail "REUSE_GUEST=1: make setup failed in the new root: $(first_error) (log: ${log#"$root"/})"
  # The key is standard output alone; what apt says on standard error goes to the log.
  wanted=$(chroot "$new_root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /root/matchrec/scripts/guest.sh key 2>>"$log") \
    || fail "REUSE_GUEST=1: the new root could not name its guest: $(tail -n 1 "$log") (log: ${log#"$root"/})"
  [[ $wanted =~ ^[0-9a-f]{16}$ ]] || fail "REUSE_GUEST=1: the new root named its guest '$wanted', which is no key"
  # Held to the end of the run, from before it is found whole: a build on this machine meanwhile
  # cannot remove it.
  if ! hold_guest "$cache_base/$wanted"; then
    fail "REUSE_GUEST=1: the last commit's guest has key $wanted; $cache_base holds $(guests_held)" \
      "(scripts/guest.sh build makes it)"
  fi
  mkdir -p "$new_root/root/.cache/matchrec-guest"
  mount --bind -o ro "$cache_base" "$new_root/root/.cache/matchrec-guest"
  guest="the virtual machine $wanted from this machine's cache, read-only"
fi

where="in a new Debian $codename root"
see="(log: ${log#"$root"/})"
inside test || fail "make test failed $where: $(first_error) $see"
passed=$(awk '/tests failed out of/ { print "ctest " $NF "/" $NF }
  /^[0-9]+ passed/ { sub(/ in [0-9.]+s.*$/, ""); print "pytest " $0 }' "$log" | paste -sd ',' | sed 's/,/, /g')
inside demo || fail "make test passed, make demo failed $where: $(first_error) $see"
filed=$(awk '/now holds:/ { holds = 1; next } holds && /^  / { sub(/^ +/, ""); gsub(/ +/, " "); print }' "$log" \
  | paste -sd ',' | sed 's/,/, /g')
[ -n "$filed" ] || fail "make test passed, make demo filed nothing $where $see"
echo "fresh: $where, make test passed ($passed; the 32-bit program in $guest); make demo filed $filed"

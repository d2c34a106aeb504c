#!/usr/bin/env bash
# make fresh: the README's two commands, `make test` then `make demo`, run as root in a brand-new
# Debian root file system that holds nothing but the last commit, reported in one line. The
# pristine root is built once from the archive this machine installs from and kept as a tarball
# in .cache/fresh/, so later runs start in seconds. Every mount and process it starts ends with it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
pristine=$root/.cache/fresh/debian-$codename.tar
work=$root/build/fresh
new_root=$work/root
log=$work/run.log

fail() { echo "fresh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "mounting and chroot need root"

# The new root's processes end first, then its mounts, innermost first. Lookups by PID and by
# mount point only: nothing outside the new root is touched.
processes_in_root() {
  local proc
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$new_root" ]; then echo "${proc#/proc/}"; fi
  done
}
mounts_in_root() {
  awk -v root="$new_root" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}
release_root() {
  local signal pid mount
  for signal in TERM TERM KILL; do
    for pid in $(processes_in_root); do kill "-$signal" "$pid" 2>/dev/null || true; done
    [ -z "$(processes_in_root)" ] && break
    sleep 2
  done
  for mount in $(mounts_in_root); do
    umount "$mount" 2>/dev/null || umount -l "$mount" || echo "fresh: $mount stays mounted" >&2
  done
}
trap release_root EXIT
trap 'echo "fresh: interrupted; the new root is released" >&2; exit 130' INT TERM

if [ ! -f "$pristine" ]; then
  # deb lines for every suite of this release the machine takes packages from, mirror URIs included.
  mapfile -t mirrors < <(apt-get indextargets --no-release-info 'Identifier: Packages' \
      --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ARCHITECTURE)' \
    | awk -v arch="$(dpkg --print-architecture)" -v codename="$codename" '
        $4 == arch && ($2 == codename || index($2, codename "-") == 1) && !seen[$1 " " $2 " " $3]++ {
          components[$1 " " $2] = components[$1 " " $2] " " $3 }
        END { for (entry in components) print "deb " entry components[entry] }' | sort)
  [ ${#mirrors[@]} -gt 0 ] || fail "no apt entry for $codename in this machine's apt configuration"
  mkdir -p "$(dirname "$pristine")"
  mmdebstrap --quiet --format=tar --include=make "$codename" "$pristine.part" "${mirrors[@]}" \
    || fail "building the $codename root file system failed"
  mv "$pristine.part" "$pristine"
fi

# A root left by an interrupted run may still hold mounts: release them before removing it, and
# never let the removal leave the root's own file system.
release_root
rm -rf --one-file-system "$new_root"
mkdir -p "$new_root"
tar -xf "$pristine" -C "$new_root"
cp -L /etc/resolv.conf "$new_root/etc/resolv.conf"
git clone --quiet --no-checkout "$root" "$new_root/root/matchrec"
git -C "$new_root/root/matchrec" checkout --quiet --detach "$(git -C "$root" rev-parse HEAD)"

for mount in proc sys dev dev/pts; do mount --bind "/$mount" "$new_root/$mount"; done
# Its own /dev/shm, which the tests use as a second file system; /tmp stays the root's own folder.
mount -t tmpfs -o mode=1777,size=2g tmpfs "$new_root/dev/shm"

# In the background, so that a signal to this script ends the wait at once and the trap runs.
inside() {
  echo "fresh: make $1" >>"$log"
  chroot "$new_root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/sh -c "cd /root/matchrec && make $1" >>"$log" 2>&1 </dev/null &
  wait $!
}
first_error() {
  grep -m 1 -E '[Ee]rror|FAILED|[Ff]ailed|Traceback|^E: ' "$log" || tail -n 1 "$log"
}

: >"$log"
where="in a new Debian $codename root"
see="(log: ${log#"$root"/})"
inside test || fail "make test failed $where: $(first_error) $see"
passed=$(awk '/tests failed out of/ { print "ctest " $NF "/" $NF }
  /^[0-9]+ passed/ { sub(/ in [0-9.]+s.*$/, ""); print "pytest " $0 }' "$log" | paste -sd ',' | sed 's/,/, /g')
inside demo || fail "make test passed, make demo failed $where: $(first_error) $see"
filed=$(awk '/now holds:/ { holds = 1; next } holds && /^  / { sub(/^ +/, ""); gsub(/ +/, " "); print }' "$log" \
  | paste -sd ',' | sed 's/,/, /g')
[ -n "$filed" ] || fail "make test passed, make demo filed nothing $where $see"
release_root
rm -rf --one-file-system "$new_root"
echo "fresh: $where, make test passed ($passed); make demo filed $filed"

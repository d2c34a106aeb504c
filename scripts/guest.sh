#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A Debian 12 virtual machine whose own kernel runs 32-bit programs, with Debian's 32-bit Wine, for
# testing the shipped 32-bit program on machines whose kernel refuses 32-bit code.
#   guest.sh build            make the guest, once per machine (kept outside the checkout)
#   guest.sh run -- CMD...    boot it and run CMD in the checkout, at the same path as here; the
#                             exit status is CMD's, and nothing is left running
#   guest.sh test [ARGS...]   the end-to-end suite, the 32-bit unit suites included, against
#                             build/windows-x86; ARGS go to pytest
#   guest.sh bench            the 32-bit and 64-bit programs timed side by side there
# The guest's disk is only read: every boot starts from the same state, and whatever a run writes
# outside the checkout is gone when it ends.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
fail() { echo "guest: $*" >&2; exit 1; }
say() { echo "guest: $*"; }

# What goes into the guest. Anything that changes here, in init.sh or in the archive entries
# gives another cache key, and so a new guest.
packages=(
  linux-image-amd64 mount iproute2 kmod procps
  wine wine32:i386 wine64 xvfb xauth hyperfine
  python3 python3-pytest python3-pytest-xdist locales binutils-mingw-w64-i686
)
templates=/var/cache/matchrec/wine
template=$templates/template-win32
# Booting a 32-bit Wine prefix takes minutes under emulation: it is done once, into the disk.
prepare="mkdir -p ${template%/*} && WINEPREFIX=$template WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wineboot -i \
&& WINEPREFIX=$template wineserver -w && touch $template/.booted"
disk_size=12G
needs_gb=8

entries=$("$root/scripts/apt-private.sh" mirrors) || exit 1
mapfile -t mirrors <<<"$entries"
key=$( { printf '%s\n' "${packages[@]}" "$prepare" "$disk_size" "$codename" "${mirrors[@]}"; cat "$root/scripts/guest/init.sh"; } \
  | sha256sum | cut -c1-16)
cache_base=${MATCHREC_GUEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/matchrec-guest}
cache=$cache_base/$key

# KVM where this machine offers it and a kernel boots with it (some machines have a /dev/kvm on
# which a guest hangs); software emulation otherwise. The answer is kept for this boot of the machine.
accelerator() {
  local verdict=$cache_base/accelerator boot_id accel=tcg,thread=multi
  boot_id=$(cat /proc/sys/kernel/random/boot_id)
  if [ "$(head -n 1 "$verdict" 2>/dev/null)" = "$boot_id" ]; then
    tail -n 1 "$verdict"
    return
  fi
  # Without a root file system the kernel panics at once, and panic=-1 with -no-reboot ends qemu.
  if [ -w /dev/kvm ] && timeout 30 qemu-system-x86_64 -accel kvm -cpu max -m 512M -nodefaults -display none \
       -monitor none -serial none -no-reboot -kernel "$cache/vmlinuz" -append "panic=-1" </dev/null >/dev/null 2>&1; then
    accel=kvm
  fi
  # A cache shared read-only (make fresh) just asks again next time.
  printf '%s\n%s\n' "$boot_id" "$accel" 2>/dev/null >"$verdict" || true
  echo "$accel"
}

# Boots the guest to run one job: the text of a bash script, run in the checkout. Returns its status.
boot() {
  local disk_mode=$1 command=$2 id jobdir status accel
  id=$$-$RANDOM
  jobdir=$root/build/guest/jobs/$id
  mkdir -p "$jobdir"
  printf '%s\n' "$root" >"$jobdir/checkout"
  printf '%s\n' "$command" >"$jobdir/command"
  accel=$(accelerator)
  say "booting ($( [ "$accel" = kvm ] && echo KVM || echo 'software emulation' ), $(nproc) processors)"
  # -cpu max,-smap: with SMAP on, every 32-bit Wine process crashed the guest's kernel at an iret
  # under software emulation. The machine powers itself off at the end of the job; a kernel panic
  # ends it too (panic=1 with -no-reboot). The job's output comes on the first serial port, the
  # kernel's on the second, into a file shown only when the machine stops before the job ends.
  setpriv --pdeathsig KILL qemu-system-x86_64 -accel "$accel" -cpu max,-smap -smp "$(nproc)" -m 6G \
    -nodefaults -display none -monitor none -serial stdio -serial "file:$jobdir/kernel.log" -no-reboot \
    -kernel "$cache/vmlinuz" -initrd "$cache/initrd.img" \
    -append "root=/dev/vda rw console=ttyS1 panic=1 init=/usr/local/sbin/matchrec-guest-init matchrec.job=$id" \
    -drive "file=$cache/disk.img,format=raw,if=virtio,$disk_mode" \
    -virtfs "local,path=$root,mount_tag=checkout,security_model=none" </dev/null &
  local qemu=$!
  trap 'kill -KILL '"$qemu"' 2>/dev/null; exit 130' INT TERM
  wait "$qemu" || true
  trap - INT TERM
  status=$(cat "$jobdir/status" 2>/dev/null || echo 1)
  if [ ! -f "$jobdir/status" ]; then
    echo "guest: the machine stopped before its job ended; the end of its kernel's log:" >&2
    tail -n 15 "$jobdir/kernel.log" >&2
  fi
  rm -rf "$jobdir"
  return "$status"
}

# The root file system, by mmdebstrap from this machine's archive entries, written into a disk image.
make_disk() {
  local tree=$cache/root options root_options=()
  rm -rf --one-file-system "$tree"
  say "building the guest's root file system with mmdebstrap (minutes: a download of about 600 MB)"
  # This machine's Acquire options, a proxy among them; they change nothing in the guest itself.
  options=$("$root/scripts/apt-private.sh" root-options) || exit 1
  [ -z "$options" ] || mapfile -t root_options <<<"$options"
  mmdebstrap --quiet --variant=apt --architectures=amd64,i386 --include="$(IFS=,; echo "${packages[*]}")" \
    "${root_options[@]}" \
    --customize-hook="cp '$root/scripts/guest/init.sh' \"\$1/usr/local/sbin/matchrec-guest-init\"" \
    "$codename" "$tree" "${mirrors[@]}" || fail "building the guest's root file system failed"
  cp "$tree"/boot/vmlinuz-* "$cache/vmlinuz"
  cp "$tree"/boot/initrd.img-* "$cache/initrd.img"
  say "writing its disk image"
  rm -f "$cache/disk.part"
  mke2fs -q -t ext4 -L guest -d "$tree" "$cache/disk.part" "$disk_size" >/dev/null \
    || fail "mke2fs could not write the disk image"
  mv "$cache/disk.part" "$cache/disk.img"
  rm -rf --one-file-system "$tree"
}

build() {
  [ -f "$cache/ready" ] && return 0
  mkdir -p "$cache_base"
  exec 9>"$cache_base/lock"
  flock 9
  [ -f "$cache/ready" ] && return 0
  [ "$(id -u)" -eq 0 ] || fail "building the guest needs root (mmdebstrap and a root file system)"
  local free_gb started=$SECONDS
  free_gb=$(df --output=avail -BG "$cache_base" | tail -n 1 | tr -dc 0-9)
  [ "$free_gb" -ge "$needs_gb" ] \
    || fail "building the guest needs $needs_gb GB free in $cache_base; $free_gb GB are free"
  # Guests of earlier keys are of no further use.
  find "$cache_base" -mindepth 1 -maxdepth 1 -type d ! -name "$key" -exec rm -rf --one-file-system {} +
  mkdir -p "$cache"
  # Each step leaves its result under its final name only once it is whole, so an interrupted
  # build goes on from its last whole step.
  [ -f "$cache/disk.img" ] || make_disk
  say "booting a 32-bit Wine prefix into it (minutes under software emulation)"
  if ! boot snapshot=off "$prepare"; then
    rm -f "$cache/disk.img"
    fail "booting the Wine prefix in the guest failed"
  fi
  touch "$cache/ready"
  say "built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s, kept in $cache"
}

# The guest's commands that copy the programs of the named builds onto its own disk: run from the
# shared checkout, Windows programs died at start with a page fault in Wine.
copy_builds() {
  local arch
  for arch in "$@"; do
    echo "mkdir -p /tmp/builds/windows-$arch && cp build/windows-$arch/*.exe /tmp/builds/windows-$arch/"
  done
}

case "${1:-}" in
  build) build ;;
  run)
    shift
    [ "${1:-}" = -- ] && shift
    [ $# -gt 0 ] || fail "usage: guest.sh run -- COMMAND..."
    build
    boot snapshot=on "$(printf '%q ' "$@")"
    ;;
  test)
    shift
    build
    [ -f "$root/build/windows-x86/matchrec.exe" ] || fail "build/windows-x86 is not built: run make build"
    # The release is built, compared and signed on the host, which has the compilers and osslsigncode.
    boot snapshot=on "set -e
$(copy_builds x86)
cd tests/e2e
export MATCHREC_WINDOWS_ARCH=x86 MATCHREC_BUILDS=/tmp/builds MATCHREC_WINE_TEMPLATES=$templates
python3 -m pytest -n 2 -q --basetemp=/tmp/pytest --ignore=test_reproducible.py --ignore=test_signing.py $(printf '%q ' "$@")"
    ;;
  bench)
    build
    boot snapshot=on "set -e
$(copy_builds x86 x64)
export MATCHREC_BUILDS=/tmp/builds MATCHREC_WINE_TEMPLATES=$templates
python3 bench/architectures.py"
    ;;
  *) fail "usage: guest.sh build | run -- COMMAND... | test [PYTEST ARGS...] | bench" ;;
esac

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
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
fail() { echo "guest: $*" >&2; exit 1; }
say() { echo "guest: $*"; }

# What goes into the guest. Everything its making reads is in the key below, so a change to any of
# it, to init.sh or to the archive entries gives another key, and so a new guest.
packages=(
  linux-image-amd64 mount iproute2 kmod procps
  wine wine32:i386 wine64 xvfb xauth hyperfine
  python3 python3-pytest python3-pytest-xdist locales binutils-mingw-w64-i686
)
templates=/var/cache/matchrec/wine
template=$templates/template-win32
# Booting a 32-bit Wine prefix takes minutes under emulation: it is done once, into the disk, by
# the harness's own boot, run in the checkout.
prepare="scripts/wine-prefix.sh $template win32 /usr/lib/wine/wine /usr/lib/wine/wineserver32"
# The hook finds init.sh through the environment: its text is the same wherever the checkout is,
# and no path is quoted into a shell command.
debstrap_options=(
  --variant=apt --architectures=amd64,i386 "--include=$(IFS=,; echo "${packages[*]}")"
  '--customize-hook=cp "$MATCHREC_GUEST_INIT" "$1/usr/local/sbin/matchrec-guest-init"'
)
mke2fs_options=(-t ext4 -L guest)
disk_size=12G
needs_gb=8
# The guest's memory: at most the 6 GB the suite was measured with; below 2 GB it is not started (a
# floor chosen, not measured). qemu needs room beside it: its translation cache alone takes up to 1 GB.
memory_mb_most=6144 memory_mb_least=2048 memory_mb_qemu=1024
# make test runs the 64-bit suite on this machine while the guest runs its own: the guest's suite
# leaves it this much, so that the two together never exhaust the machine. An estimate, not a
# measurement: four workers, each with an X server, a wineserver and a few Wine processes.
memory_mb_beside=2048
# The suite's workers mostly wait; a processor more than two only competes with them and with the
# 64-bit suite beside it for the machine's cores.
processors_most=2
# A build keeps the guests used most recently, its own among them: two checkouts whose guests differ
# then never rebuild each other's.
guests_kept=2

# The archive entries as mmdebstrap gets them, and each keyring they name by what it holds: the
# same entries and keys give the same guest wherever the checkout lies.
archive() {
  local mirrors keyrings file
  mirrors=$("$root/scripts/apt-private.sh" mirrors) && keyrings=$("$root/scripts/apt-private.sh" keyrings) || exit 1
  while read -r file; do
    printf '%s\n' "${file##*/}"
    cat "$file"
  done <<<"$mirrors"
  [ -z "$keyrings" ] || while read -r file; do
    printf '%s %s\n' "$file" "$(sha256sum <"$file" | cut -c1-64)"
  done <<<"$keyrings"
}

key=$( {
  printf '%s\n' "${debstrap_options[@]}" -- "${mke2fs_options[@]}" -- "$prepare" "$disk_size" "$codename" --
  archive
  cat "$root/scripts/guest/init.sh" "$root/scripts/wine-prefix.sh"
} | sha256sum | cut -c1-16)
cache_base=${MATCHREC_GUEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/matchrec-guest}
cache=$cache_base/$key
# Written into each guest's folder when it is made: only folders holding it are ever removed. The
# cache's own files bear it too, since the cache may be a folder others use.
marker=matchrec-guest
# qemu reads commas in an option's value as the next option unless doubled.
qemu_value() { printf '%s' "${1//,/,,}"; }

# KVM where this machine offers it and a kernel boots with it (some machines have a /dev/kvm on
# which a guest hangs); software emulation otherwise. The answer is kept for this boot of the machine.
accelerator() {
  local verdict=$cache_base/$marker.accelerator boot_id accel=tcg,thread=multi
  boot_id=$(cat /proc/sys/kernel/random/boot_id)
  if [ "$(head -n 1 "$verdict" 2>/dev/null)" = "$boot_id" ]; then
    tail -n 1 "$verdict"
    return
  fi
  # Without a root file system the kernel panics at once, and panic=-1 with -no-reboot ends qemu.
  if [ -w /dev/kvm ] && timeout 30 qemu-system-x86_64 -accel kvm -cpu max -m 512M -nodefaults -display none \
       -monitor none -serial none -no-reboot -kernel "$cache/vmlinuz" -append "panic=-1" </dev/null >/dev/null 2>&1 9>&-; then
    accel=kvm
  fi
  # A cache shared read-only (make fresh) just asks again next time.
  printf '%s\n%s\n' "$boot_id" "$accel" 2>/dev/null >"$verdict" || true
  echo "$accel"
}

# The folders of this process's control group for a controller, its own first and then each one
# above it: the v1 hierarchy of that controller and the unified one, at their usual mount points.
cgroup_folders() {
  local controller=$1 controllers path base folder bases
  while IFS=: read -r _ controllers path; do
    case ",$controllers," in
      ,,) bases=(/sys/fs/cgroup /sys/fs/cgroup/unified) ;;
      ",$controller,") bases=("/sys/fs/cgroup/$controller") ;;
      *",$controller,"*) bases=("/sys/fs/cgroup/$controller" "/sys/fs/cgroup/$controllers") ;;
      *) continue ;;
    esac
    for base in "${bases[@]}"; do
      folder=$base${path%/}
      while [ -d "$folder" ]; do
        printf '%s\n' "$folder"
        [ "$folder" != "$base" ] || break
        folder=${folder%/*}
      done
    done
  done </proc/self/cgroup
}

# MB of memory this process may still take: the kernel's MemAvailable, or less where a control
# group's limit leaves less (its reclaimable page cache counted as free, as MemAvailable counts it).
memory_left_mb() {
  local left folder limit used cached stat
  left=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
  while read -r folder; do
    if [ -r "$folder/memory.max" ]; then
      limit=$(cat "$folder/memory.max") && used=$(cat "$folder/memory.current") || continue
      stat=inactive_file
    elif [ -r "$folder/memory.limit_in_bytes" ]; then
      limit=$(cat "$folder/memory.limit_in_bytes") && used=$(cat "$folder/memory.usage_in_bytes") || continue
      stat=total_inactive_file
    else
      continue
    fi
    [[ $limit =~ ^[0-9]+$ && $used =~ ^[0-9]+$ ]] || continue
    cached=$(awk -v name="$stat" '$1 == name { print $2 }' "$folder/memory.stat" 2>/dev/null)
    limit=$(( (limit - used + ${cached:-0}) / 1048576 ))
    [ "$limit" -ge "$left" ] || left=$limit
  done < <(cgroup_folders memory)
  echo "$left"
}

# Processors this process may keep busy: those it may run on, or fewer where a control group's
# quota allows less time.
processors_allowed() {
  local allowed folder quota period
  allowed=$(nproc)
  while read -r folder; do
    if [ -r "$folder/cpu.max" ]; then
      quota=$(cat "$folder/cpu.max") || continue
      period=${quota##* } quota=${quota%% *}
    elif [ -r "$folder/cpu.cfs_quota_us" ]; then
      quota=$(cat "$folder/cpu.cfs_quota_us") && period=$(cat "$folder/cpu.cfs_period_us") || continue
    else
      continue
    fi
    [[ $quota =~ ^[0-9]+$ && $period =~ ^[1-9][0-9]*$ ]] || continue
    quota=$(( (quota + period - 1) / period ))
    [ "$quota" -ge "$allowed" ] || allowed=$quota
  done < <(cgroup_folders cpu)
  echo "$allowed"
}

# Sets memory_mb and processors for a boot that runs JOB, from the memory this process may take
# (AVAILABLE_MB and GROUP_LEFT_MB when given, for the size subcommand, or what the machine has now),
# or refuses in one line when too little is free (asked for more than the machine has, qemu is
# refused outright, and a guest that takes it all leaves the 64-bit suite to the OOM killer).
size_guest() {
  local job=$1 left beside=0 needs
  left=${2:-$(memory_left_mb)}
  [ -z "${3:-}" ] || [ "$3" -ge "$left" ] || left=$3
  [ "$job" != test ] || beside=$memory_mb_beside
  memory_mb=$(( left - memory_mb_qemu - beside ))
  [ "$memory_mb" -le "$memory_mb_most" ] || memory_mb=$memory_mb_most
  needs=$(( memory_mb_least + memory_mb_qemu + beside ))
  if [ "$memory_mb" -lt "$memory_mb_least" ]; then
    [ "$beside" -eq 0 ] || fail "the guest's suite needs $needs MB of free memory ($beside MB of them for the" \
      "64-bit suite beside it); this machine has $left MB"
    fail "the guest needs $needs MB of free memory; this machine has $left MB"
  fi
  processors=$(processors_allowed)
  [ "$processors" -ge 1 ] || processors=1
  [ "$processors" -le "$processors_most" ] || processors=$processors_most
}

# Boots the guest on DISK to run one job: the text of a bash script, run in the checkout. Shows
# the job's output as it grows and returns its status. The job's folder, in the checkout's
# build/guest/jobs/, is kept when the job fails, with the job's output and the machine's console.
boot() {
  local disk=$1 disk_mode=$2 command=$3 id jobdir status accel qemu follower stopped=0 kept
  size_guest "$purpose"
  id=$$-$RANDOM
  jobdir=$root/build/guest/jobs/$id
  kept=${jobdir#"$root"/}
  mkdir -p "$jobdir"
  printf '%s\n' "$root" >"$jobdir/checkout"
  printf '%s\n' "$command" >"$jobdir/command"
  : >"$jobdir/output"
  accel=$(accelerator)
  say "booting ($( [ "$accel" = kvm ] && echo KVM || echo 'software emulation' ), $processors processors, $memory_mb MB)"
  # -cpu max,-smap: with SMAP on, every 32-bit Wine process crashed the guest's kernel at an iret
  # under software emulation. The machine powers itself off at the end of the job; a kernel panic
  # ends it too (panic=1 with -no-reboot). The job's output comes through the shared checkout, into
  # the job's folder; the serial console, with the kernel's messages and init's, goes to a file
  # there, shown only when the machine stops before the job ends (qemu takes a file name after
  # "file:" as it is, commas included). qemu gets no build lock: a build's lock is the build's alone.
  setpriv --pdeathsig KILL qemu-system-x86_64 -accel "$accel" -cpu max,-smap -smp "$processors" -m "${memory_mb}M" \
    -nodefaults -display none -monitor none -serial "file:$jobdir/console.log" -no-reboot \
    -kernel "$cache/vmlinuz" -initrd "$cache/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 panic=1 init=/usr/local/sbin/matchrec-guest-init matchrec.job=$id" \
    -drive "file=$(qemu_value "$disk"),format=raw,if=virtio,$disk_mode" \
    -virtfs "local,path=$(qemu_value "$root"),mount_tag=checkout,security_model=none" </dev/null >/dev/null 9>&- &
  qemu=$!
  # tail reads the file to its end once qemu has ended and been waited for.
  tail -f -n +1 --pid="$qemu" "$jobdir/output" 9>&- &
  follower=$!
  trap "kill -KILL $qemu $follower 2>/dev/null; rm -rf $(printf %q "$jobdir"); exit 130" INT TERM
  # Without a word from bash on a qemu that was killed: the line below says it.
  { wait "$qemu"; } 2>/dev/null || stopped=$?
  wait "$follower" || true
  trap - INT TERM
  touch "$cache/used" 2>/dev/null || true
  if [ ! -f "$jobdir/status" ]; then
    echo "guest: the machine stopped before its job ended (qemu's status $stopped); the end of its output and" \
      "of its console follow, and all of them are kept in $kept/" >&2
    echo "--- the end of $kept/output:" >&2
    tail -n 20 "$jobdir/output" >&2
    echo "--- the end of $kept/console.log (the kernel's messages and init's):" >&2
    tail -n 80 "$jobdir/console.log" 2>/dev/null | tr -d '\r' >&2
    return 1
  fi
  status=$(cat "$jobdir/status")
  if [ "$status" != 0 ]; then
    echo "guest: the job ended with status $status; its output is kept in $kept/output" >&2
  else
    rm -rf "$jobdir"
  fi
  return "$status"
}

# The root file system, by mmdebstrap from this machine's archive entries, written into a disk
# image that takes its final name, disk.base, once whole.
make_disk() {
  local tree=$cache/root
  rm -rf --one-file-system "$tree"
  say "building the guest's root file system with mmdebstrap (minutes: a download of about 600 MB)"
  # It ends with the build, which a signal to the run ends.
  MATCHREC_GUEST_INIT=$root/scripts/guest/init.sh setpriv --pdeathsig TERM \
    "$root/scripts/apt-private.sh" mmdebstrap --quiet "${debstrap_options[@]}" "$tree" \
    || fail "building the guest's root file system failed"
  cp "$tree"/boot/vmlinuz-* "$cache/vmlinuz"
  cp "$tree"/boot/initrd.img-* "$cache/initrd.img"
  say "writing its disk image"
  rm -f "$cache/disk.part"
  mke2fs -q "${mke2fs_options[@]}" -d "$tree" "$cache/disk.part" "$disk_size" >/dev/null \
    || fail "mke2fs could not write the disk image"
  mv "$cache/disk.part" "$cache/disk.base"
  rm -rf --one-file-system "$tree"
}

# Whether the Wine prefix's boot finished on DISK, read from the image itself.
prefix_booted() { debugfs -R "stat $template/.booted" "$1" 2>/dev/null | grep -q '^Inode:'; }

# Boots the Wine prefix into a copy of the disk, which becomes disk.img only once the job ended
# well and the prefix is whole on it: a failed or interrupted boot leaves disk.base as it was.
prepare_disk() {
  say "booting a 32-bit Wine prefix into it (minutes under software emulation)"
  rm -f "$cache/disk.prepare"
  cp --sparse=always "$cache/disk.base" "$cache/disk.prepare"
  if ! boot "$cache/disk.prepare" snapshot=off "$prepare"; then
    rm -f "$cache/disk.prepare"
    fail "booting the Wine prefix in the guest failed; its disk is kept for the next try"
  fi
  if ! prefix_booted "$cache/disk.prepare"; then
    rm -f "$cache/disk.prepare"
    fail "the guest's Wine prefix job ended without a booted prefix on its disk"
  fi
  mv "$cache/disk.prepare" "$cache/disk.img"
}

# A folder this script made for a guest: it holds the marker.
is_guest() { [ -d "$1" ] && [ ! -L "$1" ] && [ -f "$1/$marker" ]; }

# When a guest was last used: its stamp, which each run touches as it starts and ends, or for a
# guest that has none, when it became ready or was last written to.
last_used() {
  local file
  for file in "$1/used" "$1/ready" "$1"; do
    [ ! -e "$file" ] || { stat -c %.9Y "$file"; return; }
  done
}

# Keeps the guests_kept guests used most recently, this checkout's new one first among them, and
# any that a run is using (a boot holds a shared lock on its guest's folder for as long as it runs);
# removes the project's other guests and says which and why. Called with the build lock held, so
# no build is under way, and only once this checkout's guest is ready.
remove_old_guests() {
  local folder stamp kept=1
  while read -r stamp folder; do
    [ "$folder" != "$cache" ] || continue
    if [ "$kept" -lt "$guests_kept" ]; then
      kept=$(( kept + 1 ))
    elif flock --exclusive --nonblock "$folder" rm -rf --one-file-system "$folder"; then
      say "removed the guest ${folder##*/}, last used $(date -d "@${stamp%.*}" '+%F %R'):" \
        "only the $guests_kept used most recently are kept"
    fi
  done < <(for folder in "$cache_base"/*; do
             ! is_guest "$folder" || printf '%s %s\n' "$(last_used "$folder")" "$folder"
           done | sort -rn)
}

# The guests a cache holds, for a line that says why none fits.
guests_held() {
  local folder held=()
  for folder in "$cache_base"/*; do
    is_guest "$folder" || continue
    held+=("${folder##*/} ($([ -f "$folder/ready" ] && echo ready || echo unfinished))")
  done
  [ ${#held[@]} -gt 0 ] || held=(none)
  (IFS=,; echo "${held[*]}") | sed 's/,/, /g'
}

# Each step leaves its result under its final name only once it is whole, so an interrupted build
# goes on from its last whole step.
build_locked() {
  [ -f "$cache/ready" ] && return 0
  [ "$(id -u)" -eq 0 ] || fail "building the guest needs root (mmdebstrap and a root file system)"
  local free_gb started=$SECONDS
  free_gb=$(df --output=avail -BG "$cache_base" | tail -n 1 | tr -dc 0-9)
  [ "$free_gb" -ge "$needs_gb" ] \
    || fail "building the guest needs $needs_gb GB free in $cache_base; $free_gb GB are free"
  size_guest "$purpose"
  mkdir -p "$cache"
  [ -f "$cache/$marker" ] || echo "a virtual machine made by matchrec's scripts/guest.sh, which removes it" \
    "once two others were used since and no run uses it" >"$cache/$marker"
  if [ ! -f "$cache/disk.img" ]; then
    [ -f "$cache/disk.base" ] || make_disk
    prepare_disk
  fi
  rm -f "$cache/disk.base"
  touch "$cache/ready" "$cache/used"
  say "built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s, kept in $cache"
  remove_old_guests
}

# The build lock is held by a subshell, so it is released when the build ends, not with the run.
build() {
  [ ! -f "$cache/ready" ] || return 0
  [ ! -d "$cache_base" ] || [ -w "$cache_base" ] \
    || fail "no guest for this checkout (key $key) in $cache_base, which is read-only; it holds $(guests_held)"
  mkdir -p "$cache_base"
  # In the background so that a signal to this script reaches the build at once; a boot's own
  # handler then ends its machine.
  ( flock 9; build_locked ) 9>>"$cache_base/$marker.lock" &
  local builder=$! status=0
  trap 'kill -TERM '"$builder"' 2>/dev/null; wait '"$builder"'; exit 130' INT TERM
  wait "$builder" || status=$?
  trap - INT TERM
  [ "$status" -eq 0 ] || exit "$status"
}

# Builds the guest where needed and holds a shared lock on its folder from here to the end of the
# run. A build of another key may have removed it between the look and the lock: then once more.
use_guest() {
  local attempt
  for attempt in 1 2; do
    build
    if exec {held}<"$cache"; then
      flock --shared "$held"
      if [ -f "$cache/ready" ] && [ "$cache" -ef "/proc/self/fd/$held" ]; then
        # A cache shared read-only (make fresh) keeps the stamps its owner's runs leave.
        touch "$cache/used" 2>/dev/null || true
        return 0
      fi
      exec {held}<&-
    fi 2>/dev/null
  done
  fail "the guest in $cache was removed as this run started; run it again"
}

# The guest's commands that copy the programs of the named builds onto its own disk: run from the
# shared checkout, Windows programs died at start with a page fault in Wine.
copy_builds() {
  local arch
  for arch in "$@"; do
    echo "mkdir -p /tmp/builds/windows-$arch && cp build/windows-$arch/*.exe /tmp/builds/windows-$arch/"
  done
}

# What the boots of this run are for: the suite's leave room for the 64-bit suite beside them.
purpose=${1:-}
case "$purpose" in
  build) build ;;
  key) echo "$key" ;;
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
    use_guest
    [ -f "$root/build/windows-x86/matchrec.exe" ] || fail "build/windows-x86 is not built: run make build"
    # The release is built, compared and signed on the host, which has the compilers and osslsigncode.
    # Four workers, as the tests mostly wait; their Wine prefixes on the guest's disk, since four of
    # them and a 1 GiB recording overflow its tmpfs /tmp.
    boot "$cache/disk.img" snapshot=on "set -e
$(copy_builds x86)
cd tests/e2e
export MATCHREC_WINDOWS_ARCH=x86 MATCHREC_BUILDS=/tmp/builds MATCHREC_WINE_TEMPLATES=$templates
python3 -m pytest -n 4 -q --basetemp=/var/tmp/pytest --ignore=test_reproducible.py --ignore=test_signing.py $(printf '%q ' "$@")"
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

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# Part of scripts/guest.sh: a boot of the guest and its one job. qemu runs the kernel with init.sh
# as its first process; the job's output and status come back through the shared checkout.

# qemu reads commas in an option's value as the next option unless doubled.
qemu_value() { printf '%s' "${1//,/,,}"; }

# KVM where this machine offers it and a kernel boots with it (some machines have a /dev/kvm on
# which a guest hangs); software emulation otherwise. The answer is kept for this boot of the
# machine, in one file every checkout reads: it is written whole under another name and renamed.
accelerator() {
  local verdict=$cache_base/$marker.accelerator boot_id accel=tcg,thread=multi written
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
  if written=$(mktemp "$verdict.XXXXXX" 2>/dev/null); then
    printf '%s\n%s\n' "$boot_id" "$accel" >"$written" && mv -f "$written" "$verdict" || rm -f "$written"
  fi
  echo "$accel"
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
  # "file:" as it is, commas included). qemu does not get the build's lock (9>&-), which is the
  # build's alone. A run's qemu inherits the shared lock on the guest's folder that the run took
  # (hold_guest): no build removes the guest while its machine runs, even once this script was
  # killed.
  setpriv --pdeathsig KILL qemu-system-x86_64 -accel "$accel" -cpu max,-smap -smp "$processors" -m "${memory_mb}M" \
    -nodefaults -display none -monitor none -serial "file:$jobdir/console.log" -no-reboot \
    -kernel "$cache/vmlinuz" -initrd "$cache/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 panic=1 init=/usr/local/sbin/matchrec-guest-init matchrec.job=$id" \
    -drive "file=$(qemu_value "$disk"),format=raw,if=virtio,$disk_mode" \
    -virtfs "local,path=$(qemu_value "$root"),mount_tag=checkout,security_model=none" </dev/null >/dev/null 9>&- &
  qemu=$!
  # tail reads the file to its end once qemu has ended and been waited for, which it checks every
  # tenth of a second (every second by default, a second more for every boot).
  tail -f -s 0.1 -n +1 --pid="$qemu" "$jobdir/output" 9>&- &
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

# The guest's commands that copy the programs of the named builds onto its own disk: run from the
# shared checkout, Windows programs died at start with a page fault in Wine.
copy_builds() {
  local arch
  for arch in "$@"; do
    echo "mkdir -p /tmp/builds/windows-$arch && cp build/windows-$arch/*.exe /tmp/builds/windows-$arch/"
  done
}

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# Part of scripts/guest.sh: what goes into the guest, the key that names it, and the making of its
# disk. apt is asked only by find_guest, which only the commands that make or use a guest call.

# What goes into the guest. Everything its making reads is in the key below, so a change to any of
# it, to init.sh or to the archive entries gives another key, and so a new guest.
packages=(
  linux-image-amd64 mount iproute2 kmod procps
  wine wine32:i386 wine64 xvfb xauth hyperfine
  python3 python3-pytest python3-pytest-xdist locales binutils-mingw-w64-i686
)
# The shipped 32-bit program's Wine, as the builds' table names it.
{ read -r wine_arch; read -r wine_loader; read -r wineserver; } \
  < <(/usr/bin/python3 "$root/scripts/windows_builds.py" x86 wine_arch wine_loader wineserver)
templates=/var/cache/matchrec/wine
template=$templates/template-$wine_arch
# Booting a 32-bit Wine prefix takes minutes under emulation: it is done once, into the disk, by
# the harness's own boot, run in the checkout.
prepare="scripts/wine-prefix.sh $template $wine_arch $wine_loader $wineserver"
# The hook finds init.sh through the environment: its text is the same wherever the checkout is,
# and no path is quoted into a shell command.
debstrap_options=(
  --variant=apt --architectures=amd64,i386 "--include=$(IFS=,; echo "${packages[*]}")"
  '--customize-hook=cp "$MATCHREC_GUEST_INIT" "$1/usr/local/sbin/matchrec-guest-init"'
)
mke2fs_options=(-t ext4 -L guest)
disk_size=12G
needs_gb=8

# Sets debstrap, key and cache: the mmdebstrap command that makes this checkout's guest from this
# machine's entries as they are now, read once (a build reads them under the build lock and builds
# from these very words), and the guest it makes, named by the contents of everything its making
# reads: that whole command (the machine's Acquire options, the copies of the keyrings that go in
# named by their SHA-256, the entries' files by their text), mke2fs's options and the scripts the
# guest runs; never by a file's name or folder. mmdebstrap renames the entry files it writes into a
# new root, and make fresh asks for the key there; the target is a folder of the guest's own, named
# relative to it.
find_guest() {
  local word quoted_root
  mapfile -d '' debstrap < <("$root/scripts/apt-private.sh" mmdebstrap-command --quiet "${debstrap_options[@]}" root)
  wait $! || exit 1
  quoted_root=$(printf %q "$root")
  key=$( {
    printf '%s\n' "${mke2fs_options[@]}" -- "$prepare" "$disk_size" --
    for word in "${debstrap[@]}"; do
      if [[ $word == /* && -f $word ]]; then
        # Each file's length before its text, so that no two lists of files read alike.
        printf '%s\n' "$(wc -c <"$word")"
        cat "$word"
      else
        word=${word//"$root"/.}
        printf '%s\n' "${word//"$quoted_root"/.}"
      fi
    done
    cat "$root/scripts/guest/init.sh" "$root/scripts/wine-prefix.sh"
  } | sha256sum | cut -c1-16)
  cache=$cache_base/$key
}

# The root file system, by mmdebstrap with the words find_guest read, written into a disk image
# that takes its final name, disk.base, once whole.
make_disk() {
  local tree=$cache/root
  rm -rf --one-file-system "$tree"
  say "building the guest's root file system with mmdebstrap (minutes: a download of about 600 MB)"
  # It ends with the build, which a signal to the run ends.
  MATCHREC_GUEST_INIT=$root/scripts/guest/init.sh setpriv --pdeathsig TERM env -C "$cache" "${debstrap[@]}" \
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

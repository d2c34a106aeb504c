#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# Prints yes when this machine's kernel runs 32-bit x86 programs and no when it refuses them
# (kernels built or booted without IA-32 emulation answer "Exec format error"); exits 2 with one
# line when it cannot tell. It asks the kernel directly, with a 93-byte static i386 program that
# only calls exit(0), so it needs no 32-bit package.
set -euo pipefail

if [ $# -ne 0 ]; then
  echo "runs-32bit: usage: runs-32bit.sh" >&2
  exit 2
fi
answer() { [ "$1" = 0 ] && echo yes || echo no; exit 0; }

root=$(cd "$(dirname "$0")/.." && pwd -P)
fail() { echo "runs-32bit: $*" >&2; exit 2; }

# The probe lies in the checkout's build folder, not in TMPDIR: a /tmp mounted noexec refuses any
# program, which would read as a kernel that refuses 32-bit ones.
folder=$root/build/probe
mkdir -p "$folder" 2>/dev/null && probe=$(mktemp "$folder/runs-32bit.XXXXXX" 2>/dev/null) \
  || fail "cannot write the probe into $folder"
trap 'rm -f "$probe" "$probe.64"' EXIT
{
  # ELF header: 32-bit, little-endian, executable for i386, entry 0x08048054, one program header.
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00'
  printf '\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'
  # One loadable, readable and executable segment: the whole file at 0x08048000.
  printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'
  printf '\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'
  # mov eax, 1 (exit); xor ebx, ebx (status 0); int 0x80
  printf '\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80'
} >"$probe" 2>/dev/null && chmod +x "$probe" || fail "cannot write the probe $probe"
"$probe" 2>/dev/null && answer 0
# A refusal means something only where a native program in the same folder runs.
cp "$(type -P true)" "$probe.64" 2>/dev/null || fail "cannot write the probe $probe.64"
"$probe.64" 2>/dev/null || fail "$folder cannot run programs (mounted noexec?), so the kernel was not asked"
answer 1

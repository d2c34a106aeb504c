#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# Installs every Debian package the project needs and fetches the Boost sources the Windows
# build compiles, `make fresh` and the virtual machine included. Safe to run again: it
# does nothing once everything is in place. It changes no configuration of the machine's: source
# packages come through an apt configuration of its own under .cache/apt. The one exception is
# the i386 architecture, added (and said so) only where this kernel runs 32-bit code, for 32-bit Wine.
set -euo pipefail

packages=(
  cmake make g++ ninja-build file xz-utils dpkg-dev git
  clang libclang-rt-14-dev
  libboost1.81-dev googletest libgtest-dev libgmock-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth hyperfine time
  python3 python3-pytest python3-pytest-xdist locales
  # The release's notices read Debian's copyright files, and apt's sources are read, with python3-debian.
  python3-debian
  # The release's bill of materials is checked against SPDX's schema and licence list.
  python3-jsonschema python3-license-expression
  # docs/windows.md's tables are read with a Markdown parser, to hold them to the programs' imports.
  python3-markdown-it
  # make test checks that every file of the repository says its copyright and licence (REUSE).
  reuse
  # make dist signs with osslsigncode when given a certificate; its test makes one with openssl.
  osslsigncode openssl
  # The virtual machine that runs the 32-bit program where this kernel cannot (scripts/guest.sh);
  # mmdebstrap also builds make fresh's root.
  qemu-system-x86 mmdebstrap e2fsprogs
)

root=$(cd "$(dirname "$0")/.." && pwd -P)
# 32-bit Wine starts only where the kernel runs 32-bit code; elsewhere the 32-bit program is tested
# in the virtual machine, which brings its own.
runs_32bit=$("$root/scripts/runs-32bit.sh") || exit 1
[ "$runs_32bit" = no ] || packages+=(wine32:i386)
sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$runs_32bit" = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture to this machine's packages, for 32-bit Wine"
    sudo_if_needed dpkg --add-architecture i386
  fi
  sudo_if_needed apt-get update -qq
  echo "setup: installing ${missing[*]}"
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# The tests run 64-bit Wine here, and 32-bit Wine too where the kernel runs 32-bit code: the
# loaders they will use (as the builds' table names them) must start.
loader() { /usr/bin/python3 "$root/scripts/windows_builds.py" "$1" wine_loader; }
loaders=("$(loader x64):wine64")
[ "$runs_32bit" = no ] || loaders+=("$(loader x86):wine32:i386")
for entry in "${loaders[@]}"; do
  loader=${entry%%:*}
  if ! "$loader" --version >/dev/null 2>&1; then
    echo "setup: the Wine loader $loader does not start; package ${entry#*:} should provide it" >&2
    exit 1
  fi
done

# Boost.Filesystem for the Windows target is compiled from Debian's boost1.81 source package.
cache="$root/.cache/boost"
if [ ! -d "$cache/libs/filesystem/src" ]; then
  mkdir -p "$cache/download"
  ls "$cache"/download/boost1.81_*.orig.tar.* >/dev/null 2>&1 \
    || "$root/scripts/apt-private.sh" source "$cache/download" boost1.81
  tarball=$(ls "$cache"/download/boost1.81_*.orig.tar.* | head -n 1)
  tmp=$(mktemp -d "$cache/extract.XXXXXX")
  tar -xf "$tarball" -C "$tmp" --wildcards '*/libs/filesystem/src/*'
  mkdir -p "$cache/libs/filesystem"
  mv "$tmp"/*/libs/filesystem/src "$cache/libs/filesystem/src"
  rm -rf "$tmp"
fi

#!/usr/bin/env bash
# Installs every Debian package the project needs and fetches the Boost sources the Windows
# build compiles; `setup.sh fresh` also installs what `make fresh` needs. Safe to run again: it
# does nothing once everything is in place.
set -euo pipefail

packages=(
  cmake make g++ ninja-build file xz-utils dpkg-dev git
  clang libclang-rt-14-dev
  libboost1.81-dev googletest libgtest-dev libgmock-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64 xvfb xauth hyperfine time
  python3 python3-pytest python3-pytest-xdist
)
if [ "${1:-}" = fresh ]; then packages+=(mmdebstrap); fi

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done

# Boost's sources come from the same archive the machine installs its packages from: the deb-src
# entry copies the URIs of its own entries for this release's main component, read from the
# configuration alone: a new machine may not have fetched any package lists yet.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
uris=$(apt-get indextargets --no-release-info --format '$(RELEASE) $(COMPONENT) $(REPO_URI)' 'Identifier: Packages' \
  | awk -v suite="$codename" '$1 == suite && $2 == "main" && !seen[$3]++ { printf "%s ", $3 }')
if [ -z "$uris" ]; then
  echo "setup: no apt entry for $codename main in this machine's apt configuration" >&2
  exit 1
fi
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
src_list=/etc/apt/sources.list.d/matchrec-deb-src.sources
signed_by=()
[ -f "$keyring" ] && signed_by=("Signed-By: $keyring")
src_entry=$(printf '%s\n' 'Types: deb-src' "URIs: ${uris% }" "Suites: $codename" 'Components: main' "${signed_by[@]}")

if [ ${#missing[@]} -gt 0 ] || [ "$(cat "$src_list" 2>/dev/null)" != "$src_entry" ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || sudo_if_needed dpkg --add-architecture i386
  printf '%s\n' "$src_entry" | sudo_if_needed tee "$src_list" >/dev/null
  sudo_if_needed apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
  fi
fi

# The harness runs 32-bit Wine where the kernel runs 32-bit code, 64-bit Wine elsewhere; the loader
# it will pick must start.
if /usr/lib/wine/wineserver32 --version >/dev/null 2>&1; then loader=/usr/lib/wine/wine; package=wine32:i386
else loader=/usr/lib/wine/wine64; package=wine64; fi
if ! "$loader" --version >/dev/null 2>&1; then
  echo "setup: the Wine loader $loader does not start; package $package should provide it" >&2
  exit 1
fi

# Boost.Filesystem for the Windows target is compiled from Debian's boost1.81 source package.
root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/.cache/boost"
if [ ! -d "$cache/libs/filesystem/src" ]; then
  mkdir -p "$cache/download"
  (cd "$cache/download" && ls boost1.81_*.orig.tar.* >/dev/null 2>&1 \
     || apt-get source --download-only -qq -o APT::Sandbox::User="$(id -un)" boost1.81 >/dev/null)
  tarball=$(ls "$cache"/download/boost1.81_*.orig.tar.* | head -n 1)
  tmp=$(mktemp -d "$cache/extract.XXXXXX")
  tar -xf "$tarball" -C "$tmp" --wildcards '*/libs/filesystem/src/*'
  mkdir -p "$cache/libs/filesystem"
  mv "$tmp"/*/libs/filesystem/src "$cache/libs/filesystem/src"
  rm -rf "$tmp"
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# Boots a new Wine prefix for the end-to-end tests to copy: Wine's first start, without the
# installers of its .NET and browser engines (they would try the network), then the wait for its
# server to end. A prefix that holds .booted is whole. The test harness boots its template with
# this, and so does the guest's image at build time.
#
#   wine-prefix.sh PREFIX ARCH LOADER SERVER    ARCH win32 or win64; LOADER and SERVER the Wine
#                                               loader and server of that word size
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "wine-prefix: usage: wine-prefix.sh PREFIX ARCH LOADER SERVER" >&2
  exit 1
fi
prefix=$1 arch=$2 loader=$3 server=$4
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
if ! said=$("$loader" wineboot -i 2>&1); then
  printf 'wine-prefix: Wine could not boot %s:\n%s\n' "$prefix" "$said" >&2
  exit 1
fi
"$server" -w
touch "$prefix/.booted"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Wine in WoW64 mode from Debian's own `wine` source package: 32-bit Windows code then runs
# inside a 64-bit Unix process, which is what a kernel without 32-bit user code needs to run the
# shipped 32-bit program. Built once per machine into a cache outside the checkout, keyed by the
# source version and the build flags, so every clone on the machine reuses it.
#   wine-wow64.sh build   build unless the cache holds this build; progress on standard error
#   wine-wow64.sh path    print the install folder of this build; fails unless it is complete
# MATCHREC_WINE_CACHE moves the cache (default /var/cache/matchrec).
# Setup does not call it: on the kernels it was made for, a 64-bit process cannot run 32-bit code
# either, so the 32-bit program still does not start (docs/wine-wow64.md).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
cache=${MATCHREC_WINE_CACHE:-/var/cache/matchrec}
fail() { echo "wine-wow64: $*" >&2; exit 1; }
say() { echo "wine-wow64: $*" >&2; }
sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# What the build needs beyond what setup installs: the two MinGW C compilers and MinGW's zlib,
# gettext for the translations maintainer mode rebuilds, the generators' inputs (Unicode tables, the OpenGL and
# Vulkan registries and the Perl module that reads them),
# autotools, the icon converters maintainer mode uses, and the X11 and font headers of the few
# Unix libraries kept.
build_packages=(
  gcc-mingw-w64-i686 gcc-mingw-w64-x86-64 flex bison autoconf automake pkg-config dpkg-dev
  gettext libgettextpo-dev libz-mingw-w64-dev
  unicode-data khronos-api libvulkan-dev libxml-libxml-perl icoutils imagemagick librsvg2-bin
  libx11-dev libxext-dev libxrender-dev libxrandr-dev libxi-dev libxfixes-dev libxcursor-dev
  libxinerama-dev libxcomposite-dev libfreetype-dev libfontconfig-dev
)

# The modules the programs under test and the stand-in load, in both widths; everything they import
# comes with them (see module_flags). Delay-loaded imports are left out unless named here: they
# load only when called.
keep_modules=(
  ntdll kernel32 kernelbase apisetschema win32u user32 gdi32 imm32 version winex11.drv advapi32
  sechost msvcrt ucrtbase shell32 shlwapi uxtheme bcrypt ws2_32 setupapi rundll32
)
# What a prefix needs besides, in 64-bit code only: the WoW64 layer, wineboot and the programs and
# drivers it starts, and cmd, which the harness runs.
keep_64bit_modules=(
  wow64 wow64cpu wow64win comctl32 ole32 oleaut32 newdev mountmgr.sys ntoskrnl.exe
  wineboot services winedevice explorer plugplay rpcss conhost start cmd regsvr32
)
# Bundled PE libraries none of the kept modules links.
unused_libs=(faudio gsm jpeg jxr lcms2 ldap mpg123 tiff vkd3d xml2 xslt)
# Unix libraries: only X11 itself, its render/randr/cursor/fixes extensions and fonts are kept, and
# gettext, which maintainer mode requires.
without=(
  alsa capi coreaudio cups dbus gphoto gnutls gssapi gstreamer inotify krb5
  netapi opencl opengl osmesa oss pcap pulse sane sdl udev unwind usb v4l2 vulkan xcomposite
  xinerama xinput xinput2 xshape xshm xxf86vm
)

source_package=wine
# Debian's version of the source package this release offers, e.g. 8.0~repack-4.
source_version() {
  "$root/scripts/apt-private.sh" get -qq source --print-uris "$source_package" 2>/dev/null \
    | awk '$2 ~ /\.dsc$/ { sub(/^[^_]*_/, "", $2); sub(/\.dsc$/, "", $2); print $2; exit }'
}

configure_flags() {
  # No debug information and light optimisation: compiling is most of the build's time. Maintainer
  # mode makes the icons the repack leaves out; it also asks for fontforge, which only the fonts
  # use, and they are not built: a stand-in that fails if ever run. It turns warnings into errors
  # too, which holds for Debian's compiler flags, not for these. The bundled zlib, always: a MinGW
  # zlib found on the machine would make user32 import a zlib1.dll that no prefix holds.
  local flags=(--enable-archs=i386,x86_64 --disable-tests --disable-win16 --disable-fonts
               --enable-maintainer-mode FONTFORGE=/bin/false "CFLAGS=-O1 -Wno-error"
               ac_cv_mingw_header_zlib_h=no)
  local lib
  for lib in "${without[@]}"; do flags+=("--without-$lib"); done
  for lib in "${unused_libs[@]}"; do flags+=("--disable-$lib"); done
  printf '%s\n' "${flags[@]}"
}

# The key names everything that changes the result: the source version, the flags, the kept modules
# and this script's build steps.
flags_hash() {
  { configure_flags; printf '%s\n' "${keep_modules[@]}" - "${keep_64bit_modules[@]}"
    sed -n '/^generate()/,/^}/p;/^install_wine()/,/^}/p' "$0"; } \
    | sha256sum | cut -c1-10
}
build_dir() { echo "$cache/wine-wow64-${1//\~/-}-$(flags_hash)"; }

# --disable for every dlls/ and programs/ folder outside the import closure of the kept modules,
# and --enable-X=x86_64 for those only the 64-bit side needs.
module_flags() {
  python3 - "$1" "${keep_modules[*]}" "${keep_64bit_modules[*]}" <<'EOF'
import pathlib, re, sys
src = pathlib.Path(sys.argv[1])
folders = {p.parent.name: p.parent for base in ("dlls", "programs") for p in src.glob(f"{base}/*/Makefile.in")}
def makefile(name):
    return (folders[name] / "Makefile.in").read_text().replace("\\\n", " ")
def is_static(name):
    return re.search(r"^STATICLIB\s*=", makefile(name), re.M) is not None
def imports(name):
    found = re.finditer(r"^IMPORTS\s*=(.*)$", makefile(name), re.M)
    return [w for m in found for w in m.group(1).split() if not w.startswith("$")]
def folder(name):
    return next((name + s for s in ("", ".dll", ".drv", ".exe", ".sys") if name + s in folders), None)
def closure(roots):
    keep, todo = set(), list(roots)
    while todo:
        name = folder(todo.pop())
        if name and name not in keep:
            keep.add(name)
            todo += [] if is_static(name) else imports(name)
    return keep
both = closure(sys.argv[2].split())
wide = closure(sys.argv[2].split() + sys.argv[3].split())
for name in sorted(folders):
    # Static libraries (uuid, winecrt0 and the like) are cheap and linked by name: keep them all.
    if is_static(name) or name in both:
        continue
    print(f"--enable-{name}=x86_64" if name in wide else f"--disable-{name}")
EOF
}

# The generation steps Debian's rules run before configure, for what the repack leaves out.
generate() {
  ./debian/scripts/generate server/trace.generated make_requests
  ./debian/scripts/generate server/request.generated make_requests
  ./tools/make_unicode
  ./tools/make_requests
  (cd dlls/dsound && ./make_fir)
  (cd dlls/opengl32 && ./make_opengl)
  (cd dlls/winevulkan && ./make_vulkan -x /usr/share/vulkan/registry/vk.xml)
  ln -sf /usr/share/misc/config.sub tools
  ln -sf /usr/share/misc/config.guess tools
  # Icons maintainer mode makes from the shared .svg sources.
  sed -n 's/^\tln -sf \(\.\.\/\.\.\/[^ ]*\.svg\) \([^ ]*\.svg\)$/\1 \2/p' debian/rules \
    | while read -r target link; do ln -sf "$target" "$link"; done
  autoreconf -f
}

# Debian's source links user32's PNG support against MinGW's zlib, the DLL zlib1.dll, which Debian's
# own packages find on a system path. Here it goes beside Wine's own DLLs, marked as one of them
# so that Wine loads it from there.
install_wine() {
  make install-lib
  local arch
  for arch in i686:i386 x86_64:x86_64; do
    cp "/usr/${arch%%:*}-w64-mingw32/lib/zlib1.dll" "$1/lib/${arch##*:}-windows/zlib1.dll"
    tools/winebuild/winebuild --builtin "$1/lib/${arch##*:}-windows/zlib1.dll"
  done
}

# Runs a step quietly at the lowest priority, its output in the log; says how long it took.
step() {
  local name=$1 began=$SECONDS; shift
  say "$name"
  if ! nice -n 19 "$@" >>"$log" 2>&1; then
    fail "$name failed; see $log"
  fi
  say "$name took $((SECONDS - began)) s"
}

# make with a line every minute: the compiler runs so far against the count make expects.
make_with_progress() {
  local total before began=$SECONDS
  compiles() { grep -cE 'gcc( .*)? -c ' "$@" || true; }
  total=$(make -n -j1 2>/dev/null | compiles)
  before=$(compiles "$log")
  nice -n 19 make -j2 >>"$log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 60 & wait $! || true
    kill -0 "$pid" 2>/dev/null || break
    say "compiling: $(( $(compiles "$log") - before )) of $total objects, $(( (SECONDS - began) / 60 )) min"
  done
  wait "$pid" || fail "make failed; see $log"
  say "make took $((SECONDS - began)) s: $(( $(compiles "$log") - before )) objects compiled"
}

build() {
  local missing=() p
  for p in "${build_packages[@]}"; do
    dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]}"
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null || fail "installing the build dependencies failed"
  fi

  local version dir
  version=$(source_version)
  [ -n "$version" ] || fail "no source package $source_package in this release's archive"
  dir=$(build_dir "$version")
  [ -f "$dir/complete" ] && return 0

  mkdir -p "$cache"
  exec 9>"$dir.lock"
  flock 9
  [ -f "$dir/complete" ] && return 0
  say "building Wine $version in WoW64 mode into $dir (once per machine; about 30 min on 2 cores)"
  local began=$SECONDS
  mkdir -p "$dir"
  log=$dir/build.log
  if [ ! -f "$dir/source.stamp" ]; then
    # One download serves every build of this version.
    local downloads=$cache/download
    [ -f "$downloads/${source_package}_$version.dsc" ] \
      || step "fetching the source package" "$root/scripts/apt-private.sh" source "$downloads" "$source_package"
    rm -rf "$dir/src"
    step "unpacking" dpkg-source --no-check -x "$downloads/${source_package}_$version.dsc" "$dir/src"
    touch "$dir/source.stamp"
  fi
  cd "$dir/src"
  if [ ! -f generate.stamp ]; then
    export -f generate
    step "generating the files the repack leaves out" bash -euo pipefail -c generate
    touch generate.stamp
  fi
  if [ ! -f configure.stamp ]; then
    local flags
    mapfile -t flags < <(configure_flags; module_flags .)
    printf '%s\n' "./configure --prefix=$dir/install ${flags[*]}" >>"$log"
    # In the source tree: an out-of-tree build fails on a generated version.h.
    step "configuring" ./configure --prefix="$dir/install" "${flags[@]}"
    touch configure.stamp
  fi
  # Wine's own headers first, or MinGW's wtypes.h is found before Wine generates its own.
  step "generating headers" make -j2 include/all
  make_with_progress
  export -f install_wine
  step "installing" bash -euo pipefail -c 'install_wine "$0"' "$dir/install"
  touch "$dir/complete"
  say "Wine built in $(( (SECONDS - began) / 60 )) min"
}

case "${1:-}" in
  build) build ;;
  path)
    # No archive look-up here: the harness asks on every run, and any complete build of these flags will do.
    complete=$(ls -d "$cache"/wine-wow64-*-"$(flags_hash)"/complete 2>/dev/null | sort -V | tail -n 1)
    [ -n "$complete" ] || fail "no WoW64 Wine built under $cache: \`make setup\` builds it"
    echo "$(dirname "$complete")/install"
    ;;
  *) fail "usage: wine-wow64.sh build | path" ;;
esac

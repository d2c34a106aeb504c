#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# apt with a configuration of the project's own, under .cache/apt: the machine's own archive
# entry for this release's main component, with its own keyrings and options and in its own
# format, one-line or deb822, for deb and deb-src. The machine's sources are only read and nothing
# under /etc is written, so the machine's package manager is never affected; its apt options
# (proxies among them) apply as they do to its own apt.
#   apt-private.sh source DIR PACKAGE...   download Debian source packages into DIR
#   apt-private.sh get ARGS...             any apt-get command under the private configuration
#   apt-private.sh entries                 the private configuration's entries
#   apt-private.sh mirrors                 the machine's deb entries for this release, for building
#                                          new root file systems from, with no architecture
#                                          restriction: written under .cache/apt/mirrors in their
#                                          files' own format and names, one file a line
#   apt-private.sh keyrings                the keyring files those entries name, one a line
#   apt-private.sh mmdebstrap OPTION... TARGET
#                                          mmdebstrap of this release into TARGET from those entries,
#                                          carrying the machine's Acquire options and the entries'
#                                          keyrings into the new root
#   apt-private.sh mmdebstrap-command OPTION... TARGET
#                                          that mmdebstrap command, each word ended by a NUL: it
#                                          names every byte that goes in (the keyrings copied in
#                                          by copies named by their SHA-256, under .cache/apt)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
private=$root/.cache/apt
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
tab=$'\t'
python=/usr/bin/python3
fail() { echo "apt-private: $*" >&2; exit 1; }

# The machine's deb entries, one a line: URI, suite as written, the release the suite names, its
# components and its place in the sources (apt's "FILE:N"), tab-separated. Read from the
# configuration alone (a new machine may not have fetched any package lists yet), apt itself
# resolving which files and entries count.
machine_entries() {
  local targets source uri suite components lists name
  targets=$(apt-get indextargets --no-release-info 'Identifier: Packages' \
    --format "\$(SOURCESENTRY)$tab\$(REPO_URI)$tab\$(RELEASE)$tab\$(COMPONENT)$tab\$(FILENAME)$tab\$(METAKEY)") \
    || fail "apt cannot read this machine's sources"
  # One line per URI and suite, whatever architectures it is fetched for; the lists name the
  # target's index after its Release file, so cutting the index's part off names the Release data.
  awk -F "$tab" -v OFS="$tab" '
    NF == 0 { next }
    { key = $2 " " $3 }
    !(key in source) { order[++n] = key; source[key] = $1; uri[key] = $2; suite[key] = $3
      meta = $6; gsub("/", "_", meta); lists[key] = substr($5, 1, length($5) - length(meta)) }
    !((key, $4) in seen) { seen[key, $4]; components[key] = components[key] (components[key] ? " " : "") $4 }
    END { for (i = 1; i <= n; i++) { k = order[i]; print source[k], uri[k], suite[k], components[k], lists[k] } }
  ' <<<"$targets" | while IFS=$tab read -r source uri suite components lists; do
    name=$(release_name "$uri" "$suite" "$lists")
    printf '%s\n' "$uri$tab$suite$tab$name$tab$components$tab$source"
  done
}

# The release a suite names: the Codename of its Release data in the machine's lists, else of a
# copy fetched into .cache/apt/releases; a suite spelled as this release's codename needs neither.
# Empty when no Release data can be had.
release_name() {
  local uri=$1 suite=$2 lists=$3 file copy part
  for file in "${lists}InRelease" "${lists}Release"; do
    [ -f "$file" ] && { codename_of "$file"; return; }
  done
  if [ "$suite" = "$codename" ] || [ "${suite#"$codename"-}" != "$suite" ]; then echo "$suite"; return; fi
  copy=$private/releases/${lists##*/}InRelease
  if [ -z "$(find "$copy" -mmin -1440 2>/dev/null)" ]; then
    # Under a name of its own until it is whole: another run may read the copy, or fetch it too.
    mkdir -p "$private/releases"
    part=$(mktemp "$copy.XXXXXX")
    if /usr/lib/apt/apt-helper -o APT::Sandbox::User="$(id -un)" download-file "${uri}dists/$suite/InRelease" "$part" \
         >/dev/null 2>&1; then
      chmod 644 "$part"
      mv -f "$part" "$copy"
    else
      rm -f "$part"
    fi
  fi
  [ -f "$copy" ] && codename_of "$copy"
  return 0
}

codename_of() { awk '/^Codename:/ { print $2; exit }' "$1"; }

# The entries for this release: their suite names it, by its codename or through their Release data.
this_release() {
  awk -F "$tab" -v OFS="$tab" -v codename="$codename" '$3 == codename || index($3, codename "-") == 1'
}

# Says what was looked for and what the machine has, when nothing fits.
no_entry() {
  local looked_for=$1 found
  found=$(machine_entries | awk -F "$tab" '{ print $1 " " $2 " " $4 " (Release data: " ($3 ? "Codename " $3 : "none") ")" }' \
    | paste -sd ';' | sed 's/;/; /g')
  fail "no apt entry for $looked_for: looked for deb entries whose suite is $codename, or whose Release" \
    "data gives Codename $codename; found ${found:-no deb entries}"
}

# The chosen entries as apt_sources.py reads them, one record a line (its docstring describes it):
# apt's place of the entry, its URI and its suite, tab-separated.
placed() { awk -F "$tab" -v OFS="$tab" '{ print $5, $1, $2 }'; }

# Every suite of this release the machine takes packages from, mirror URIs included, as
# apt_sources.py reads them; none is an error.
this_releases_entries() {
  local entries
  entries=$(machine_entries | this_release)
  [ -n "$entries" ] || no_entry "$codename"
  placed <<<"$entries"
}

# The private configuration's entry, from the first of the machine's for this release's main.
private_entries() {
  local entry
  entry=$(machine_entries | this_release | awk -F "$tab" -v codename="$codename" \
    '$3 == codename && (" " $4 " ") ~ / main / { print; exit }')
  [ -n "$entry" ] || no_entry "$codename main"
  placed <<<"$entry" | "$python" "$root/scripts/apt_sources.py" private "$private/sources.list.d" "$codename" >/dev/null
}

# Writes the private configuration and refreshes its lists when its entry changed or is a day old.
prepare() {
  local before
  before=$(cat "$private"/sources.list.d/* 2>/dev/null || true)
  private_entries
  mkdir -p "$private/lists/partial" "$private/cache/archives/partial"
  if [ "$(cat "$private"/sources.list.d/*)" != "$before" ] \
     || [ -z "$(find "$private/lists" -maxdepth 1 -name '*Sources' -mmin -1440 2>/dev/null)" ]; then
    private_apt update -qq || fail "apt-get update under $private failed"
  fi
}

private_apt() {
  apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$private/sources.list.d" \
    -o Dir::State::Lists="$private/lists" -o Dir::Cache="$private/cache" \
    -o APT::Sandbox::User="$(id -un)" "$@"
}

# The Acquire options the machine's configuration sets, against apt's own defaults. The index
# targets are left out: packages installed here define them, and a new root has its own.
machine_acquire_options() {
  local empty
  empty=$(mktemp -d)
  printf 'Dir::Etc::Main "/dev/null";\nDir::Etc::Parts "%s";\n' "$empty" >"$empty/apt.conf"
  APT_CONFIG=$empty/apt.conf apt-config dump Acquire | sort >"$empty/defaults"
  apt-config dump Acquire | sort | comm -23 - "$empty/defaults" \
    | grep -v -e '^Acquire::IndexTargets' -e ' "";$' | sed 's/;$//' || true
  rm -rf "$empty"
}

# A copy of a keyring file under .cache/apt/keyrings, named by the SHA-256 of its bytes: what a
# hook copies from it is what its name says. Prints the copy's path.
keep_keyring() {
  local part sum
  mkdir -p "$private/keyrings"
  part=$(mktemp "$private/keyrings/.part.XXXXXX")
  if ! cp "$1" "$part"; then
    rm -f "$part"
    fail "cannot copy the keyring $1"
  fi
  chmod 644 "$part"
  sum=$(sha256sum <"$part" | cut -c1-64)
  mv -f "$part" "$private/keyrings/$sum"
  echo "$private/keyrings/$sum"
}

# Sets words to the mmdebstrap command for OPTION... TARGET: the caller's options, the machine's
# Acquire options (mmdebstrap writes --aptopt into the new root's apt configuration, so they hold
# there too), a hook for each keyring the entries name, which copies it in at the same path (the new
# root's sources name it there), the release, TARGET and the entries' files.
mmdebstrap_command() {
  local chosen entries keyrings file copy options
  chosen=$(this_releases_entries) || exit 1
  entries=$("$python" "$root/scripts/apt_sources.py" mirrors "$private/mirrors" <<<"$chosen") \
    && keyrings=$("$python" "$root/scripts/apt_sources.py" keyrings <<<"$chosen") || exit 1
  mapfile -t entries <<<"$entries"
  mapfile -t options < <(machine_acquire_options | sed 's/^/--aptopt=/')
  [ -z "$keyrings" ] || while read -r file; do
    copy=$(keep_keyring "$file") || exit 1
    options+=("$(printf -- '--setup-hook=mkdir -p "$1"%q && cp %q "$1"%q' "${file%/*}" "$copy" "$file")")
  done <<<"$keyrings"
  words=(mmdebstrap "${@:1:$#-1}" "${options[@]}" "$codename" "${@: -1}" "${entries[@]}")
}

case "${1:-}" in
  source)
    [ $# -ge 3 ] || fail "usage: apt-private.sh source DIR PACKAGE..."
    dir=$2; shift 2
    prepare
    mkdir -p "$dir"
    (cd "$dir" && private_apt source --download-only -qq "$@" >/dev/null) \
      || fail "downloading the sources of $* failed"
    ;;
  get)
    shift
    prepare
    private_apt "$@"
    ;;
  entries)
    private_entries
    cat "$private"/sources.list.d/*
    ;;
  mirrors)
    chosen=$(this_releases_entries) || exit 1
    "$python" "$root/scripts/apt_sources.py" mirrors "$private/mirrors" <<<"$chosen"
    ;;
  keyrings)
    machine_entries | this_release | placed | "$python" "$root/scripts/apt_sources.py" keyrings
    ;;
  mmdebstrap | mmdebstrap-command)
    [ $# -ge 2 ] || fail "usage: apt-private.sh $1 OPTION... TARGET"
    run=$1
    shift
    mmdebstrap_command "$@"
    [ "$run" = mmdebstrap ] || { printf '%s\0' "${words[@]}"; exit 0; }
    exec "${words[@]}"
    ;;
  *) fail "usage: apt-private.sh source DIR PACKAGE... | get ARGS... | entries | mirrors | keyrings |" \
          "mmdebstrap OPTION... TARGET | mmdebstrap-command OPTION... TARGET" ;;
esac

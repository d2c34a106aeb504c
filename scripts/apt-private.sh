#!/usr/bin/env bash
# apt with a configuration of the project's own, under .cache/apt: the machine's own archive
# entries for this release, plus their deb-src twins. Nothing under /etc is read for sources or
# written, so the machine's package manager is never affected.
#   apt-private.sh source DIR PACKAGE...   download Debian source packages into DIR
#   apt-private.sh get ARGS...             any apt-get command under the private configuration
#   apt-private.sh remove-legacy-entry     delete the deb-src file older setups wrote into /etc/apt
#   apt-private.sh mirrors                 the machine's entries for this release as one-line deb
#                                          entries, for building new root file systems from
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
private=$root/.cache/apt
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
fail() { echo "apt-private: $*" >&2; exit 1; }
sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# What older setups wrote: the URIs of the machine's own "<codename> main" entries, read from the
# configuration alone, as one deb-src entry.
legacy_entry() {
  local uris signed_by=()
  uris=$(main_uris | paste -sd ' ')
  [ -f "$keyring" ] && signed_by=("Signed-By: $keyring")
  printf '%s\n' 'Types: deb-src' "URIs: $uris" "Suites: $codename" 'Components: main' "${signed_by[@]}"
}

# The machine's own archive URIs for this release's main component, from its configuration alone:
# a new machine may not have fetched any package lists yet.
main_uris() {
  apt-get indextargets --no-release-info --format '$(RELEASE) $(COMPONENT) $(REPO_URI)' 'Identifier: Packages' \
    | awk -v suite="$codename" '$1 == suite && $2 == "main" && !seen[$3]++ { print $3 }'
}

# Writes the private configuration and refreshes its lists when the entries changed or are a day old.
prepare() {
  local uris entries
  uris=$(main_uris)
  [ -n "$uris" ] || fail "no apt entry for $codename main in this machine's apt configuration"
  local options=()
  [ -f "$keyring" ] && options=("[signed-by=$keyring]")
  entries=$(for uri in $uris; do
    for type in deb deb-src; do echo "$type ${options[*]} $uri $codename main"; done
  done)
  mkdir -p "$private/lists/partial" "$private/cache/archives/partial"
  if [ "$(cat "$private/sources.list" 2>/dev/null)" != "$entries" ] \
     || [ -z "$(find "$private/lists" -maxdepth 1 -name '*Sources' -mmin -1440 2>/dev/null)" ]; then
    printf '%s\n' "$entries" >"$private/sources.list"
    private_apt update -qq || fail "apt-get update under $private failed"
  fi
}

private_apt() {
  apt-get -o Dir::Etc::SourceList="$private/sources.list" -o Dir::Etc::SourceParts=- \
    -o Dir::State::Lists="$private/lists" -o Dir::Cache="$private/cache" \
    -o APT::Sandbox::User="$(id -un)" "$@"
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
  remove-legacy-entry)
    legacy=/etc/apt/sources.list.d/matchrec-deb-src.sources
    if [ -f "$legacy" ] && [ "$(cat "$legacy")" = "$(legacy_entry)" ]; then
      sudo_if_needed rm -f "$legacy"
      echo "apt-private: removed $legacy, which an earlier setup wrote"
    fi
    ;;
  mirrors)
    # Every suite of this release the machine takes packages from, mirror URIs included.
    apt-get indextargets --no-release-info 'Identifier: Packages' \
        --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ARCHITECTURE)' \
      | awk -v arch="$(dpkg --print-architecture)" -v codename="$codename" '
          $4 == arch && ($2 == codename || index($2, codename "-") == 1) && !seen[$1 " " $2 " " $3]++ {
            components[$1 " " $2] = components[$1 " " $2] " " $3 }
          END { for (entry in components) print "deb " entry components[entry] }' | sort
    ;;
  *) fail "usage: apt-private.sh source DIR PACKAGE... | get ARGS... | remove-legacy-entry | mirrors" ;;
esac

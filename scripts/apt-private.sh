#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# apt with a configuration of the project's own, under .cache/apt: the machine's own archive
# entries for this release, with their own keyrings and options, plus their deb-src twins. The
# machine's sources are only read and nothing under /etc is written, so the machine's package
# manager is never affected; its apt options (proxies among them) apply as they do to its own apt.
#   apt-private.sh source DIR PACKAGE...   download Debian source packages into DIR
#   apt-private.sh get ARGS...             any apt-get command under the private configuration
#   apt-private.sh entries                 the private configuration's entries
#   apt-private.sh mirrors                 the machine's entries for this release as one-line deb
#                                          entries, for building new root file systems from
#   apt-private.sh root-options            mmdebstrap options, one a line, that carry the machine's
#                                          Acquire options and the entries' keyrings into a new root
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
private=$root/.cache/apt
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
tab=$'\t'
fail() { echo "apt-private: $*" >&2; exit 1; }

# The machine's deb entries, one a line: URI, suite as written, the release the suite names, its
# components and its options in one-line form, tab-separated. Read from the configuration alone
# (a new machine may not have fetched any package lists yet), apt itself resolving which files and
# entries count.
machine_entries() {
  local targets source uri suite components lists name options
  targets=$(apt-get indextargets --no-release-info 'Identifier: Packages' \
    --format "\$(SOURCESENTRY)$tab\$(REPO_URI)$tab\$(RELEASE)$tab\$(COMPONENT)$tab\$(FILENAME)$tab\$(METAKEY)") \
    || fail "apt cannot read this machine's sources"
  # One line per URI and suite, whatever architectures it is fetched for; the lists name the
  # target's index after its Release file, so cutting the index's part off names the Release data.
  awk -F "$tab" -v OFS="$tab" '
    { key = $2 " " $3 }
    !(key in source) { order[++n] = key; source[key] = $1; uri[key] = $2; suite[key] = $3
      meta = $6; gsub("/", "_", meta); lists[key] = substr($5, 1, length($5) - length(meta)) }
    !((key, $4) in seen) { seen[key, $4]; components[key] = components[key] (components[key] ? " " : "") $4 }
    END { for (i = 1; i <= n; i++) { k = order[i]; print source[k], uri[k], suite[k], components[k], lists[k] } }
  ' <<<"$targets" | while IFS=$tab read -r source uri suite components lists; do
    name=$(release_name "$uri" "$suite" "$lists")
    options=$(entry_options "$source")
    printf '%s\n' "$uri$tab$suite$tab$name$tab$components$tab$options"
  done
}

# The release a suite names: the Codename of its Release data in the machine's lists, else of a
# copy fetched into .cache/apt/releases; a suite spelled as this release's codename needs neither.
# Empty when no Release data can be had.
release_name() {
  local uri=$1 suite=$2 lists=$3 file copy
  for file in "${lists}InRelease" "${lists}Release"; do
    [ -f "$file" ] && { codename_of "$file"; return; }
  done
  if [ "$suite" = "$codename" ] || [ "${suite#"$codename"-}" != "$suite" ]; then echo "$suite"; return; fi
  copy=$private/releases/${lists##*/}InRelease
  if [ -z "$(find "$copy" -mmin -1440 2>/dev/null)" ]; then
    mkdir -p "$private/releases"
    /usr/lib/apt/apt-helper -o APT::Sandbox::User="$(id -un)" download-file "${uri}dists/$suite/InRelease" "$copy" \
      >/dev/null 2>&1 || rm -f "$copy"
  fi
  [ -f "$copy" ] && codename_of "$copy"
  return 0
}

codename_of() { awk '/^Codename:/ { print $2; exit }' "$1"; }

# An entry's options in one-line form, from its place in the sources ("FILE:N": the Nth line of a
# one-line file, the Nth stanza of a deb822 file). A key written out in a deb822 entry goes to a
# file of its own under .cache/apt/keys, since a one-line entry can only name it.
entry_options() {
  local file=${1%:*} n=${1##*:}
  case $file in
    *.sources)
      mkdir -p "$private/keys"
      awk -v n="$n" -v key_file="$private/keys/${file##*/}-$n.asc" '
        /^#/ { next }
        /^[ \t]*$/ { inside = 0; next }
        /^[ \t]/ { if (stanza == n && field != "") value[field] = value[field] "\n" substr($0, 2); next }
        { if (!inside) { inside = 1; stanza++ }
          if (stanza != n) next
          field = tolower(substr($0, 1, index($0, ":") - 1)); sub(/^[^:]*:[ \t]*/, "")
          if (!(field in value)) fields[++count] = field
          value[field] = $0 }
        END {
          split("architectures arch languages lang targets target", pairs, " ")
          for (i = 1; i < 6; i += 2) {
            name[pairs[i]] = pairs[i + 1]; name[pairs[i] "-add"] = pairs[i + 1] "+"
            name[pairs[i] "-remove"] = pairs[i + 1] "-" }
          for (i = 1; i <= count; i++) {
            f = fields[i]
            if (f ~ /^(types|uris|suites|components|enabled)$/) continue
            v = value[f]
            if (f == "signed-by" && v ~ /BEGIN PGP/) {
              sub(/^\n/, "", v); gsub(/\n\.\n/, "\n\n", v); printf "%s\n", v > key_file; v = key_file }
            gsub(/[ \t\n]+/, ",", v); sub(/^,/, "", v); sub(/,$/, "", v)
            options = options (options ? " " : "") (f in name ? name[f] : f) "=" v }
          print options }' "$file"
      ;;
    *)
      awk -v n="$n" 'NR == n && match($0, /\[[^]]*\]/) {
        options = substr($0, RSTART + 1, RLENGTH - 2); gsub(/[ \t]+/, " ", options)
        sub(/^ /, "", options); sub(/ $/, "", options); print options }' "$file"
      ;;
  esac
}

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

private_entries() {
  machine_entries | this_release | awk -F "$tab" -v codename="$codename" '
    $3 == codename && (" " $4 " ") ~ / main / && !seen[$1]++ {
      options = $5 ? "[" $5 "] " : ""
      for (i = 1; i <= 2; i++) print (i == 1 ? "deb" : "deb-src") " " options $1 " " $2 " main" }'
}

# Writes the private configuration and refreshes its lists when the entries changed or are a day old.
prepare() {
  local entries
  entries=$(private_entries)
  [ -n "$entries" ] || no_entry "$codename main"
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
    entries=$(private_entries)
    [ -n "$entries" ] || no_entry "$codename main"
    printf '%s\n' "$entries"
    ;;
  mirrors)
    # Every suite of this release the machine takes packages from, mirror URIs included.
    mirrors=$(machine_entries | this_release | awk -F "$tab" '{ print "deb " ($5 ? "[" $5 "] " : "") $1 " " $2 " " $4 }')
    [ -n "$mirrors" ] || no_entry "$codename"
    printf '%s\n' "$mirrors"
    ;;
  root-options)
    # mmdebstrap writes --aptopt into the new root's apt configuration, so they hold there too.
    machine_acquire_options | sed 's/^/--aptopt=/'
    # A keyring an entry names is copied in at the same path: the new root's sources name it.
    machine_entries | this_release | cut -f5 | tr ' ' '\n' | sed -n 's/^signed-by=//p' | tr ',' '\n' \
      | sort -u | while read -r file; do
          [ -f "$file" ] || continue
          printf -- '--setup-hook=mkdir -p "$1"%q && cp %q "$1"%q\n' "${file%/*}" "$file" "$file"
        done
    ;;
  *) fail "usage: apt-private.sh source DIR PACKAGE... | get ARGS... | entries | mirrors | root-options" ;;
esac

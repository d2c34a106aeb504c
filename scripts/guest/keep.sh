# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# Part of scripts/guest.sh: where guests are kept, building the one a checkout needs under the build
# lock, holding a guest while a run uses it, and removing guests nobody uses. make fresh holds the
# host's guest with hold_guest too.

cache_base=${MATCHREC_GUEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/matchrec-guest}
# Written into each guest's folder when it is made: only folders holding it are ever removed. The
# cache's own files bear it too, since the cache may be a folder others use.
marker=matchrec-guest
# A build keeps the guests used most recently, its own among them: two checkouts whose guests differ
# then never rebuild each other's.
guests_kept=2

# A folder this script made for a guest: it holds the marker.
is_guest() { [ -d "$1" ] && [ ! -L "$1" ] && [ -f "$1/$marker" ]; }

# Holds the whole guest in FOLDER for as long as this process and its children run: a shared lock
# on the folder, taken before the folder is judged ready, so that no build can remove a guest once
# it was found ready (a removal takes the lock exclusively, and skips a guest it cannot take).
# Sets held to the lock's descriptor; returns 1, holding nothing, when the folder is gone, not
# ready, or was replaced by another between the open and the lock.
hold_guest() {
  local folder=$1
  exec {held}<"$folder" || return 1
  flock --shared "$held"
  if [ -f "$folder/ready" ] && [ "$folder" -ef "/proc/self/fd/$held" ]; then
    return 0
  fi
  exec {held}<&-
  return 1
} 2>/dev/null

# When a guest was last used: its stamp, which each run touches as it starts and ends, or for a
# guest that has none, when it became ready or was last written to.
last_used() {
  local file
  for file in "$1/used" "$1/ready" "$1"; do
    [ ! -e "$file" ] || { stat -c %.9Y "$file"; return; }
  done
}

# Keeps the guests_kept guests used most recently, this checkout's new one first among them, and
# any that a run holds; removes the project's other guests and says which and why. Called with the
# build lock held, so no build is under way, and only once this checkout's guest is ready.
remove_old_guests() {
  local folder stamp kept=1
  while read -r stamp folder; do
    [ "$folder" != "$cache" ] || continue
    if [ "$kept" -lt "$guests_kept" ]; then
      kept=$(( kept + 1 ))
    elif flock --exclusive --nonblock "$folder" rm -rf --one-file-system "$folder"; then
      say "removed the guest ${folder##*/}, last used $(date -d "@${stamp%.*}" '+%F %R'):" \
        "only the $guests_kept used most recently are kept"
    fi
  done < <(for folder in "$cache_base"/*; do
             ! is_guest "$folder" || printf '%s %s\n' "$(last_used "$folder")" "$folder"
           done | sort -rn)
}

# The guests a cache holds, for a line that says why none fits.
guests_held() {
  local folder held=()
  for folder in "$cache_base"/*; do
    is_guest "$folder" || continue
    held+=("${folder##*/} ($([ -f "$folder/ready" ] && echo ready || echo unfinished))")
  done
  [ ${#held[@]} -gt 0 ] || held=(none)
  (IFS=,; echo "${held[*]}") | sed 's/,/, /g'
}

# Each step leaves its result under its final name only once it is whole, so an interrupted build
# goes on from its last whole step.
build_locked() {
  [ -f "$cache/ready" ] && return 0
  [ "$(id -u)" -eq 0 ] || fail "building the guest needs root (mmdebstrap and a root file system)"
  local free_gb started=$SECONDS
  free_gb=$(df --output=avail -BG "$cache_base" | tail -n 1 | tr -dc 0-9)
  [ "$free_gb" -ge "$needs_gb" ] \
    || fail "building the guest needs $needs_gb GB free in $cache_base; $free_gb GB are free"
  size_guest "$purpose"
  mkdir -p "$cache"
  [ -f "$cache/$marker" ] || echo "a virtual machine made by matchrec's scripts/guest.sh, which removes it" \
    "once two others were used since and no run uses it" >"$cache/$marker"
  if [ ! -f "$cache/disk.img" ]; then
    [ -f "$cache/disk.base" ] || make_disk
    prepare_disk
  fi
  rm -f "$cache/disk.base"
  touch "$cache/ready" "$cache/used"
  say "built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s, kept in $cache"
  remove_old_guests
}

# Builds the guest find_guest named, unless it is ready. Under the build lock the entries are read
# again and the guest they make then is the one built: the key names what was built, whatever
# changed while this run waited for another's build. Sets key and cache to it. The build lock is
# held by a subshell, so it is released when the build ends, not with the run.
build() {
  [ ! -f "$cache/ready" ] || return 0
  [ ! -d "$cache_base" ] || [ -w "$cache_base" ] \
    || fail "no guest for this checkout (key $key) in $cache_base, which is read-only; it holds $(guests_held)"
  mkdir -p "$cache_base"
  local built builder status=0
  built=$(mktemp)
  # In the background so that a signal to this script reaches the build at once; a boot's own
  # handler then ends its machine.
  ( flock 9; find_guest; build_locked; echo "$key" >"$built" ) 9>>"$cache_base/$marker.lock" &
  builder=$!
  trap 'kill -TERM '"$builder"' 2>/dev/null; wait '"$builder"'; rm -f '"$(printf %q "$built")"'; exit 130' INT TERM
  wait "$builder" || status=$?
  trap - INT TERM
  key=$(cat "$built")
  rm -f "$built"
  [ "$status" -eq 0 ] || exit "$status"
  cache=$cache_base/$key
}

# Builds the guest where needed and holds it from here to the end of the run. A build of another
# key may remove it between the build and the hold: then once more.
use_guest() {
  local attempt
  for attempt in 1 2; do
    find_guest
    build
    if hold_guest "$cache"; then
      # A cache shared read-only (make fresh) keeps the stamps its owner's runs leave.
      touch "$cache/used" 2>/dev/null || true
      return 0
    fi
  done
  fail "the guest in $cache was removed as this run started; run it again"
}

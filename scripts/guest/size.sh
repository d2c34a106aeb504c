# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# Part of scripts/guest.sh: the memory and processors a boot gets. Reads only /proc and the control
# groups' files: sizing never asks apt or looks at a guest.

# The guest's memory: at most the 6 GB the suite was measured with; below 2 GB it is not started (a
# floor chosen, not measured). qemu needs room beside it: its translation cache alone takes up to 1 GB.
memory_mb_most=6144 memory_mb_least=2048 memory_mb_qemu=1024
# make test runs the 64-bit suite on this machine while the guest runs its own: the guest's suite
# leaves it this much, so that the two together never exhaust the machine. An estimate, not a
# measurement: four workers, each with an X server, a wineserver and a few Wine processes.
memory_mb_beside=2048
# The suite's workers mostly wait; a processor more than two only competes with them and with the
# 64-bit suite beside it for the machine's cores.
processors_most=2

# The folders of this process's control group for a controller, its own first and then each one
# above it: the v1 hierarchy of that controller and the unified one, at their usual mount points.
cgroup_folders() {
  local controller=$1 controllers path base folder bases
  while IFS=: read -r _ controllers path; do
    case ",$controllers," in
      ,,) bases=(/sys/fs/cgroup /sys/fs/cgroup/unified) ;;
      ",$controller,") bases=("/sys/fs/cgroup/$controller") ;;
      *",$controller,"*) bases=("/sys/fs/cgroup/$controller" "/sys/fs/cgroup/$controllers") ;;
      *) continue ;;
    esac
    for base in "${bases[@]}"; do
      folder=$base${path%/}
      while [ -d "$folder" ]; do
        printf '%s\n' "$folder"
        [ "$folder" != "$base" ] || break
        folder=${folder%/*}
      done
    done
  done </proc/self/cgroup
}

# MB of memory this process may still take: the kernel's MemAvailable, or less where a control
# group's limit leaves less (its reclaimable page cache counted as free, as MemAvailable counts it).
memory_left_mb() {
  local left folder limit used cached stat
  left=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
  while read -r folder; do
    if [ -r "$folder/memory.max" ]; then
      limit=$(cat "$folder/memory.max") && used=$(cat "$folder/memory.current") || continue
      stat=inactive_file
    elif [ -r "$folder/memory.limit_in_bytes" ]; then
      limit=$(cat "$folder/memory.limit_in_bytes") && used=$(cat "$folder/memory.usage_in_bytes") || continue
      stat=total_inactive_file
    else
      continue
    fi
    [[ $limit =~ ^[0-9]+$ && $used =~ ^[0-9]+$ ]] || continue
    cached=$(awk -v name="$stat" '$1 == name { print $2 }' "$folder/memory.stat" 2>/dev/null)
    limit=$(( (limit - used + ${cached:-0}) / 1048576 ))
    [ "$limit" -ge "$left" ] || left=$limit
  done < <(cgroup_folders memory)
  echo "$left"
}

# Processors this process may keep busy: those it may run on, or fewer where a control group's
# quota allows less time.
processors_allowed() {
  local allowed folder quota period
  allowed=$(nproc)
  while read -r folder; do
    if [ -r "$folder/cpu.max" ]; then
      quota=$(cat "$folder/cpu.max") || continue
      period=${quota##* } quota=${quota%% *}
    elif [ -r "$folder/cpu.cfs_quota_us" ]; then
      quota=$(cat "$folder/cpu.cfs_quota_us") && period=$(cat "$folder/cpu.cfs_period_us") || continue
    else
      continue
    fi
    [[ $quota =~ ^[0-9]+$ && $period =~ ^[1-9][0-9]*$ ]] || continue
    quota=$(( (quota + period - 1) / period ))
    [ "$quota" -ge "$allowed" ] || allowed=$quota
  done < <(cgroup_folders cpu)
  echo "$allowed"
}

# Sets memory_mb and processors for a boot that runs JOB, from the memory this process may take
# (AVAILABLE_MB and GROUP_LEFT_MB when given, for the size subcommand, or what the machine has now),
# or refuses in one line when too little is free (asked for more than the machine has, qemu is
# refused outright, and a guest that takes it all leaves the 64-bit suite to the OOM killer).
size_guest() {
  local job=$1 left beside=0 needs
  left=${2:-$(memory_left_mb)}
  [ -z "${3:-}" ] || [ "$3" -ge "$left" ] || left=$3
  [ "$job" != test ] || beside=$memory_mb_beside
  memory_mb=$(( left - memory_mb_qemu - beside ))
  [ "$memory_mb" -le "$memory_mb_most" ] || memory_mb=$memory_mb_most
  needs=$(( memory_mb_least + memory_mb_qemu + beside ))
  if [ "$memory_mb" -lt "$memory_mb_least" ]; then
    [ "$beside" -eq 0 ] || fail "the guest's suite needs $needs MB of free memory ($beside MB of them for the" \
      "64-bit suite beside it); this machine has $left MB"
    fail "the guest needs $needs MB of free memory; this machine has $left MB"
  fi
  processors=$(processors_allowed)
  [ "$processors" -ge 1 ] || processors=1
  [ "$processors" -le "$processors_most" ] || processors=$processors_most
}

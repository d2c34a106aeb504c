#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# The guest's first process. It mounts what a test run needs, mounts the host's checkout at the
# path it has on the host, runs the job the host named on the kernel command line with its output
# going to a file in the job's folder there, leaves the job's exit status beside it and powers the
# machine off. The serial console carries only the kernel's messages and this script's own.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH

# The initramfs hands over /proc, /sys and /dev already mounted.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
# The kernel never makes /dev/console anyone's controlling terminal, and a hangup of the serial
# port it stands for leaves what was opened as /dev/console writable: no process of the job can
# take this script's console away.
exec </dev/null >/dev/console 2>&1
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
# Xvfb's sockets need a real /tmp, and the tests use /dev/shm as a second file system.
mount -t tmpfs -o mode=1777 tmpfs /tmp
# Made before any X server starts: servers starting at once on a new /tmp race to make it.
mkdir -m 1777 /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t tmpfs tmpfs /run
hostname guest
ip link set lo up

off() {
  sync
  echo 1 >/proc/sys/kernel/sysrq
  # As the machine powers off even starting sleep can fail ("Input/output error"): noise kept out
  # of the console.
  exec >/dev/null 2>&1
  echo o >/proc/sysrq-trigger
  sleep 10
}

job=$(sed -n 's/.*matchrec\.job=\([^ ]*\).*/\1/p' /proc/cmdline)
modprobe 9pnet_virtio && modprobe 9p
mkdir -p /run/checkout
if ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=524288 checkout /run/checkout; then
  echo "guest: the checkout could not be mounted"
  off
fi
jobdir=/run/checkout/build/guest/jobs/$job
checkout=$(cat "$jobdir/checkout")
mkdir -p "$checkout"
mount --bind /run/checkout "$checkout"
jobdir=$checkout/build/guest/jobs/$job

# The job's output goes straight to the host's file, each write as it is made, so that it reaches
# the host whole even when the machine stops midway. The job has a session of its own and no
# terminal at all.
cd "$checkout"
setsid --wait env -i PATH="$PATH" HOME=/root LANG=C.UTF-8 TERM=dumb bash "$jobdir/command" \
  </dev/null >>"$jobdir/output" 2>&1
status=$?
# Whatever the job left running (a wineserver, an X server) ends now, as it would at power-off, so
# that the output is whole once the status is there; the console names it. The kernel's own threads
# (kthreadd, 2, and its children) are left alone, and so are processes that already ended.
ended=
for process in $(ps -e -o pid=,ppid=,stat=,comm= | awk '$1 > 2 && $2 != 2 && $3 !~ /^Z/ { print $1 "/" $4 }'); do
  kill -KILL "${process%%/*}" 2>/dev/null && ended="$ended ${process#*/}"
done
echo "$status" >"$jobdir/status.part" && mv "$jobdir/status.part" "$jobdir/status"
echo "guest: the job ended with status $status${ended:+; ended what it left running:$ended}"
off

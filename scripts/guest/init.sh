#!/bin/sh
# SPDX-License-Identifier: MIT
# The guest's first process. It mounts what a test run needs, mounts the host's checkout at the
# path it has on the host, runs the job the host named on the kernel command line with its output
# on the serial console, leaves the job's exit status beside it, says it in the console's last
# line and powers the machine off.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH

# The initramfs hands over /proc, /sys and /dev already mounted.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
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

# The job's output goes to the first serial port, which the host shows; the kernel has the second.
exec >/dev/ttyS0 2>&1 </dev/null
# The host reads the console through a pipe: newlines pass unchanged.
stty -F /dev/ttyS0 -onlcr 2>/dev/null

off() {
  sync
  echo 1 >/proc/sys/kernel/sysrq
  # Its last line stays the console's last: as the machine powers off, even starting sleep can fail
  # ("Input/output error"), and that must not be written after it.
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

# The job writes into a pipe and one process copies it to the console: a Wine process sharing the
# console itself left it unfit for a large write, and the job's last lines were lost.
mkfifo /run/job-output
cat /run/job-output &
console=$!
cd "$checkout"
env -i PATH="$PATH" HOME=/root LANG=C.UTF-8 TERM=dumb bash "$jobdir/command" >/run/job-output 2>&1
status=$?
echo "$status" >"$jobdir/status.part" && mv "$jobdir/status.part" "$jobdir/status"
# Whatever the job left running (a wineserver, an X server) still holds the pipe; it ends now, as
# it would at power-off, so the copy sees the pipe's end.
for pid in $(ps -e -o pid=); do
  [ "$pid" = 1 ] || [ "$pid" = "$console" ] || kill -KILL "$pid" 2>/dev/null
done
wait "$console"
echo "guest: the job ended with status $status"
off

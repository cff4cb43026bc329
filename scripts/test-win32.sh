#!/usr/bin/env bash
# Runs the 32-bit Windows build's tests, on demand. This machine's kernel runs
# no 32-bit code, so they run in a small virtual machine: Debian 13, whose
# Wine 10 runs 32-bit Windows programs in its WoW64 mode. Builds the i686
# tree, makes the VM's disk image once (cached in build/vm/), boots it with
# this work tree shared, runs scripts/test-win32-guest.sh inside and ends
# with "N passed, N failed".
set -uo pipefail
source "$(dirname "$0")/common.sh"

PACKAGES+=(qemu-system-x86 debootstrap e2fsprogs)
ensure_packages || { echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
skipped=0
LOGS="$BUILD/test-logs-win32"
rm -rf "$LOGS"
mkdir -p "$LOGS"

VM="$BUILD/vm"
# The longest a test run inside the VM may take, in seconds: on an emulated
# CPU it takes about five minutes.
VM_TIMEOUT="${LUMAVEIL_VM_TIMEOUT:-1800}"
# Wine's context switch faults on TCG's "max" model; this one has what
# Wine and the programs use.
VM_CPU="qemu64,+ssse3,+sse4.1,+sse4.2,+popcnt"
VM_PACKAGES="wine64,e2fsprogs,xvfb,x11-utils,xserver-xorg-core,xserver-xorg-video-dummy,x11-xserver-utils,xdotool,openbox,pulseaudio,fonts-liberation2,linux-image-amd64,kmod"
WINE_LIB=/usr/lib/x86_64-linux-gnu/wine

# The VM's first process: mounts what Linux, Wine and the shared work tree
# need, runs the guest script with the step given after "--" on the kernel's
# command line and its output on the second serial port, and powers off. The
# locale is these machines' own: Wine spells Unix file names in it, so
# without UTF-8 no folder named in Cyrillic or Chinese can be made.
GUEST_INIT='#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/shm /dev/pts
mount -t tmpfs shm /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmp /tmp
modprobe 9pnet_virtio
mkdir -p /mnt/lumaveil
mount -t 9p -o trans=virtio,version=9p2000.L,msize=1048576 lumaveil /mnt/lumaveil
stty -F /dev/ttyS1 raw -echo
LANG=C.UTF-8 HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  bash /mnt/lumaveil/scripts/test-win32-guest.sh "$@" >/dev/ttyS1 2>&1
sync
echo o >/proc/sysrq-trigger
while :; do :; done
'

# KVM where it works with the CPU model; TCG emulation elsewhere. Some
# machines have a /dev/kvm that runs no real guest: "enforce" makes QEMU
# refuse a model that such a KVM does not support.
kvm_usable() {
  [ -r /dev/kvm ] && [ -w /dev/kvm ] || return 1
  printf '{"execute":"qmp_capabilities"}\n{"execute":"quit"}\n' |
    timeout 30 qemu-system-x86_64 -accel kvm -cpu "$VM_CPU,enforce" -nodefaults -display none -S \
      -qmp stdio >/dev/null 2>&1
}
ACCEL=()
choose_accel() {
  [ ${#ACCEL[@]} -gt 0 ] && return 0
  if kvm_usable; then
    ACCEL=(-accel kvm -smp 2)
    ACCEL_KIND=kvm
    ACCEL_NAME="KVM"
  else
    # One CPU: with two, QEMU's multi-threaded TCG now and then loses the
    # guest kernel's own code patching at boot (an int3 oops).
    ACCEL=(-accel tcg -smp 1)
    ACCEL_KIND=tcg
    ACCEL_NAME="emulated CPU: no usable KVM"
  fi
}

# boot_vm STEP SECONDS QEMU-ARGS...: boots the VM with the work tree shared,
# has the guest script run STEP, telling it whether the CPU is emulated (tcg)
# or not (kvm), and waits at most SECONDS for it to power off. The guest's
# output shows as it comes; its console is in LOGS.
boot_vm() {
  local step="$1" limit="$2" rc=0
  shift 2
  choose_accel
  timeout -k 10 "$limit" qemu-system-x86_64 "${ACCEL[@]}" -cpu "$VM_CPU" -m 2048 \
    -display none -monitor none -no-reboot "$@" \
    -kernel "$VM/vmlinuz" -initrd "$VM/initrd.img" \
    -virtfs local,path="$ROOT",mount_tag=lumaveil,security_model=none,id=lumaveil \
    -append "root=/dev/vda rw console=ttyS0 quiet panic=1 init=/lumaveil-init -- $step $ACCEL_KIND" \
    -serial file:"$LOGS/vm-$step-console.log" -serial stdio </dev/null &
  QEMU_PID=$!
  wait "$QEMU_PID" || rc=$?
  QEMU_PID=""
  [ $rc -eq 124 ] && echo "   the VM did not finish within ${limit}s"
  return $rc
}

# in_chroot COMMAND...: runs COMMAND inside the image's root, with /proc.
in_chroot() {
  local rc=0
  as_root mount -t proc proc "$VM/root/proc" || return 1
  as_root chroot "$VM/root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@" || rc=$?
  as_root umount -l "$VM/root/proc"
  return $rc
}

make_image() {
  local root="$VM/root" version
  as_root rm -rf "$VM" && mkdir -p "$VM" || return 1
  as_root debootstrap --variant=minbase --include="$VM_PACKAGES" trixie "$root" \
    http://deb.debian.org/debian || return 1
  # Wine's WoW64 mode runs 32-bit Windows code given the 32-bit PE DLLs of
  # libwine:i386, of the same version, beside its own.
  version=$(as_root chroot "$root" dpkg-query -W -f='${Version}' libwine) &&
    in_chroot dpkg --add-architecture i386 &&
    in_chroot apt-get update -qq &&
    in_chroot sh -c "cd /tmp && apt-get download -qq libwine:i386=$version" &&
    in_chroot dpkg --remove-architecture i386 &&
    as_root dpkg-deb -x "$root/tmp/libwine_${version/*:/}_i386.deb" "$root/tmp/libwine-i386" &&
    as_root cp -a "$root/tmp/libwine-i386/usr/lib/i386-linux-gnu/wine/i386-windows/." \
      "$root$WINE_LIB/i386-windows/" ||
    return 1
  printf '%s' "$GUEST_INIT" | as_root tee "$root/lumaveil-init" >/dev/null &&
    as_root chmod 755 "$root/lumaveil-init" &&
    as_root rm -rf "$root/tmp/"* "$root/var/cache/apt/archives/"*.deb "$root/var/lib/apt/lists/"* &&
    as_root cp "$root"/boot/vmlinuz-* "$VM/vmlinuz" &&
    as_root cp "$root"/boot/initrd.img-* "$VM/initrd.img" &&
    as_root mkfs.ext4 -q -F -L lumaveil-vm -d "$root" "$VM/root.img" 5G &&
    as_root rm -rf "$root" ||
    return 1
  # The Wine prefixes are made in the VM, where Wine can start the 32-bit
  # programs that set up its 32-bit side; this kernel could not.
  boot_vm prefix 1800 -drive file="$VM/root.img",format=raw,if=virtio,discard=unmap &&
    prefix_made wineprefix && prefix_made wineprefix-two-screens &&
    echo "$IMAGE_STAMP" >"$VM/stamp"
}

# prefix_made NAME: the image holds the prefix /root/build/NAME, made ready.
prefix_made() {
  debugfs -R "stat /root/build/$1/.lumaveil-ready-96" "$VM/root.img" 2>/dev/null | grep -q "Inode:"
}

# The image is made again whenever the way of making it changes.
IMAGE_STAMP=$({
  declare -f make_image in_chroot prepare_wine prefix_made
  sed -n '/^if \[ "${1:-}" = prefix \]/,/^fi/p' "$ROOT/scripts/test-win32-guest.sh"
  echo "$VM_PACKAGES$GUEST_INIT"
} | sha256sum | cut -c1-16)

image_ready() {
  [ -f "$VM/root.img" ] && [ "$(cat "$VM/stamp" 2>/dev/null)" = "$IMAGE_STAMP" ]
}

QEMU_PID=""
cleanup() {
  [ -n "$QEMU_PID" ] && kill "$QEMU_PID" 2>/dev/null && wait "$QEMU_PID"
  QEMU_PID=""
  mountpoint -q "$VM/root/proc" 2>/dev/null && as_root umount -l "$VM/root/proc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The tests, on a throw-away copy of the image; the guest leaves its counts
# in LOGS/vm-counts.
run_vm() {
  choose_accel
  echo "== vm ($ACCEL_NAME; at most ${VM_TIMEOUT}s)"
  boot_vm tests "$VM_TIMEOUT" -drive file="$VM/root.img",format=raw,if=virtio,snapshot=on
  local rc=$? p f s
  if [ -f "$LOGS/vm-counts" ] && read -r p f s <"$LOGS/vm-counts"; then
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + ${s:-0}))
  else
    failed=$((failed + 1))
    echo "   no counts from the VM (exit $rc); the end of its console:"
    tail -n 40 "$LOGS/vm-tests-console.log"
  fi
}

# The i686 tree, with the portable logic's suites.
build_win32_tests() {
  build_win32 && cmake --build "$BUILD/win32" -j"$(nproc)" --target unit_tests
}

if run_build build-win32 build_win32_tests; then
  if image_ready; then
    echo "== vm-image (cached in $VM)"
  else
    run_build vm-image make_image
  fi
  image_ready && run_vm
fi

counts_line
[ "$failed" -eq 0 ]

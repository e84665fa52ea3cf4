#!/usr/bin/env bash
# Installs the package into a fresh minimal Debian root and runs the programs there, far from any
# build folder: `kvx status --simulate`, `kvxtesttool --version`, `man -w kvx`; then removes the
# package and shows that nothing of it is left in the system folders.
#   usage (as root): scripts/check-deb-fresh-root.sh build/kvxtesttool_*.deb [MINBASE.tar]
# MINBASE.tar is a tar of `debootstrap --variant=minbase bookworm`; without it one is built.
set -euo pipefail
deb=$(realpath "$1")
base=${2:-}
[[ $(id -u) == 0 ]] || { echo "needs root"; exit 2; }
root=$(mktemp -d)
cleanup() {
    for m in dev/pts dev proc; do umount "$root/$m" 2>/dev/null || umount -l "$root/$m" 2>/dev/null || true; done
    if grep -q " $root/" /proc/mounts; then echo "left $root in place: something is still mounted in it"; else rm -rf "$root"; fi
}
trap cleanup EXIT
if [[ -n "$base" ]]; then
    tar -C "$root" -xf "$base"
else
    mirror=$(grep -h -o -E '^(URIs:|deb) +[^ ]+' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null \
             | awk '{print $2}' | grep -v -i security | head -1)
    debootstrap --variant=minbase bookworm "$root" "$mirror" > /dev/null
fi
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev" && mount --bind /dev/pts "$root/dev/pts"
cp "$deb" "$root/root/"
cat > "$root/root/go.sh" <<'INNER'
set -e
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq man-db > /dev/null
apt-get install -y -qq /root/kvxtesttool_*.deb > /root/install.log 2>&1 || { tail -20 /root/install.log; exit 1; }
useradd -m engineer
su engineer -c 'cd /tmp && QT_QPA_PLATFORM=offscreen kvx status --simulate' 
su engineer -c 'cd /tmp && QT_QPA_PLATFORM=offscreen kvxtesttool --version'
su engineer -c 'cd /tmp && kvx log bus --simulate --count 5 --out /tmp/a.trf && kvx show /tmp/a.trf | head -3'
man -w kvx && man -w kvx-sim && man -w kvxtesttool
dpkg -L kvxtesttool > /root/files.txt
apt-get remove -y -qq kvxtesttool > /dev/null
left=0
while read -r f; do [[ -f "$f" ]] && { echo "left behind: $f"; left=1; }; done < /root/files.txt
[[ $left == 0 ]] && echo "OK: installed, ran and removed without a trace in the system folders"
INNER
chroot "$root" bash /root/go.sh

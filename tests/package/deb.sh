#!/bin/sh
# SPDX-License-Identifier: MIT
# Each build's button-daemon .deb, as dpkg-buildpackage makes it (natively,
# or cross for another architecture): its architecture, fields, contents,
# conffile and maintainer scripts, and its layout once extracted.
# usage: deb.sh BUILD_DIR ARCH
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
build=$1 arch=$2
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian package dpkg)"
packages "$build" "$tmp/out"
deb=$(ls "$tmp"/out/button-daemon_*.deb)
echo "$(basename "$deb"):"
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Suggests\): /  \1: /p'
[ "$(dpkg-deb --field "$deb" Suggests)" = buttons-dkms ] || no "the package does not suggest buttons-dkms"
[ "$(dpkg-deb --field "$deb" Architecture)" = "$arch" ] || no "Architecture is $(dpkg-deb --field "$deb" Architecture), not $arch"
dpkg-deb --contents "$deb" | grep -q ' ./usr/sbin/button_daemon$' || no "the package does not hold ./usr/sbin/button_daemon"
dpkg-deb -e "$deb" "$tmp/control"
grep -qx /etc/init.d/button_daemon "$tmp/control/conffiles" || no "/etc/init.d/button_daemon is not a conffile"
# debhelper's: each script holds its snippets.
for s in postinst prerm postrm; do
    [ -x "$tmp/control/$s" ] || no "the package has no executable $s"
    grep -q '^# Automatically added by dh_' "$tmp/control/$s" || no "$s holds no snippet of debhelper's"
done
dpkg-deb --contents "$deb" | grep ' ./usr/lib/udev/rules.d/60-button_daemon.rules$' | sed 's/^/  /' | grep . ||
    no "the package holds no udev rule"
dpkg-deb -x "$deb" "$tmp/root"
check_layout "$tmp/root" deb
case $arch in
    armhf | armel) file "$tmp/root/usr/sbin/button_daemon" | grep -q "32-bit LSB .* ARM, EABI5" || no "the daemon is not 32-bit ARM EABI5" ;;
    arm64) file "$tmp/root/usr/sbin/button_daemon" | grep -q "64-bit LSB .* ARM aarch64" || no "the daemon is not 64-bit ARM" ;;
    riscv64) file "$tmp/root/usr/sbin/button_daemon" | grep -q "64-bit LSB .* UCB RISC-V" || no "the daemon is not 64-bit RISC-V" ;;
esac
pass_or_fail deb

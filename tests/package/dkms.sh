#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The module's source package: its layout, and DKMS's builds of it as
# dpkg installs it.
# usage: dkms.sh BUILD_DIR SOURCE_DIR
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=SCRIPTDIR/../lib/arch.sh
. "$(dirname "$0")/../lib/arch.sh"
build=$1 src=$2
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian package dpkg)"
packages "$build" "$tmp/out"
deb=$(ls "$tmp"/out/buttons-dkms_*.deb) || { no "no buttons-dkms package"; exit 1; }
# The module's version is the upstream one, without the Debian revision.
version=$(dpkg-deb --field "$deb" Version)
version=${version%-*}
echo "$(basename "$deb"): Depends: $(dpkg-deb --field "$deb" Depends)"
[ "$(dpkg-deb --field "$deb" Architecture)" = all ] || no "Architecture is $(dpkg-deb --field "$deb" Architecture), not all"
dpkg-deb -x "$deb" "$tmp/root"
dir=$tmp/root/usr/src/buttons-$version
for f in buttons.c Kbuild Makefile dkms.conf; do
    [ -f "$dir/$f" ] || no "usr/src/buttons-$version/$f is not there"
done
grep -qx "PACKAGE_VERSION=\"$version\"" "$dir/dkms.conf" || no "dkms.conf does not say version $version"
gzip -t "$tmp/root/usr/share/man/man4/buttons.4.gz" 2>/dev/null || no "the package has no buttons(4)"
for f in changelog.Debian.gz copyright; do
    [ -f "$tmp/root/usr/share/doc/buttons-dkms/$f" ] || no "the package has no usr/share/doc/buttons-dkms/$f"
done
dpkg-deb -e "$deb" "$tmp/control"
for s in postinst prerm; do
    [ -x "$tmp/control/$s" ] || no "the package has no executable $s"
    grep -q '^# Automatically added by dh_dkms' "$tmp/control/$s" || no "$s holds no snippet of dh_dkms's"
done
[ "$fail" -eq 0 ] || exit 1
# Installed with dpkg on a machine of the first release (a root of its own,
# seen through a scratch overlay) with the headers of its kernel and of the
# second release's, which its security suite carries too, and of a kernel
# older than DKMS may build for: built for both supported ones, skipped
# for the old one, and configured.
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (Debian package mmdebstrap)"
[ "$(id -u)" -eq 0 ] || skip "the machine for dkms is made and used as root"
first=$(debian_role first)
kernels="$(debian_series "$first") $(debian_series "$(debian_role second)")"
root=$("$src/tests/lib/tools-root" dkms "$first" dkms linux-headers-amd64 "linux-headers-${kernels#* }-amd64") ||
    { no "could not make the root of Debian $first with dkms and the kernels' headers"; exit 1; }
mkdir "$tmp/dkms-deb"
cp "$deb" "$tmp/dkms-deb/buttons-dkms.deb"
"$src/tests/lib/in-root" --scratch --bind "$tmp/dkms-deb" /tmp/debs "$root" sh -c '
    # A kernel older than 5.10: its build tree is the first kernel'"'"'s, under its own name.
    old=5.4.0-1-amd64
    mkdir -p /lib/modules/$old
    ln -s "$(ls -d /usr/src/linux-headers-"$1".*-amd64)" /lib/modules/$old/build
    dpkg -i /tmp/debs/buttons-dkms.deb >/tmp/dpkg.log 2>&1
    echo "dpkg -i exit $?"
    grep -i "build_exclusive\|not match\|excluded" /tmp/dpkg.log | head -2
    echo "status: $(dpkg-query -W -f="\${db:Status-Abbrev}" buttons-dkms)"
    for d in /lib/modules/*/; do
        k=$(basename "$d")
        ko=$(find "$d" -path "*/updates/dkms/buttons.ko*" | head -1)
        echo "module for $k: ${ko:-none}${ko:+ $(modinfo -F vermagic "$ko" | cut -d" " -f1)}"
    done' sh "${kernels% *}" >"$tmp/dkms.txt" 2>&1
sed 's/^/  /' "$tmp/dkms.txt"
grep -qx "dpkg -i exit 0" "$tmp/dkms.txt" || no "dpkg -i of the DKMS package failed"
grep -qx "status: ii " "$tmp/dkms.txt" || no "the DKMS package is not left installed (ii)"
for k in $kernels; do
    grep -q "^module for $k\.[^ ]*-amd64: .*buttons.ko[.a-z]* $k\." "$tmp/dkms.txt" || no "no module built for the $k kernel"
done
grep -q "^module for 5.4.0-1-amd64: none$" "$tmp/dkms.txt" || no "DKMS built for the 5.4 kernel, outside the range"
grep -qi "exclusive\|not match" "$tmp/dkms.txt" || no "DKMS did not say why it skipped the 5.4 kernel"
pass_or_fail dkms

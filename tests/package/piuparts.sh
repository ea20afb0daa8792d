#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Install and purge, then remove and install again, and an upgrade from
# 1.0.0, the last release whose packages cpack made (tests/package/release-debs),
# in a chroot of a Debian release (the first of cmake/debian-releases, by
# default) from the archive, with nothing left behind.
# usage: piuparts.sh BUILD_DIR SOURCE_DIR [SUITE]
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=SCRIPTDIR/../lib/arch.sh
. "$(dirname "$0")/../lib/arch.sh"
build=$1 src=$2 release=${3:-$(debian_role first)}
command -v piuparts >/dev/null || skip "piuparts is not installed (Debian package piuparts)"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (Debian package mmdebstrap)"
[ "$(id -u)" -eq 0 ] || skip "piuparts runs as root"
packages "$build" "$tmp/out"
deb=$(ls "$tmp"/out/button-daemon_*.deb)
mirror=$("$src/tests/lib/debian-mirror")
base=$("$src/tests/lib/cache" "piuparts-$release" "$release $mirror minbase" sh -c \
    'mmdebstrap --quiet --variant=minbase "$1" "$CACHE_ENTRY/base.tar.gz" "deb $2 $1 main"' sh "$release" "$mirror") ||
    { no "could not make the base tarball with mmdebstrap"; exit 1; }
base=$base/base.tar.gz
# A newer release's debconf leaves its own scratch folder behind, which
# newer piuparts ignore by themselves and this machine's does not know of.
ignore=
[ "$release" = "$(debian_role first)" ] || ignore=--ignore=/var/cache/debconf/tmp.ci/
# The release as apt sees it: piuparts installs it with apt-get, then
# upgrades it to the package under test, and purges.
mkdir "$tmp/release"
old_debs=$("$src/tests/package/release-debs" 1.0.0) || { no "could not make the 1.0.0 packages"; exit 1; }
cp "$old_debs"/button-daemon_*.deb "$tmp/release/"
(cd "$tmp/release" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null) || { no "dpkg-scanpackages failed"; exit 1; }
piuparts --basetgz="$base" --mirror="$mirror main" --distribution="$release" ${ignore:+"$ignore"} \
    --extra-repo="deb [trusted=yes] file://$tmp/release ./" --bindmount="$tmp/release" \
    --install-remove-install --tmpdir="$tmp" --log-file="$tmp/piuparts.log" "$deb" >/dev/null 2>&1
rc=$?
grep -E 'INFO: (Installation of|Reinstalling|Upgrading|PASS|FAIL)|ERROR:|FAIL:' "$tmp/piuparts.log" | sed 's/^/  /'
grep -h 'invoke-rc.d: policy-rc.d denied' "$tmp/piuparts.log" | sort | uniq -c | sed 's/^/  /'
if [ "$rc" -ne 0 ]; then
    grep -E 'FAIL|ERROR|left|not removed' "$tmp/piuparts.log" | head -30
    no "piuparts failed (exit $rc)"
fi
pass_or_fail piuparts

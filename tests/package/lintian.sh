#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Debian's own check, pedantic, of every package the build makes, and
# natively of the source package: nothing but the overrides the packages
# carry, each with its reason. The first release's lintian
# (cmake/debian-releases) is this machine's; another's runs in a root of
# that release, with debputy lint of the source tree beside it. Pedantic
# tags are shown and let be.
# usage: lintian.sh BUILD_DIR [RELEASE SOURCE_DIR]
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=SCRIPTDIR/../lib/arch.sh
. "$(dirname "$0")/../lib/arch.sh"
first=$(debian_role first)
build=$1 release=${2:-$first}
if [ "$release" = "$first" ]; then
    command -v lintian >/dev/null || skip "lintian is not installed (Debian package lintian)"
    # The package follows the current policy, which the first release's
    # lintian predates; the second's checks the field.
    run_lintian() { lintian --suppress-tags newer-standards-version "$@"; }
else
    src=$3
    command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (Debian package mmdebstrap)"
    [ "$(id -u)" -eq 0 ] || skip "the $release root for its lintian is made and used as root"
    root=$("$src/tests/lib/tools-root" lintian "$release" lintian dh-debputy python3-lsprotocol) ||
        { no "could not make the $release root with lintian"; exit 1; }
    echo "lintian $(chroot "$root" dpkg-query -W -f '${Version}' lintian) of Debian $release:"
    # The packages are seen inside through a scratch overlay: nothing is written into the cached root.
    run_lintian() { "$src/tests/lib/in-root" --scratch --bind "$tmp/out" /tmp/packages "$root" lintian "$@"; }
fi
packages "$build" "$tmp/out"
for deb in "$tmp"/out/*.deb "$tmp"/out/*.dsc; do
    [ -f "$deb" ] || continue
    [ "$release" = "$first" ] || deb=/tmp/packages/$(basename "$deb")
    run_lintian --pedantic --fail-on none --show-overrides "$deb" >"$tmp/lintian.txt" 2>"$tmp/lintian.err"
    rc=$?
    grep -v '^N: ' "$tmp/lintian.txt" | sed 's/^/  /'
    said=$(grep -c '^[EWX]: ' "$tmp/lintian.txt")
    echo "$(basename "$deb"): $said errors and warnings, $(grep -c '^P: ' "$tmp/lintian.txt") pedantic tags, $(grep -c '^O: ' "$tmp/lintian.txt") tags overridden (lintian exit $rc)"
    [ "$rc" -eq 0 ] && [ "$said" -eq 0 ] || { no "lintian has something to say about $(basename "$deb")"; grep -v 'root privileges' "$tmp/lintian.err"; }
done
if [ "$release" != "$first" ] && [ -n "$(ls "$tmp"/out/*.dsc 2>/dev/null)" ]; then
    # debputy lint reads the source tree: the source package, unpacked (a
    # cross build makes none).
    dsc=$(basename "$(ls "$tmp"/out/*.dsc)")
    "$src/tests/lib/in-root" --scratch --bind "$tmp/out" /tmp/packages "$root" sh -c \
        'cd /tmp && dpkg-source -x -q "/tmp/packages/$1" tree >/dev/null && cd tree && debputy lint' sh "$dsc" \
        >"$tmp/debputy.txt" 2>&1
    rc=$?
    sed 's/^/  /' "$tmp/debputy.txt"
    said=$(grep -cE '^(error|warning|informational|spelling):' "$tmp/debputy.txt")
    echo "debputy lint of $dsc: $said errors, warnings and notes, $(grep -c '^pedantic:' "$tmp/debputy.txt") pedantic (exit $rc)"
    [ "$rc" -eq 0 ] && [ "$said" -eq 0 ] || no "debputy lint has something to say about the source"
fi
pass_or_fail lintian

#!/bin/bash
# SPDX-License-Identifier: MIT
# The same packages, bit for bit, from a second dpkg-buildpackage of the
# tree as reprotest varies it: another path, a clock a year and a month
# ahead, another time zone, locale and umask. SOURCE_DATE_EPOCH is the
# changelog's, as dpkg-buildpackage sets it.
# usage: reproducible.sh BUILD_DIR SOURCE_DIR
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
build=$1 src=$2
command -v faketime >/dev/null || skip "faketime is not installed (Debian package faketime)"
packages "$build" "$tmp/a"
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
tree=$tmp/elsewhere/a/longer/path/button-daemon-$version
mkdir -p "${tree%/*}"
dsc=$(ls "$tmp"/a/*.dsc)
(cd "$tmp/elsewhere" && dpkg-source -x "$dsc" "$tree" >/dev/null) || { no "dpkg-source -x failed"; exit 1; }
(cd "$tree" && umask 0002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 DEB_BUILD_OPTIONS=nocheck \
    faketime '+397 days' dpkg-buildpackage --no-sign -b -Pnocheck) >"$tmp/build.log" 2>&1 ||
    { tail -30 "$tmp/build.log"; no "the second build failed"; exit 1; }
for deb in "$tmp"/a/*.deb; do
    name=$(basename "$deb")
    if cmp -s "$deb" "$tree/../$name"; then
        echo "  $name: the same bytes ($(sha256sum <"$deb" | cut -c1-16)...) at another path and time"
    else
        no "$name differs between the two builds:"
        mkdir -p "$tmp/x/a/$name" "$tmp/x/b/$name"
        dpkg-deb -R "$deb" "$tmp/x/a/$name" && dpkg-deb -R "$tree/../$name" "$tmp/x/b/$name"
        diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$tree/../$name") | head -5
        diff -r "$tmp/x/a/$name" "$tmp/x/b/$name" | head -5
    fi
done
pass_or_fail reproducible

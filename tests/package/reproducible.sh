#!/bin/sh
# SPDX-License-Identifier: MIT
# The same packages from a second copy of the tree at another path.
# usage: reproducible.sh BUILD_DIR SOURCE_DIR
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
build=$1 src=$2
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian package dpkg)"
mkdir "$tmp/elsewhere"
(cd "$src" && tar --exclude=./build --exclude=./.git -cf - .) | tar -C "$tmp/elsewhere" -xf -
cmake -S "$tmp/elsewhere" -B "$tmp/elsewhere-build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUTTON_TESTS=OFF >"$tmp/build.log" 2>&1 &&
    cmake --build "$tmp/elsewhere-build" -j "$(nproc)" >>"$tmp/build.log" 2>&1 &&
    (cd "$tmp/elsewhere-build" && cpack -G DEB -B "$tmp/b" >>"$tmp/build.log" 2>&1) ||
    { cat "$tmp/build.log"; no "the second build failed"; exit 1; }
packages "$build" "$tmp/a"
for deb in "$tmp"/a/*.deb; do
    name=$(basename "$deb")
    if cmp -s "$deb" "$tmp/b/$name"; then
        echo "  $name: the same bytes ($(sha256sum <"$deb" | cut -c1-16)...) from $src and from another path"
    else
        no "$name differs between the two trees"
    fi
done
pass_or_fail reproducible

#!/bin/sh
# SPDX-License-Identifier: MIT
# The source release as a recipe pins it: the same bytes from another
# clone; the release the README names, made again to its SHA-256; and
# the tarball builds and installs the service by itself.
# usage: source-tarball.sh SOURCE_DIR
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
src=$1
git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    skip "not a git checkout: the source tarball is made from a commit"
a=$("$src/tools/source-tarball" HEAD "$tmp/a") || { no "tools/source-tarball failed"; exit 1; }
a=$(echo "$a" | head -n 1)
git clone -q --no-local "$src" "$tmp/clone" && git -C "$tmp/clone" checkout -q --detach "$(git -C "$src" rev-parse HEAD)"
b=$("$tmp/clone/tools/source-tarball" HEAD "$tmp/b") || { no "tools/source-tarball failed in a clone"; exit 1; }
b=$(echo "$b" | head -n 1)
if cmp -s "$a" "$b"; then
    echo "  $(basename "$a") of HEAD: the same bytes ($(sha256sum <"$a" | cut -c1-16)...) from another clone"
else
    no "the source tarball of HEAD differs between two clones"
fi
row=$(sed -n 's/^    v\([0-9.]*\)  *\([0-9a-f]\{40\}\)  *\([0-9a-f]\{64\}\)$/\1 \2 \3/p' "$src/README.md" | head -n 1)
read -r version commit sum <<EOT
$row
EOT
if [ -z "$row" ]; then
    no "the README names no release with its commit and SHA-256"
elif git -C "$src" cat-file -e "$commit^{commit}" 2>/dev/null; then
    made=$("$src/tools/source-tarball" "$commit" "$tmp/release" | sed -n 's/^SHA-256: //p')
    [ "$made" = "$sum" ] && echo "  button-daemon-$version.tar.gz of $commit: SHA-256 $sum, as the README says" ||
        no "the README's $version tarball has SHA-256 $sum; made again from $commit: $made"
elif [ "$(git -C "$src" rev-parse --is-shallow-repository)" = true ]; then
    echo "  (a shallow clone without $commit: the README's $version tarball not made again here)"
else
    no "the README's release $version names commit $commit, which this clone does not have"
fi
mkdir "$tmp/unpacked"
tar -xzf "$a" -C "$tmp/unpacked"
top=$(ls "$tmp/unpacked")
cmake -S "$tmp/unpacked/$top" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
    >"$tmp/build.log" 2>&1 && cmake --build "$tmp/build" -j "$(nproc)" >>"$tmp/build.log" 2>&1 &&
    DESTDIR=$tmp/root cmake --install "$tmp/build" >>"$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log"; no "the tarball did not build and install"; exit 1; }
check_layout "$tmp/root"
pass_or_fail source-tarball

#!/bin/sh
# SPDX-License-Identifier: MIT
# The source release as a recipe pins it: the same bytes from another
# clone; each release that dist/releases lists, made again to its SHA-256 in
# a clone without tags, and one it lacks refused; and the tarball builds and
# installs the service by itself.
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
# Each listed release, made again in a clone without tags, to its SHA-256;
# a release the list lacks is refused with the list.
git clone -q --no-local --no-tags "$src" "$tmp/notags"
[ -z "$(git -C "$tmp/notags" tag)" ] || no "the clone made with --no-tags has tags"
[ "$(git -C "$src" rev-parse --is-shallow-repository)" != true ] ||
    skip "a shallow clone: the releases' commits are not all here"
n=0
while read -r version commit sum; do
    n=$((n + 1))
    made=$("$tmp/notags/tools/source-tarball" "$version" "$tmp/release" 2>&1) ||
        { no "tools/source-tarball $version in a clone without tags: $made"; continue; }
    [ "$(echo "$made" | sed -n 's/^SHA-256: //p')" = "$sum" ] &&
        echo "  button-daemon-$version.tar.gz of $commit, in a clone without tags: SHA-256 $sum, as dist/releases says" ||
        no "release $version: $made"
done <<EOT
$(grep -v '^#' "$src/dist/releases")
EOT
[ "$n" -gt 0 ] || no "dist/releases lists no release"
said=$("$src/tools/source-tarball" 0.9.9 "$tmp/none" 2>&1) && no "release 0.9.9, which the list lacks, was made"
case $said in
"source-tarball: no release 0.9.9 in dist/releases; it lists: 1.0.0"*) echo "  refused: $said" ;;
*) no "release 0.9.9 was not refused with the list: $said" ;;
esac
[ ! -e "$tmp/none" ] || [ -z "$(ls "$tmp/none")" ] || no "a refused release left files: $(ls "$tmp/none")"
mkdir "$tmp/unpacked"
tar -xzf "$a" -C "$tmp/unpacked"
top=$(ls "$tmp/unpacked")
cmake -S "$tmp/unpacked/$top" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
    >"$tmp/build.log" 2>&1 && cmake --build "$tmp/build" -j "$(nproc)" >>"$tmp/build.log" 2>&1 &&
    DESTDIR=$tmp/root cmake --install "$tmp/build" >>"$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log"; no "the tarball did not build and install"; exit 1; }
check_layout "$tmp/root"
pass_or_fail source-tarball

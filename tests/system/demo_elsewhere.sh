#!/bin/sh
# SPDX-License-Identifier: MIT
# tools/demo called from a folder outside the clone: a relative path is taken
# from there, and the default demonstration is still found.
# usage: demo_elsewhere.sh SOURCE_DIR
set -u
src=$1
tmp=$(mktemp -d /tmp/button-demo.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail=0
no() { echo "NO: $*"; fail=1; }
mkdir "$tmp/w"
cp "$src/tests/system/one_touch.scn" "$tmp/w/mine.scn"
cd "$tmp" || exit 1
"$src/tools/demo" w/mine.scn >"$tmp/mine.out" 2>&1 || no "tools/demo w/mine.scn failed: $(cat "$tmp/mine.out")"
grep -q '^scenario w/mine.scn: virtual time' "$tmp/mine.out" && grep -qx ok "$tmp/mine.out" ||
    no "w/mine.scn was not played: $(cat "$tmp/mine.out")"
"$src/tools/demo" >"$tmp/demo.out" 2>&1 && grep -q "^scenario $src/sim/demo.scn: " "$tmp/demo.out" ||
    no "tools/demo without a file did not play the demonstration: $(cat "$tmp/demo.out")"
[ "$fail" -eq 0 ] && echo "ok: from $tmp, tools/demo played w/mine.scn and the demonstration"
exit "$fail"

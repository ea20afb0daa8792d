#!/bin/sh
# SPDX-License-Identifier: MIT
# The docs gate on a copy of the tree: it passes as the tree is, and fails
# when a preset, a test or a machine is renamed in the code alone, and
# when a line grows past 100 characters; a machine's test renamed in its
# data file is a test renamed; a folder or a tool that docs/source-layout.md
# does not name fails it.
# usage: docs_test.sh SOURCE_DIR
set -u
src=$1
gate=$src/tests/gates/docs.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
copy() {
    rm -rf "$tmp/tree"
    mkdir "$tmp/tree"
    # What git tracks, if it is there: a user's own files in a checkout
    # (a scenario, a folder of scripts) are not the tree's.
    if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$src" && git ls-files -z | tar --null --ignore-failed-read -T - -cf - 2>/dev/null)
    else
        (cd "$src" && tar --exclude=./.git -cf - .)
    fi | tar -C "$tmp/tree" -xf -
}
copy
"$gate" "$tmp/tree" >"$tmp/out" 2>&1 || { echo "NO: the gate fails on the tree as it is:"; cat "$tmp/out"; fail=1; }
# case | sed program | file | what the gate must say
while IFS='|' read -r name program file said; do
    copy
    sed -i "$program" "$tmp/tree/$file"
    if "$gate" "$tmp/tree" >"$tmp/out" 2>&1; then
        echo "NO: $name: the gate passed"
        fail=1
    elif grep -qF -- "$said" "$tmp/out"; then
        echo "ok: $name: $said"
    else
        echo "NO: $name: the gate did not say '$said':"
        sed 's/^/  | /' "$tmp/out"
        fail=1
    fi
done <<'CASES'
a preset renamed|s/"name": "armel",/"name": "armel-v5",/|CMakePresets.json|NO: the preset armel-v5 is named nowhere in the docs
a test renamed|s/add_test(NAME package.man /add_test(NAME package.manual /|tests/CMakeLists.txt|NO: the test package.manual is named nowhere in the docs
a machine's test renamed|s/^test     board$/test     board_bare/|machines/bare-board/machine|NO: the test target.board_bare is named nowhere in the docs
a long line|$a This line is much too long for the docs, as a line of prose in a document for readers who read it in a terminal, say.|docs/install.md|NO: docs/install.md:
CASES
# A machine's folder renamed: the docs still name the old one.
copy
mv "$tmp/tree/machines/rcs-board" "$tmp/tree/machines/rcs-style-board"
"$gate" "$tmp/tree" >"$tmp/out" 2>&1
if grep -qF "NO: the machine machines/rcs-style-board is named nowhere" "$tmp/out" &&
    grep -qF "NO: the docs name a folder machines/rcs-board/ that the tree does not have" "$tmp/out"; then
    echo "ok: a machine renamed: both sides named"
else
    echo "NO: a machine renamed:"
    sed 's/^/  | /' "$tmp/out"
    fail=1
fi
# A folder and a tool that the layout page does not name.
copy
mkdir "$tmp/tree/firmware"
: >"$tmp/tree/firmware/blob.txt"
: >"$tmp/tree/tools/flash"
"$gate" "$tmp/tree" >"$tmp/out" 2>&1
if grep -qF "NO: docs/source-layout.md does not name the folder firmware/" "$tmp/out" &&
    grep -qF "NO: docs/source-layout.md does not name the tool tools/flash" "$tmp/out"; then
    echo "ok: a folder and a tool added: the layout page names neither"
else
    echo "NO: a folder and a tool added:"
    sed 's/^/  | /' "$tmp/out"
    fail=1
fi
exit "$fail"

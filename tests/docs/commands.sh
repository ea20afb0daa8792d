#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The docs followed literally: every command of a code block in the README,
# docs/, machines/README.md and the READMEs of dist/ is in tests/docs/commands,
# to run or with why not; those to run run as written, in order, in a fresh
# clone (with this tree's changes laid over it) with fresh build folders, and
# the first that fails fails the test. The reader's own files that the
# README's commands name (my-presses.scn, my-scripts/, my-session.scn) are
# made first, as a reader would.
# usage: tests/docs/commands.sh SOURCE_DIR
set -uo pipefail
src=$(cd "$1" && pwd)
here=$src/tests/docs
table=$here/commands
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
no() { echo "NO: $*"; fail=1; }

# The commands of the docs: a code block's lines (indented four spaces or
# more after a blank line), continuations joined, a trailing comment left
# out, those that start with a command word.
cd "$src" || exit 1
docs=(README.md docs/*.md machines/README.md dist/buildroot/README dist/openwrt/README dist/static/README dist/yocto/meta-button-daemon/README.md)
(awk '
    FNR == 1 { code = 0; prev = "" }
    /^    +[^ ]/ && (prev == "" || code) {
        code = 1
        line = $0; sub(/^ +/, "", line)
        if (held != "") { line = held " " line; held = "" }
        if (line ~ /\\$/) { sub(/ *\\$/, "", line); held = line; prev = $0; next }
        sub(/  +# .*$/, "", line); sub(/ +$/, "", line)
        print FILENAME "\t" line
        prev = $0; next
    }
    { if ($0 != "") code = 0; prev = $0 }' "${docs[@]}") |
    grep -P '\t(sudo |tools/|\./|cmake |ctest |build/|machines/run|dpkg-buildpackage|dpkg |make( |$)|bitbake|DESTDIR=|qemu-|[a-z0-9_-]+-gcc |tar |cd )' \
    >"$tmp/docs"
sed -n 's/^\(run\|skip\): //p' "$table" >"$tmp/table"
while IFS=$'\t' read -r file cmd; do
    grep -qxF -- "$cmd" "$tmp/table" || no "$file gives a command that tests/docs/commands does not list: $cmd"
done <"$tmp/docs"
while IFS= read -r cmd; do
    cut -f2 "$tmp/docs" | grep -qxF -- "$cmd" || no "tests/docs/commands lists a command that no doc gives: $cmd"
done <"$tmp/table"
awk '/^skip: /{ want = $0; next } want != "" { if ($0 !~ /^  [^ ]/) print want; want = "" } END { if (want != "") print want }' \
    "$table" | while IFS= read -r line; do no "tests/docs/commands: no reason under '$line'"; done
[ "$fail" -eq 0 ] || exit 1
echo "the docs give $(cut -f2 "$tmp/docs" | sort -u | wc -l) commands: $(grep -c '^run: ' "$table") run here, $(grep -c '^skip: ' "$table") not, each with why"

# What the commands to run need here: without it, a skip that names it.
need=()
for t in cmake:cmake g++:g++ make:make git:git dpkg-buildpackage:dpkg-dev dh:debhelper arm-linux-gnueabihf-g++:g++-arm-linux-gnueabihf \
    arm-linux-gnueabihf-gcc:gcc-arm-linux-gnueabihf qemu-arm:qemu-user; do
    command -v "${t%%:*}" >/dev/null || need+=("${t#*:}")
done
[ "${#need[@]}" -eq 0 ] || { echo "SKIPPED: the docs' commands need these Debian packages: ${need[*]}"; exit 77; }
missing=$(cd "$src" && dpkg-checkbuilddeps 2>&1) ||
    { echo "SKIPPED: dpkg-buildpackage -b needs the build dependencies: ${missing##*: }"; exit 77; }

# A fresh clone, without tags, with this tree's changes laid over it.
git clone -q --no-local --no-tags "$src" "$tmp/clone" || { echo "FAILED: git clone"; exit 1; }
git ls-files -z --modified --others --exclude-standard |
    (while IFS= read -r -d '' f; do [ ! -e "$f" ] || printf '%s\0' "$f"; done) |
    tar --null -T - -cf - | tar -C "$tmp/clone" -xf -
git ls-files -z --deleted | (cd "$tmp/clone" && xargs -0 -r rm -f)
clone=$tmp/clone
# The reader's own files: a scenario, scripts that say when they ran, and
# a session as the panel records one.
cat >"$clone/my-presses.scn" <<'SCN'
# one-touch held for 2 s
1s one-touch down
3s one-touch up
4s end
expect 2s..3s /etc/sysconfig/system-script/one_touch_button
expect no more
SCN
mkdir "$clone/my-scripts"
for s in shutdown_led_action shutdown reset one_touch_button; do
    printf '#!/bin/sh\necho "%s ran" >>%s/my-scripts.log\n' "$s" "$tmp" >"$clone/my-scripts/$s"
    chmod +x "$clone/my-scripts/$s"
done
cp "$clone/my-presses.scn" "$clone/my-session.scn"

n=0
while IFS= read -r cmd; do
    n=$((n + 1))
    start=$(date +%s)
    (cd "$clone" && bash -c "$cmd") >"$tmp/command.log" 2>&1
    rc=$?
    if [ "$rc" -eq 77 ] && grep -q 'namespace' "$tmp/command.log"; then
        echo "  $cmd: (not here: $(grep -m1 namespace "$tmp/command.log"))"
        continue
    fi
    if [ "$rc" -ne 0 ]; then
        tail -n 30 "$tmp/command.log" | sed 's/^/  | /'
        echo "FAILED: the docs' command, run as written in a fresh clone, exited $rc: $cmd"
        exit 1
    fi
    echo "  ok: $cmd ($(($(date +%s) - start)) s)"
done < <(sed -n 's/^run: //p' "$table")
[ -s "$tmp/my-scripts.log" ] || { echo "FAILED: the reader's scripts did not run"; exit 1; }
echo "ok: $n of the docs' commands ran as written in a fresh clone"

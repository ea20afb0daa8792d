#!/bin/sh
# SPDX-License-Identifier: MIT
# Every shell script of the tree passes shellcheck -x at severity warning:
# the tracked files named *.sh, and those whose first line starts sh, bash
# or an init script's interpreter. Each disable in them says why.
# usage: shell.sh SOURCE_DIR
set -u
cd "$1" || exit 1
command -v shellcheck >/dev/null || { echo "SKIPPED: no shellcheck (Debian package shellcheck)"; exit 77; }
command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "SKIPPED: not a git checkout: the tracked files are not known"; exit 77; }
list=$(mktemp)
trap 'rm -f "$list"' EXIT
git ls-files -z | xargs -0 sh -c '
    for f; do
        [ -f "$f" ] || continue
        case $f in
        *.sh) echo "$f" ;;
        *) head -n 1 "$f" | grep -qE "^#! *(/usr)?/bin/(env +)?(ba)?sh( |\$)" && echo "$f" ;;
        esac
    done' sh >"$list"
n=$(wc -l <"$list")
[ "$n" -gt 0 ] || { echo "NO: no shell script found"; exit 1; }
fail=0
# A disable without a reason beside it: "# shellcheck disable=SCnnnn # why";
# Buildroot's own scripts, used unchanged, aside.
bare=$(grep -v '^machines/rcs-board/buildroot/' "$list" | xargs grep -n '^[[:space:]]*# shellcheck disable=' | grep -Ev 'disable=[A-Z0-9,]+ +# ')
[ -z "$bare" ] || { echo "NO: a shellcheck disable without its reason:"; echo "$bare"; fail=1; }
out=$(xargs -P "$(nproc)" -n 8 shellcheck -x -S warning -f gcc <"$list")
[ -z "$out" ] || { echo "NO: shellcheck -x -S warning:"; echo "$out"; fail=1; }
[ "$fail" -eq 0 ] && echo "ok: $n shell scripts pass shellcheck -x -S warning, each disable with its reason"
exit "$fail"

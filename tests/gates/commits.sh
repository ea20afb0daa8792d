#!/bin/sh
# SPDX-License-Identifier: MIT
# Every commit since the rule began (the first one after BASE): a subject
# of at most 72 characters, and a body that says why. A clone without BASE
# (a shallow one) checks the commits it has.
# usage: commits.sh SOURCE_DIR
set -u
base=f8ee01ab92f5c48dfe9debd8561ecf2e8ef3b2eb
cd "$1" || exit 1
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "SKIPPED: not a git checkout: no commits to read"; exit 77; }
range=HEAD
if git cat-file -e "$base^{commit}" 2>/dev/null; then
    range=$base..HEAD
elif [ "$(git rev-parse --is-shallow-repository)" != true ]; then
    echo "NO: the rule's first commit $base is not in this clone"
    exit 1
fi
fail=0 n=0
for c in $(git rev-list --no-merges "$range"); do
    n=$((n + 1))
    subject=$(git log -1 --format=%s "$c")
    [ "${#subject}" -le 72 ] || { echo "NO: $(git log -1 --format=%h "$c"): a subject of ${#subject} characters: $subject"; fail=1; }
    [ -n "$(git log -1 --format=%b "$c" | tr -d '[:space:]')" ] || { echo "NO: $(git log -1 --format=%h "$c"): no body: $subject"; fail=1; }
done
[ "$fail" -eq 0 ] && echo "ok: $n commits since $base, each with a subject of at most 72 characters and a body"
exit "$fail"

#!/bin/sh
# SPDX-License-Identifier: MIT
# valgrind memcheck over the service through a scenario that runs all four scripts.
# usage: memcheck.sh BUTTONSIM DAEMON PRELOAD SCENARIO
set -u
command -v valgrind >/dev/null || { echo "SKIPPED: valgrind is not installed (Debian package valgrind)"; exit 77; }
dir=$(mktemp -d /tmp/memcheck.XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$1" --quiet --wrapper "valgrind --error-exitcode=99 --log-file=$dir/valgrind.%p" --daemon "$2" --preload "$3" "$4" || exit 1
fail=0
count=0
for f in "$dir"/valgrind.*; do
    count=$((count + 1))
    if ! grep -q "ERROR SUMMARY: 0 errors" "$f"; then
        cat "$f"
        fail=1
    fi
done
[ "$count" -ge 2 ] || { echo "expected reports of the started command and of the service, got $count"; exit 1; }
[ "$fail" -eq 0 ] && echo "memcheck: no errors in $count processes"
exit "$fail"

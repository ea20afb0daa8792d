#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The fork check's verdicts, with emulators that act out each host fault.
# usage: fork_check_test.sh SOURCE_DIR
set -uo pipefail
check=$1/tests/emulator/fork_check.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fake() { # NAME BODY: an emulator that answers --version and then does BODY
    printf '#!/bin/sh\n[ "$1" = --version ] && { echo "qemu-fake version 1"; exit 0; }\n%s\n' "$2" >"$work/$1"
    chmod +x "$work/$1"
}
fake clean 'echo "child: ran"; echo "parent: child exited 0"'
fake segv 'echo "qemu: uncaught target signal 11 (Segmentation fault) - core dumped" >&2; echo "parent: child killed by signal 11"'
fake hang 'exec sleep 600'
fake parent_fpe 'echo "qemu: uncaught target signal 8 (Floating point exception)" >&2; kill -FPE $$'

failed=0
# loaded direct   status  the start of a line the report must have
cases="clean clean       0  verdict: no host fault
clean segv        0  direct: the child died: signal 11 (qemu: uncaught target signal 11 (Segmentation fault) - core dumped)
clean hang        0  direct: hung (no end within
clean parent_fpe  0  direct: killed by signal 8 (qemu: uncaught target signal 8 (Floating point exception))
segv clean        1  FAILED: programs run as the test command runs them fail at fork() under $work/segv"
while read -r loaded direct status line; do
    line=${line//\$work/$work}
    # A short limit only where the run must hang: a clean one that a loaded
    # host slows past it would be taken for a hang.
    floor=10
    [ "$direct" != hang ] || floor=1
    FORK_CHECK_FLOOR=$floor "$check" /nonexistent "$work/$loaded" "$work/$direct" "$work/report" >"$work/out" 2>&1
    rc=$?
    if [ "$rc" -ne "$status" ] || ! awk -v l="$line" 'index($0, l) == 1 { f = 1 } END { exit !f }' "$work/report"; then
        echo "FAIL: loaded $loaded, direct $direct: status $rc (want $status), want the line: $line"
        sed 's/^/  | /' "$work/out"
        failed=1
    elif [ "$rc" -eq 0 ] && [ "$direct" != clean ] && ! grep -q '^verdict: host fault' "$work/report"; then
        echo "FAIL: loaded $loaded, direct $direct: no host fault named"
        failed=1
    else
        echo "ok: loaded $loaded, direct $direct: $line"
    fi
done <<<"$cases"
exit "$failed"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the fork check under the user-mode emulator both ways and names what
# it sees:
#   loaded   as the test command runs every cross-built program: the C
#            library's dynamic loader is the program, and maps the rest;
#   direct   qemu-user maps the program and its loader itself.
# Fails only when the test command's way fails; a host fault of the direct
# way is named in one line (docs/testing.md, "qemu-user and fork").
# The lines it prints go to REPORT too, which tools/test shows.
# usage: fork_check.sh PROGRAM "LOADED COMMAND" "DIRECT COMMAND" REPORT
set -uo pipefail
program=$1
read -ra loaded <<<"$2"
read -ra direct <<<"$3"
report=$4
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run() { # NAME LIMIT COMMAND...: the run's verdict in $verdict, 0 when it forked cleanly
    local name=$1 limit=$2 rc
    shift 2
    timeout -k 2 "$limit" "$@" "$program" >"$out/$name.out" 2>"$out/$name.err"
    rc=$?
    if grep -qx 'child: ran' "$out/$name.out" && grep -qx 'parent: child exited 0' "$out/$name.out" && [ "$rc" -eq 0 ]; then
        verdict=ok
        return 0
    fi
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
        verdict="hung (no end within ${limit} s)"
    elif grep -q '^parent: child killed by signal' "$out/$name.out"; then
        verdict="the child died: $(sed -n 's/^parent: child killed by //p' "$out/$name.out")"
    elif [ "$rc" -gt 128 ]; then
        verdict="killed by signal $((rc - 128))"
    else
        verdict="exit $rc"
    fi
    local said
    said=$(grep -m1 -i 'signal\|error' "$out/$name.err")
    [ -z "$said" ] || verdict+=" ($said)"
    return 1
}

check() {
    emulator=${loaded[0]}
    version=$("$emulator" --version | head -n1)
    cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
    echo "$version; host Linux $(uname -r) $(uname -m), ${cpu:-unknown processor}"
    start=$(date +%s%N)
    # A hang guard only: a clean run takes well under a second.
    run loaded 120 "${loaded[@]}"
    loaded_ok=$?
    loaded_verdict=$verdict
    took_ms=$((($(date +%s%N) - start) / 1000000))
    echo "through the loader: $loaded_verdict (${took_ms} ms)"
    if [ "$loaded_ok" -ne 0 ]; then
        sed 's/^/  /' "$out/loaded.out" "$out/loaded.err"
    fi
    # The direct run may hang: give it many times the loaded run's time.
    limit=$(((took_ms * 50 + 999) / 1000))
    floor=${FORK_CHECK_FLOOR:-10}
    [ "$limit" -ge "$floor" ] || limit=$floor
    run direct "$limit" "${direct[@]}"
    direct_ok=$?
    echo "direct: $verdict"
    if [ "$loaded_ok" -ne 0 ]; then
        echo "FAILED: programs run as the test command runs them fail at fork() under $emulator"
        exit 1
    fi
    if [ "$direct_ok" -eq 0 ]; then
        echo "verdict: no host fault"
    else
        echo "verdict: host fault: a program whose loader qemu-user maps itself fails in the child of fork(); the test command's run avoids it (docs/testing.md, \"qemu-user and fork\")"
    fi
}

# Through a pipe, not a process substitution: tee has written the report
# when this script ends, and its reader finds every line.
check | tee "$report"
exit "${PIPESTATUS[0]}"

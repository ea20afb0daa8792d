#!/bin/sh
# SPDX-License-Identifier: MIT
# machines/common/judge-console over a machine's real console, as recorded and
# with one fault put in each time: each fault must fail with its own message.
# usage: judge.sh SOURCE_DIR
set -u
judge=$1/machines/common/judge-console
console=$(dirname "$0")/sysv-console.txt
tmp=$(mktemp -d /tmp/button-judge.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail=0
# case | sed program over the console | what the judge must print
while IFS='|' read -r name program want; do
    sed "$program" "$console" >"$tmp/console"
    out=$("$judge" "$tmp/console" each-script-in-its-pass install-before-driver service-start boot-start keys-held shutdown-once kernel 2>&1)
    rc=$?
    if [ -z "$want" ]; then
        [ "$rc" -eq 0 ] || { echo "NO: $name: exit $rc: $out"; fail=1; }
    else
        [ "$rc" -eq 1 ] && printf '%s\n' "$out" | grep -q -F -x -- "FAILED: $want" ||
            { echo "NO: $name: exit $rc, not 'FAILED: $want': $out"; fail=1; }
    fi
done <<'CASES'
as recorded|s/^//|
a check not listed fails|/^check kernel: /a check extra: FAILED: something else broke (detail)|check extra: FAILED: something else broke (detail)
a failure of the machine's own|/^=== host errors/a FAILED: the checks could not start|the checks could not start
a listed check is missing|/^check shutdown-once: /d|check shutdown-once printed no line
a listed check failed|s/^check boot-start: ok: /check boot-start: FAILED: no service (/|check boot-start did not pass
CASES
[ "$fail" -eq 0 ] && echo "ok: the judge passes the machine's console and fails each fault put into it"
exit "$fail"

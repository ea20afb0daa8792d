#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# buttons_probe against the simulated driver, in virtual time: a right
# driver of each release mode passes, and each fault a driver can have is
# named with the request, what came and what buttons(4) says.
# usage: probe.sh PROBE PRELOAD
set -uo pipefail
probe=$1 preload=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

holds='1s power down
3s power up
4s reset down
6s reset up
7s one-touch down
9s one-touch up
12s end'

# name | exit status | a line the output must have | the scenario's changes to $holds
cases="while up|0|ok: every answer as buttons(4) says; release reported while up: |
once|0|ok: every answer as buttons(4) says; release reported once |1i release reported once
no release|1|MISMATCH 0x80046B03 (power), after its release: 0 first, not 3; buttons(4): 3 after the button is let go, before any other value|s/^3s power up/3s power reports 0/
failing request|1|MISMATCH 0x80046B04 (reset), with nothing pressed: the request failed with EIO; buttons(4): each of the three requests answers|1i 0s reset fails
two buttons at once|1|MISMATCH 0x80046B05 (one-touch), while it is held: read 2 while only the reset button was pressed; buttons(4): each request answers for its own button|s/^4s reset down/4s reset down\n4.5s one-touch down/
2 at rest|1|MISMATCH 0x80046B03 (power), with nothing pressed: 2; buttons(4): 2 only while the button is held|1i 0s power down
negative state|1|MISMATCH 0x80046B05 (one-touch), while it is held: state -5; buttons(4): 0, 2 or 3 (a negative state reads as a failed request)|s/^7s one-touch down/7s one-touch reports -5/
let go too soon|1|MISMATCH 0x80046B04 (reset), while it is held: 3, 500 ms after it first read 2; buttons(4): 2 for as long as the button is held|s/^6s reset up/4.5s reset up/
never pressed|1|MISMATCH 0x80046B03 (power), while it is held: no 2 within 2 s of the cue to press it; buttons(4): 2 while the button is held|/power down/d"
while IFS='|' read -r name want line change; do
    if [ -n "$change" ]; then sed "$change" <<<"$holds" >"$tmp/case.scn"; else echo "$holds" >"$tmp/case.scn"; fi
    LD_PRELOAD=$preload BUTTONSIM_SCENARIO=$tmp/case.scn "$probe" --cues --wait 2 >"$tmp/out" 2>&1
    rc=$?
    if [ "$rc" -eq "$want" ] && awk -v l="$line" 'index($0, l) == 1 { f = 1 } END { exit !f }' "$tmp/out"; then
        echo "ok: $name: exit $rc, $line"
    else
        echo "FAIL: $name: exit $rc (want $want), want a line: $line"
        sed 's/^/  | /' "$tmp/out"
        failed=1
    fi
done <<<"$cases"

# Every fault named, not the first alone: a power button that never says
# 3, a reset request that fails, a one-touch button with a negative state
# at rest; and a count of them.
sed 's/^3s power up/3s power reports 0/; 1i 0s reset fails\n0s one-touch reports -5' <<<"$holds" >"$tmp/faults.scn"
LD_PRELOAD=$preload BUTTONSIM_SCENARIO=$tmp/faults.scn "$probe" --cues --wait 2 >"$tmp/out" 2>&1
rc=$?
if [ "$rc" -eq 1 ] && grep -q '^MISMATCH 0x80046B03 (power), after its release' "$tmp/out" &&
    grep -q '^MISMATCH 0x80046B04 (reset), with nothing pressed' "$tmp/out" &&
    grep -q '^MISMATCH 0x80046B05 (one-touch), with nothing pressed: state -5' "$tmp/out" &&
    grep -qx 'buttons_probe: 3 faults' "$tmp/out"; then
    echo "ok: three faults of three buttons: each named, and counted"
else
    echo "FAIL: three faults of three buttons, exit $rc:"
    sed 's/^/  | /' "$tmp/out"
    failed=1
fi

# For init scripts: silent on a device that answers, the reason when none does.
printf '0s power fails\n0s reset fails\n0s one-touch fails\n1s end\n' >"$tmp/dead.scn"
out=$(LD_PRELOAD=$preload BUTTONSIM_SCENARIO=$tmp/case.scn "$probe" --once 2>&1)
rc=$?
[ "$rc" -eq 0 ] && [ -z "$out" ] || { echo "FAIL: --once on a right driver: exit $rc, $out"; failed=1; }
out=$(LD_PRELOAD=$preload BUTTONSIM_SCENARIO=$tmp/dead.scn "$probe" --once 2>&1)
rc=$?
[ "$rc" -eq 1 ] && [ "$(grep -c 'request 0x80046B0[345] fails with EIO$' <<<"$out")" -eq 3 ] ||
    { echo "FAIL: --once on a driver that answers nothing: exit $rc, $out"; failed=1; }
out=$("$probe" --once /nonexistent 2>&1)
rc=$?
[ "$rc" -eq 1 ] && [ "$out" = "/nonexistent: cannot open it read-write: No such file or directory" ] ||
    { echo "FAIL: --once without a device: exit $rc, $out"; failed=1; }
[ "$failed" -eq 0 ] && echo "ok: --once silent on a right driver, each request named when none answers"
exit "$failed"

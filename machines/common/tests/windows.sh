#!/bin/sh
# SPDX-License-Identifier: MIT
# machines/common/windows.awk over a board's real record, as recorded and with one
# fault put in each time: each fault must fail with its own message.
# usage: windows.sh SOURCE_DIR
set -u
awk_file=$1/machines/common/windows.awk
record=$(dirname "$0")/board-record.txt
fail=0
# case | sed program over the record | what the judge must print
while IFS='|' read -r name program want; do
    out=$(sed "$program" "$record" | awk -f "$awk_file")
    rc=$?
    if [ -z "$want" ]; then
        [ "$rc" -eq 0 ] || { echo "NO: $name: exit $rc: $out"; fail=1; }
    else
        [ "$rc" -eq 1 ] && printf '%s\n' "$out" | grep -q -F -- "FAILED: $want" ||
            { echo "NO: $name: exit $rc, not 'FAILED: $want': $out"; fail=1; }
    fi
done <<'CASES'
as recorded|s/^//|
another caller's queries first|/^t_ms=2145 req=0x80046B03 /i t_ms=2100 req=0x80046B03 button=power state=0 pid=85\nt_ms=2101 req=0x80046B04 button=reset state=0 pid=85\nt_ms=2102 req=0x80046B05 button=one-touch state=0 pid=85|
reset a pass early|s/^script=reset t_ms=10850 /script=reset t_ms=10340 /|reset ran in the 9th pressed pass, not the 10th
shutdown a pass late|s/^script=shutdown t_ms=18520 /script=shutdown t_ms=19080 /|shutdown ran in pass 34, where power was reported 0
one-touch on the short press too|/^script=one_touch_button /{p;s/t_ms=4710/t_ms=13500/;}|one_touch_button ran 2 times, not once
a reset answer of 0 mid-hold|s/^t_ms=8306 req=0x80046B04 button=reset state=2/t_ms=8306 req=0x80046B04 button=reset state=0/|reset ran in the 9th pressed pass, not the 10th
a script in the service's folder|s/^\(script=reset .*\) cwd=\/ /\1 cwd=\/tmp /|reset ran with script=reset
a script that no button runs|$a script=halt t_ms=19000 cwd=/ umask=0000 fd0=/dev/null fd1=/dev/null fd2=/dev/null|halt ran
no query|/ req=/d|the driver saw no query
CASES
[ "$fail" -eq 0 ] && echo "ok: the judge passes the board's record and fails each fault put into it"
exit "$fail"

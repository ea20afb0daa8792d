#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the service in real time with the scripts of scripts/ at their real
# paths, then checks what the scripts themselves recorded.
# usage: real_scripts.sh BUTTONSIM DAEMON PRELOAD
set -u
here=$(cd "$(dirname "$0")" && pwd)
runner=$1 daemon=$2 preload=$3
BUTTON_TEST_LOG=$(mktemp /tmp/button-scripts.XXXXXX)
export BUTTON_TEST_LOG
trap 'rm -f "$BUTTON_TEST_LOG"' EXIT

"$runner" --quiet --daemon "$daemon" --preload "$preload" --scripts "$here/scripts" "$here/real_scripts.scn"
rc=$?
if [ "$rc" -eq 77 ]; then
    echo "SKIPPED: no private mount namespace can be made here (see the line above)"
    exit 77
fi
echo "--- what the scripts recorded:"
cat "$BUTTON_TEST_LOG"
[ "$rc" -eq 0 ] || exit "$rc"

# name, earliest and latest start in ms, from the press: 1.0 to 1.5 s of
# passes after a first pressed pass up to 0.5 s after the press, plus slack
# for a loaded machine.
awk '
    BEGIN { want["one_touch_button"] = "2000 3200"; want["reset"] = "8000 9200" }
    { runs[$1]++; at[$1] = $2; if ($3 != "cwd=/" || $4 != "umask=0000") { print "wrong environment: " $0; bad = 1 } }
    END {
        for (name in want) {
            split(want[name], w, " ")
            if (runs[name] != 1) { print name " ran " runs[name] + 0 " times, not once"; bad = 1 }
            else if (at[name] < w[1] || at[name] > w[2]) { print name " ran at " at[name] " ms, outside " w[1] "..." w[2]; bad = 1 }
        }
        for (name in runs) if (!(name in want)) { print name " ran, and should not have"; bad = 1 }
        exit bad
    }' "$BUTTON_TEST_LOG" || exit 1
echo "the scripts ran once each, inside their windows"

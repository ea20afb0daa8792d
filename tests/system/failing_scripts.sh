#!/bin/sh
# SPDX-License-Identifier: MIT
# With --scripts, a script that could not run or failed is named with what
# happened, and fails the run; what it wrote to its standard error is shown,
# and kept where --script-output says; a folder with none of the scripts is
# refused. --quiet prints the events, the scripts and the verdict alone.
# usage: failing_scripts.sh BUTTONSIM DAEMON PRELOAD
set -u
here=$(cd "$(dirname "$0")" && pwd)
runner=$1 daemon=$2 preload=$3
tmp=$(mktemp -d /tmp/button-failing.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail=0
no() { echo "NO: $*"; fail=1; }

mkdir "$tmp/not-executable" "$tmp/exits-3" "$tmp/missing" "$tmp/empty"
cp "$here"/scripts/* "$tmp/not-executable/"
chmod -x "$tmp/not-executable/one_touch_button"
printf '#!/bin/sh\necho "no network for one-touch" >&2\nexit 3\n' >"$tmp/exits-3/one_touch_button"
chmod +x "$tmp/exits-3/one_touch_button"
cp "$here/scripts/reset" "$tmp/missing/"

# folder, exit status, what the output must say
while read -r dir want said; do
    "$runner" --quiet --daemon "$daemon" --preload "$preload" --scripts "$tmp/$dir" "$here/one_touch.scn" \
        >"$tmp/out" 2>&1
    rc=$?
    if [ "$rc" -eq 77 ]; then
        cat "$tmp/out"
        echo "SKIPPED: no private mount namespace can be made here (see the line above)"
        exit 77
    fi
    sed "s/^/  $dir: /" "$tmp/out" | grep -E 'FAILED|buttonsim:|=>'
    [ "$rc" -eq "$want" ] || no "$dir: exit $rc, not $want"
    grep -qE -- "$said" "$tmp/out" || no "$dir: the output does not say: $said"
    grep -qx ok "$tmp/out" && no "$dir: the run also said ok"
    grep -qE '^(scenario |started as pid|pass +time)' "$tmp/out" && no "$dir: --quiet printed the header"
    [ "$rc" -eq 2 ] || grep -qx '[0-9]* passes, 1 script run' "$tmp/out" || no "$dir: no count of one script run"
done <<'CASES'
not-executable 1 ^FAILED: /etc/sysconfig/system-script/one_touch_button at [0-9.]+s \(pass [0-9]+\): exit 126: not executable$
exits-3 1 ^FAILED: /etc/sysconfig/system-script/one_touch_button at [0-9.]+s \(pass [0-9]+\): exit 3$
missing 1 ^FAILED: /etc/sysconfig/system-script/one_touch_button at [0-9.]+s \(pass [0-9]+\): exit 127: not found$
empty 2 holds none of the scripts the service runs: shutdown_led_action, shutdown, reset, one_touch_button$
CASES

# The script's standard error: shown after the timeline, and kept in the
# file --script-output names, mode 0644 whatever the mask, as is --log.
for mask in 0 077; do
    rm -f "$tmp/kept.log" "$tmp/driver.log"
    (umask "$mask" && cd "$tmp" && "$runner" --quiet --daemon "$daemon" --preload "$preload" --scripts exits-3 \
        --script-output kept.log --log driver.log "$here/one_touch.scn") >"$tmp/out" 2>&1
    grep -A1 -x "the scripts' output (standard output and error):" "$tmp/out" | grep -qx '  no network for one-touch' ||
        no "umask $mask: the script's standard error is not shown: $(cat "$tmp/out")"
    grep -qx "buttonsim: the scripts' output is kept in $tmp/kept.log" "$tmp/out" || no "umask $mask: no line names the kept output"
    grep -qx 'no network for one-touch' "$tmp/kept.log" 2>/dev/null || no "umask $mask: the standard error is not in --script-output"
    for f in kept.log driver.log; do
        m=$(stat -c %a "$tmp/$f" 2>/dev/null)
        [ "$m" = 644 ] || no "umask $mask: $f is mode ${m:-missing}, not 644"
    done
done
# Refused before the run, each with its reason.
"$runner" --daemon "$daemon" --preload "$preload" --script-output "$tmp/x.log" "$here/one_touch.scn" >"$tmp/out" 2>&1
rc=$?
[ "$rc" -eq 2 ] && grep -qx 'buttonsim: --script-output needs --scripts: only real scripts write output' "$tmp/out" ||
    no "--script-output without --scripts: exit $rc, $(cat "$tmp/out")"
"$runner" --daemon "$daemon" --preload "$preload" --scripts "$tmp/exits-3" --script-output "$tmp/no/such/x.log" \
    "$here/one_touch.scn" >"$tmp/out" 2>&1
rc=$?
[ "$rc" -eq 2 ] && grep -qx "buttonsim: $tmp/no/such/x.log: No such file or directory" "$tmp/out" ||
    no "--script-output into a missing folder: exit $rc, $(cat "$tmp/out")"
[ "$fail" -eq 0 ] && echo "ok: each failed script named with its status, and the run failed; its standard error shown and kept; an empty folder refused"
exit "$fail"

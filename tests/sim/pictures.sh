#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# buttonsim --vcd and --svg: the waveform read back by PulseView's reader
# (sigrok-cli) and opened by GTKWave's (vcd2fst), each transition at its
# instant, for a small table of scenarios; the timing diagram valid XML,
# rendered (rsvg-convert) and looked at; a failed run's picture kept and
# named; an output that cannot be written refused before the run; a run cut
# short still ends its files cleanly.
# usage: pictures.sh BUTTONSIM DAEMON PRELOAD
set -uo pipefail
runner=$1 daemon=$2 preload=$3
here=$(cd "$(dirname "$0")" && pwd)
# Debian's python3, not whichever comes first on PATH.
for tool in sigrok-cli:sigrok-cli vcd2fst:gtkwave rsvg-convert:librsvg2-bin xmllint:libxml2-utils /usr/bin/python3:python3; do
    command -v "${tool%%:*}" >/dev/null || { echo "SKIPPED: ${tool%%:*} is not installed (Debian package ${tool#*:})"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
no() { echo "NO: $*"; failed=1; }
sim() { "$runner" --quiet --daemon "$daemon" --preload "$preload" "$@"; }

# The transitions the reader gives, as "TIME NAME VALUE" lines.
transitions() {
    sigrok-cli -I vcd -i "$1" -O vcd 2>"$tmp/sigrok.err" | awk '
        /^\$var / { name[$4] = $5 }
        /^#/ { t = substr($1, 2); for (i = 2; i <= NF; i++) print t, name[substr($i, 2)], substr($i, 1, 1) }'
}

# name | scenario | transitions ("TIME NAME VALUE") that must be there
while IFS='|' read -r name scenario want; do
    printf '%b\n' "$scenario" >"$tmp/$name.scn"
    sim --vcd "$tmp/$name.vcd" --svg "$tmp/$name.svg" "$tmp/$name.scn" >"$tmp/$name.out" 2>&1 ||
        { no "$name: the run failed: $(cat "$tmp/$name.out")"; continue; }
    transitions "$tmp/$name.vcd" >"$tmp/$name.seen"
    [ -s "$tmp/sigrok.err" ] && no "$name: sigrok-cli said: $(cat "$tmp/sigrok.err")"
    IFS=';' read -ra wants <<<"$want"
    for w in "${wants[@]}"; do
        grep -qx "$w" "$tmp/$name.seen" || no "$name: the reader shows no '$w'"
    done
    vcd2fst "$tmp/$name.vcd" "$tmp/$name.fst" >"$tmp/gtkwave.out" 2>&1 || no "$name: vcd2fst failed"
    grep -iE 'warn|error' "$tmp/gtkwave.out" && no "$name: GTKWave's reader warned"
    xmllint --noout "$tmp/$name.svg" 2>"$tmp/xml.err" || no "$name: the SVG is not XML: $(cat "$tmp/xml.err")"
    rsvg-convert "$tmp/$name.svg" -o "$tmp/$name.png" 2>"$tmp/rsvg.err" && [ ! -s "$tmp/rsvg.err" ] ||
        no "$name: rsvg-convert: $(cat "$tmp/rsvg.err")"
    [ "$failed" -eq 0 ] && echo "ok: $name: ${#wants[@]} transitions read back at their instants, rendered"
done <<'CASES'
one-touch window|1s one-touch down\n3s one-touch up\n4s end\nexpect 2.5s /etc/sysconfig/system-script/one_touch_button|1000000 one_touch 1;3000000 one_touch 0;2500000 script_one_touch_button 1;2600000 script_one_touch_button 0;1000000 one_touch_read_2 1;3000000 one_touch_read_3 1
power window|1s power down\n4s power up\n5s end\nexpect 3.5s /etc/sysconfig/system-script/shutdown_led_action|1000000 power 1;4000000 power 0;3500000 script_shutdown_led_action 1;4000000 script_shutdown 1
reset window|1s reset down\n6.5s reset up\n7s end\nexpect 5.5s /etc/sysconfig/system-script/reset|1000000 reset 1;6500000 reset 0;5500000 script_reset 1;500000 tick 1;1000000 tick 0
a clock step|0.7s clock +1h\n2s end|700000 clock_step 1;701000 clock_step 0
a script longer than a pass|script /etc/sysconfig/system-script/one_touch_button takes 2.25s\n1s one-touch down\n3s one-touch up\n6s end|2500000 script_one_touch_button 1;4750000 script_one_touch_button 0
CASES

# The diagram looked at, as rendered: each button's lane with its press, the
# hold's window, the one-touch script that ran early, its expectation (a red
# frame at 3.0 s, beside the run and not over it) and the unexpected reset
# (a red mark under it), each in its colour at its instant; a legend that
# names every mark; and the early run one fault, on one line.
printf '1s one-touch down\n3s one-touch up\n4s reset down\n9s reset up\n10s power down\n13s power up\n14s end\nexpect 3.0s /etc/sysconfig/system-script/one_touch_button\nexpect 12s..13s /etc/sysconfig/system-script/shutdown_led_action\nexpect 13s..14s /etc/sysconfig/system-script/shutdown\nexpect no more\n' >"$tmp/look.scn"
sim --svg "$tmp/look.svg" "$tmp/look.scn" >"$tmp/look.out" 2>&1 && no "a run with a wrong expectation passed"
rsvg-convert "$tmp/look.svg" -o "$tmp/look.png" || no "rsvg-convert failed on the failed run's picture"
/usr/bin/python3 "$here/picture_pixels.py" "$tmp/look.svg" "$tmp/look.png" \
    one_touch:1.5:#1f77b4 reset:6:#1f77b4 power:11:#1f77b4 \
    one_touch:2.2:#fdd9a8 reset:8.2:#fdd9a8 power:12.2:#fdd9a8 \
    scripts:2.5:#2ca02c scripts:3.0:#d62728 scripts:8.5:#d62728 scripts:12.5:#2ca02c || failed=1
for mark in held "its window, as far as the hold reached" "read 2" "read 3" "query failed" "read another value" \
    "pass; tall: a tick" "script ran" "expected here" "expected here, did not run here" "ran, not expected" "clock step"; do
    grep -q ">$mark</text>" "$tmp/look.svg" || no "the legend does not name: $mark"
done
faults=$(grep -c '^FAILED: ' "$tmp/look.out")
[ "$faults" -eq 3 ] && [ "$(grep '^FAILED: ' "$tmp/look.out" | grep -c '2\.500s')" -eq 1 ] ||
    no "not one line per fault (the early one-touch, the reset, the second shutdown): $(grep '^FAILED' "$tmp/look.out")"

# A failed run keeps its picture and names it; a run that passes leaves none.
sim --svg-if-failed "$tmp/kept.svg" "$tmp/look.scn" >"$tmp/kept.out" 2>&1
grep -qx "the run's picture: $tmp/kept.svg" "$tmp/kept.out" && xmllint --noout "$tmp/kept.svg" ||
    no "a failed run did not keep and name its picture: $(tail -n 3 "$tmp/kept.out")"
sim --svg-if-failed "$tmp/none.svg" "$tmp/one-touch window.scn" >/dev/null 2>&1 || no "the one-touch run failed"
[ ! -e "$tmp/none.svg" ] || no "a run that passed left a picture"

# An output that cannot be written: the run does not start.
for opt in --vcd --svg --svg-if-failed; do
    out=$(sim "$opt" "$tmp/no/such/folder/x" "$tmp/look.scn" 2>&1)
    rc=$?
    [ "$rc" -eq 2 ] && [ "$out" = "buttonsim: $tmp/no/such/folder/x: No such file or directory" ] ||
        no "$opt into a missing folder: exit $rc, $out"
done

# Cut short (the time is up in the middle of a long script): both files
# still end cleanly, with what the run reached.
mkdir "$tmp/scripts"
printf '#!/bin/sh\nsleep 30\n' >"$tmp/scripts/one_touch_button"
chmod +x "$tmp/scripts/one_touch_button"
printf '1s one-touch down\n3s one-touch up\n20s end\n' >"$tmp/long.scn"
sim --scripts "$tmp/scripts" --timeout 4 --vcd "$tmp/cut.vcd" --svg "$tmp/cut.svg" "$tmp/long.scn" >"$tmp/cut.out" 2>&1
rc=$?
if [ "$rc" -eq 77 ]; then
    echo "(no private mount namespace here for a --scripts run: $(grep -m1 buttonsim: "$tmp/cut.out"))"
else
    grep -q '^FAILED: no end of the scenario after 4 s' "$tmp/cut.out" || no "the cut run did not say it was cut: $(cat "$tmp/cut.out")"
    transitions "$tmp/cut.vcd" >"$tmp/cut.seen"
    rose=$(sed -n 's/^\([0-9]*\) script_one_touch_button 1$/\1/p' "$tmp/cut.seen")
    [ -n "$rose" ] && [ ! -s "$tmp/sigrok.err" ] ||
        no "the cut run's waveform does not read back with its script: $(cat "$tmp/sigrok.err")"
    last=$(grep -E '^#[0-9]+$' "$tmp/cut.vcd" | tail -n 1 | tr -d '#')
    [ -n "$rose" ] && [ "${last:-0}" -gt "$rose" ] || no "the cut run's waveform ends at ${last:-nothing}, not after the script began at $rose"
    xmllint --noout "$tmp/cut.svg" || no "the cut run's diagram is not XML"
fi
[ "$failed" -eq 0 ] && echo "ok: waveforms and diagrams read back, rendered and looked at; a failed run's kept; bad paths refused; a cut run's complete"
exit "$failed"

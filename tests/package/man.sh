#!/bin/sh
# SPDX-License-Identifier: MIT
# The manuals under mandoc -T lint and man -l: their sections, and what
# each must name.
# usage: man.sh SOURCE_DIR
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
command -v mandoc >/dev/null || skip "mandoc is not installed (Debian package mandoc)"
page=$1/dist/button_daemon.8
mandoc -T lint -W warning "$page" || no "mandoc -T lint found problems"
if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$page" >"$tmp/page" 2>"$tmp/err" || no "man -l failed: $(cat "$tmp/err")"
else
    mandoc -T utf8 "$page" >"$tmp/page"
fi
for s in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" DIAGNOSTICS CAVEATS; do
    grep -q "^$s" "$tmp/page" || no "the page has no $s section"
done
for f in /dev/buttons shutdown_led_action shutdown reset one_touch_button "get data failed" "open /dev/buttons failed"; do
    grep -q -- "$f" "$tmp/page" || no "the page does not mention $f"
done
# The device's page.
page=$1/dist/buttons.4
mandoc -T lint -W warning "$page" || no "mandoc -T lint found problems in buttons.4"
mandoc -T ascii "$page" | sed "s/.\x08//g" >"$tmp/page4"
for s in NAME SYNOPSIS DESCRIPTION PARAMETERS FILES DIAGNOSTICS "SEE ALSO" CAVEATS; do
    grep -q "^$s" "$tmp/page4" || no "buttons(4) has no $s section"
done
for f in 0x80046B03 0x80046B04 0x80046B05 power_key reset_key one_touch_key ENOTTY EFAULT EINVAL /dev/buttons "button_daemon(8)"; do
    grep -q -- "$f" "$tmp/page4" || no "buttons(4) does not mention $f"
done
# The probe's page, and the checklist it points to.
page=$1/dist/buttons_probe.8
mandoc -T lint -W warning "$page" || no "mandoc -T lint found problems in buttons_probe.8"
mandoc -T ascii "$page" | sed "s/.\x08//g" >"$tmp/page8"
for s in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -q "^$s" "$tmp/page8" || no "buttons_probe(8) has no $s section"
done
for f in --cues --once --wait compat_ioctl "buttons(4)"; do
    grep -q -- "$f" "$tmp/page8" || no "buttons_probe(8) does not mention $f"
done
# The foreground wrapper's page: what a supervisor's author looks for.
page=$1/dist/button_daemon_foreground.8
mandoc -T lint -W warning "$page" || no "mandoc -T lint found problems in button_daemon_foreground.8"
mandoc -T ascii "$page" | sed "s/.\x08//g" >"$tmp/page-fg"
for s in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES DIAGNOSTICS "SEE ALSO"; do
    grep -q "^$s" "$tmp/page-fg" || no "button_daemon_foreground(8) has no $s section"
done
for f in PR_SET_CHILD_SUBREAPER SIGTERM SIGKILL 137 respawn procd "button_daemon(8)"; do
    grep -q -- "$f" "$tmp/page-fg" || no "button_daemon_foreground(8) does not mention $f"
done
for f in "A driver of your own" compat_ptr_ioctl _IOC_SIZE "buttons_probe(8)"; do
    grep -q -- "$f" "$tmp/page4" || no "buttons(4) does not mention $f"
done
pass_or_fail man

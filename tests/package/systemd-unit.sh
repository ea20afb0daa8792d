#!/bin/sh
# SPDX-License-Identifier: MIT
# The systemd unit under systemd-analyze verify, against the installed
# tree's binary.
# usage: systemd-unit.sh BUILD_DIR
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed (Debian package systemd)"
DESTDIR=$tmp/root cmake --install "$1" --prefix /usr >/dev/null
# Verified against the installed tree's binary: ExecStart must exist.
sed "s|^ExecStart=/usr|ExecStart=$tmp/root/usr|" "$tmp/root/usr/lib/systemd/system/button_daemon.service" \
    >"$tmp/button_daemon.service"
systemd-analyze verify --man=no "$tmp/button_daemon.service" || no "systemd-analyze verify failed"
for line in Type=forking BindsTo=dev-buttons.device After=dev-buttons.device WantedBy=dev-buttons.device; do
    grep -qx "$line" "$tmp/button_daemon.service" || no "the unit has no $line"
done
pass_or_fail unit

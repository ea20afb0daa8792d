#!/bin/sh
# SPDX-License-Identifier: MIT
# The install tree: installed with docs/install.md's install command, word for
# word but for its two paths, for both prefixes, and configured for an rcS
# without Debian with the unit and rule folders set.
# usage: install-tree.sh BUILD_DIR SOURCE_DIR
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
src=$2
line=$(sed -n 's#^    \(DESTDIR=/path/to/board-rootfs cmake --install build/[a-z0-9]* .*\)$#\1#p' "$src/docs/install.md" | head -n 1)
[ -n "$line" ] || { no "docs/install.md has no install command"; exit 1; }
line=$(echo "$line" | sed "s#/path/to/board-rootfs#$tmp/root#; s#cmake --install build/[a-z0-9]*#cmake --install $1#")
echo "  docs/install.md's: $line"
sh -c "$line" >/dev/null || no "docs/install.md's install command failed"
check_layout "$tmp/root"
DESTDIR=$tmp/local cmake --install "$1" --prefix /usr/local >/dev/null
grep -qx "ExecStart=/usr/local/sbin/button_daemon" "$tmp/local/usr/local/lib/systemd/system/button_daemon.service" ||
    no "with --prefix /usr/local the unit does not start /usr/local/sbin/button_daemon"
[ -x "$tmp/local/usr/local/etc/init.d/button_daemon" ] || no "with --prefix /usr/local no usr/local/etc/init.d/button_daemon"
# Configured for an rcS without Debian, with the unit and rule where an
# image without usrmerge has them: the service alone, built apart.
cmake -S "$src" -B "$tmp/rcs" -DBUTTON_TESTS=OFF -DBUTTON_INIT_RCS=ON -DBUTTON_SYSTEMD_UNITDIR=/lib/systemd/system \
    -DBUTTON_UDEV_RULESDIR=/lib/udev/rules.d >"$tmp/rcs.log" 2>&1 && cmake --build "$tmp/rcs" -j "$(nproc)" >>"$tmp/rcs.log" 2>&1 &&
    DESTDIR=$tmp/rcs-root cmake --install "$tmp/rcs" --prefix /usr >>"$tmp/rcs.log" 2>&1 ||
    { cat "$tmp/rcs.log"; no "the build with BUTTON_INIT_RCS=ON failed"; }
got=$(cd "$tmp/rcs-root" && find etc lib -type f 2>/dev/null | sort | tr '\n' ' ')
[ "$got" = "etc/init.d/S50button_daemon lib/systemd/system/button_daemon.service lib/udev/rules.d/60-button_daemon.rules " ] ||
    no "with BUTTON_INIT_RCS and the two folders set: $got"
grep -qx 'WAIT=${BUTTON_WAIT:-30}' "$tmp/rcs-root/etc/init.d/S50button_daemon" 2>/dev/null || no "S50button_daemon does not wait 30 s"
grep -qx 'WAIT=${BUTTON_WAIT:-0}' "$tmp/root/etc/init.d/button_daemon" || no "the default init script waits for the device"
pass_or_fail install-tree

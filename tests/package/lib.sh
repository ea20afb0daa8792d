#!/bin/sh
# SPDX-License-Identifier: MIT
# What the package checks share, sourced by each (tests/package/NAME.sh):
# a scratch folder removed at the end, no and skip, the build's .deb files,
# and the layout an install tree must have. Each check ends with pass_or_fail.
# shellcheck shell=sh
set -u
tmp=$(mktemp -d /tmp/button-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail=0
no() { echo "NO: $*"; fail=1; }
skip() { echo "SKIPPED: $*"; exit 77; }
# packages BUILD_DIR OUT_DIR [OPTIONS]: the packages that dpkg-buildpackage
# makes for the build's architecture (tools/debs, with its OPTIONS), copied
# into OUT_DIR: the .deb files, the source package with its upstream
# tarball where it made one, and the build's log.
packages() {
    pb=$1 po=$2
    shift 2
    command -v dpkg-buildpackage >/dev/null && command -v dh >/dev/null ||
        skip "dpkg-buildpackage and debhelper are not installed (Debian packages dpkg-dev, debhelper, dh-dkms)"
    pd=$("$(dirname "$0")/../../tools/debs" "$pb" "$@" 2>"$tmp/debs.log") ||
        { cat "$tmp/debs.log"; no "dpkg-buildpackage failed"; exit 1; }
    mkdir -p "$po"
    for f in "$pd"/*.deb "$pd"/*.dsc "$pd"/*.tar.* "$pd/build.log"; do [ ! -f "$f" ] || cp "$f" "$po/"; done
}
# Alive, and not merely a zombie left for whoever adopted it to reap.
alive() { [ -n "$1" ] && [ -r "/proc/$1/stat" ] && ! sed 's/.*) //' "/proc/$1/stat" | grep -q '^Z'; }

# The layout under a root: the daemon and the probe, their man pages, the
# unit with its udev rule and the init script, each naming
# /usr/sbin/button_daemon, and nothing of the board's scripts; with deb,
# Debian's changelog and lintian overrides, which only the .deb has.
check_layout() {
    root=$1 kind=${2:-install}
    [ -x "$root/usr/sbin/button_daemon" ] || no "usr/sbin/button_daemon is not there, or not executable"
    [ -x "$root/usr/sbin/buttons_probe" ] || no "usr/sbin/buttons_probe is not there, or not executable"
    [ -x "$root/usr/sbin/button_daemon_foreground" ] || no "usr/sbin/button_daemon_foreground is not there, or not executable"
    gzip -t "$root/usr/share/man/man8/button_daemon.8.gz" 2>/dev/null || no "usr/share/man/man8/button_daemon.8.gz is not there"
    gzip -t "$root/usr/share/man/man8/buttons_probe.8.gz" 2>/dev/null || no "usr/share/man/man8/buttons_probe.8.gz is not there"
    gzip -t "$root/usr/share/man/man8/button_daemon_foreground.8.gz" 2>/dev/null ||
        no "usr/share/man/man8/button_daemon_foreground.8.gz is not there"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$root/usr/share/doc/button-daemon/copyright" 2>/dev/null ||
        no "usr/share/doc/button-daemon/copyright is not there, in Debian's format"
    debian_only='./usr/share/doc/button-daemon/changelog.Debian.gz|./usr/share/lintian/overrides/button-daemon|./usr/share/doc/button-daemon/examples/system-script/(shutdown_led_action|shutdown|reset|one_touch_button)'
    if [ "$kind" = deb ]; then
        zcat "$root/usr/share/doc/button-daemon/changelog.Debian.gz" 2>/dev/null | head -1 | grep -q '^button-daemon (' ||
            no "usr/share/doc/button-daemon/changelog.Debian.gz is not there"
        for f in shutdown_led_action shutdown reset one_touch_button; do
            [ -x "$root/usr/share/doc/button-daemon/examples/system-script/$f" ] ||
                no "usr/share/doc/button-daemon/examples/system-script/$f is not there, or not executable"
        done
        [ -f "$root/usr/share/lintian/overrides/button-daemon" ] || no "usr/share/lintian/overrides/button-daemon is not there"
    else
        left=$(cd "$root" && find . -type f | grep -xE "$debian_only")
        [ -z "$left" ] || no "Debian's own files outside the .deb: $left"
    fi
    grep -qx "ExecStart=/usr/sbin/button_daemon" "$root/usr/lib/systemd/system/button_daemon.service" 2>/dev/null ||
        no "usr/lib/systemd/system/button_daemon.service does not start /usr/sbin/button_daemon"
    grep -q '^ACTION!="remove", ENV{DEVNAME}=="/dev/buttons", TAG+="systemd"$' \
        "$root/usr/lib/udev/rules.d/60-button_daemon.rules" 2>/dev/null ||
        no "usr/lib/udev/rules.d/60-button_daemon.rules does not tag /dev/buttons, and it alone, for systemd"
    [ -x "$root/etc/init.d/button_daemon" ] || no "etc/init.d/button_daemon is not there, or not executable"
    grep -q 'DAEMON=${BUTTON_DAEMON:-/usr/sbin/button_daemon}' "$root/etc/init.d/button_daemon" 2>/dev/null ||
        no "etc/init.d/button_daemon does not run /usr/sbin/button_daemon"
    [ ! -e "$root/etc/sysconfig" ] || no "something was installed under etc/sysconfig: the scripts are the board's"
    extra=$(cd "$root" && find . -type f | sort | grep -vxE "./usr/sbin/(button_daemon|buttons_probe|button_daemon_foreground)|./usr/share/man/man8/(button_daemon|buttons_probe|button_daemon_foreground).8.gz|./usr/share/doc/button-daemon/copyright|$debian_only|./usr/lib/systemd/system/button_daemon.service|./usr/lib/udev/rules.d/60-button_daemon.rules|./etc/init.d/button_daemon")
    [ -z "$extra" ] || no "unexpected files: $extra"
    [ "$fail" -eq 0 ] && (cd "$root" && find . -type f | sort | sed 's/^/  /')
}

# The check's verdict: "ok: NAME", and its exit status.
pass_or_fail() {
    [ "$fail" -eq 0 ] && echo "ok: $1"
    exit "$fail"
}

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installed by dpkg on a machine of the first release
# (cmake/debian-releases) that boots with SysV init
# (sysvinit-core, no systemd), at runlevel 2, with no policy-rc.d: the
# postinst's start goes through invoke-rc.d as on such a board. Without
# /dev/buttons the install ends ii and says how to start the service;
# with it the service starts, an upgrade restarts it, and an upgrade
# without the device fails nothing. The device is a node of this test's
# own /dev (a null device: the service's queries fail, and it runs on);
# the init script's probe, which refuses it, stands aside (diverted) but
# for one install, which must end ii with the probe's reasons. First 1.0.0,
# the last release cpack made (tests/package/release-debs), is installed and
# upgraded from.
# usage: sysv.sh BUILD_DIR SOURCE_DIR
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=SCRIPTDIR/../lib/arch.sh
. "$(dirname "$0")/../lib/arch.sh"
build=$1 src=$2
first=$(debian_role first)
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian package dpkg)"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (Debian package mmdebstrap)"
[ "$(id -u)" -eq 0 ] || skip "the SysV root of Debian $first is made and used as root"
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
packages "$build" "$tmp/out"
packages "$build" "$tmp/out-upgrade" --version "$version+1"
mkdir "$tmp/debs"
old_debs=$("$src/tests/package/release-debs" 1.0.0) || { no "could not make the 1.0.0 packages"; exit 1; }
cp "$old_debs"/button-daemon_*.deb "$tmp/debs/release.deb"
cp "$tmp"/out/button-daemon_*.deb "$tmp/debs/new.deb"
cp "$tmp"/out-upgrade/button-daemon_*.deb "$tmp/debs/upgrade.deb"
root=$("$src/tests/lib/tools-root" sysv "$first" sysvinit-core) ||
    { no "could not make the SysV root of Debian $first"; exit 1; }
"$src/tests/lib/in-root" --scratch --bind "$tmp/debs" /opt/debs "$root" sh -c '
    # A /dev of its own, so that the device made here is nowhere else.
    mount -t tmpfs -o mode=0755 dev /dev
    for n in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
        mknod -m 666 "/dev/${n%%:*}" c "$(echo "$n" | cut -d: -f2)" "${n##*:}"
    done
    ln -s /proc/self/fd /dev/fd
    printf 2 >/run/runlevel
    echo "init: $(readlink -f /sbin/init), runlevel: $(runlevel), policy-rc.d: $(ls /usr/sbin/policy-rc.d 2>/dev/null || echo none), systemd: $(ls -d /run/systemd/system 2>/dev/null || echo none)"
    status() { echo "status: $(dpkg-query -W -f="\${db:Status-Abbrev}" button-daemon 2>/dev/null || echo gone)"; }
    pid() { for e in /proc/[0-9]*/exe; do [ "$(readlink "$e")" = /usr/sbin/button_daemon ] && { p=${e#/proc/}; echo "${p%/exe}"; }; done; }
    step() { echo "=== $1"; shift; "$@" >/tmp/step.log 2>&1; echo "exit $?"; sed "s/^/| /" /tmp/step.log; status; echo "pid: $(pid)"; }
    step "install the release without the device" dpkg -i /opt/debs/release.deb
    step "upgrade from the release without the device" dpkg -i /opt/debs/new.deb
    step "purge the upgraded release" dpkg --purge button-daemon
    step "install without the device" dpkg -i /opt/debs/new.deb
    ls /etc/rc2.d | grep -q "^S[0-9]*button_daemon$" && echo "rc2.d: linked"
    mknod -m 600 /dev/buttons c 1 3
    step "install with a device that answers nothing" dpkg -i /opt/debs/new.deb
    # From here on a probe that answers yes stands in, through upgrades.
    dpkg-divert --quiet --local --rename --add /usr/sbin/buttons_probe
    cp /bin/true /usr/sbin/buttons_probe
    step "service start with the device" service button_daemon start
    step "install again with the device, running" dpkg -i /opt/debs/new.deb
    step "upgrade, running" dpkg -i /opt/debs/upgrade.deb
    # A hand-edited conffile stays as it is.
    echo "# edited on this board" >>/etc/init.d/button_daemon
    step "upgrade over an edited init script" dpkg -i /opt/debs/upgrade.deb
    grep -q "^# edited on this board" /etc/init.d/button_daemon && echo "conffile: the edit is kept"
    service button_daemon stop >/dev/null
    rm /dev/buttons
    step "upgrade again without the device" dpkg -i /opt/debs/upgrade.deb
    mknod -m 600 /dev/buttons c 1 3
    step "purge" dpkg --purge button-daemon
    for p in $(pid); do kill -9 "$p"; done' >"$tmp/sysv.txt" 2>&1
sed 's/^/  /' "$tmp/sysv.txt"
# Each step: its exit status, the package's state, the pids that run.
awk '/^=== / { name = substr($0, 5) } /^exit / { ex[name] = $2 } /^status: / { st[name] = $2 }
     /^pid: / { pid[name] = $2 } END {
        want["install the release without the device"] = "0 ii -"
        want["upgrade from the release without the device"] = "0 ii -"
        want["purge the upgraded release"] = "0 gone -"
        want["install without the device"] = "0 ii -"
        want["install with a device that answers nothing"] = "0 ii -"
        want["service start with the device"] = "0 ii +"
        want["install again with the device, running"] = "0 ii +"
        want["upgrade, running"] = "0 ii +"
        want["upgrade over an edited init script"] = "0 ii +"
        want["upgrade again without the device"] = "0 ii -"
        want["purge"] = "0 gone -"
        for (n in want) {
            split(want[n], w, " ")
            if (ex[n] != w[1] || st[n] != w[2] || (w[3] == "+") != (pid[n] != "")) {
                printf "NO: %s: exit %s, status %s, pid %s; wanted exit %s, %s, %s\n", n, ex[n], st[n],
                    pid[n] == "" ? "none" : pid[n], w[1], w[2], w[3] == "+" ? "running" : "not running"
                bad = 1
            }
        }
        if (pid["install again with the device, running"] == pid["service start with the device"] ||
            pid["upgrade, running"] == pid["install again with the device, running"]) {
            print "NO: the service was not restarted by a configure with it running"; bad = 1
        }
        exit bad }' "$tmp/sysv.txt" || fail=1
sed -n '/^=== install without the device/,/^status:/p' "$tmp/sysv.txt" >"$tmp/none.txt"
grep -q 'button_daemon not started: /dev/buttons is not a character device' "$tmp/none.txt" &&
    [ "$(grep -c 'installed all the same.*service button_daemon start' "$tmp/none.txt")" -eq 1 ] ||
    no "the install without the device did not say why it did not start, and once how to start it"
sed -n '/^=== install with a device that answers nothing/,/^status:/p' "$tmp/sysv.txt" >"$tmp/dead.txt"
grep -q 'button_daemon not started: /dev/buttons answers none of its requests:' "$tmp/dead.txt" &&
    grep -q 'request 0x80046B03 fails with ENOTTY' "$tmp/dead.txt" && grep -q 'installed all the same' "$tmp/dead.txt" ||
    no "the install with a device that answers nothing did not say why it did not start"
grep -q '^rc2.d: linked' "$tmp/sysv.txt" || no "the init script is not linked into rc2.d"
grep -q '^conffile: the edit is kept' "$tmp/sysv.txt" || no "an upgrade did not keep the edited /etc/init.d/button_daemon"
# Where the device answers, nothing fails.
for n in "service start with the device" "install again with the device, running" "upgrade, running"; do
    sed -n "/^=== $n\$/,/^pid:/p" "$tmp/sysv.txt" | grep -q 'invoke-rc.d.*failed' && no "invoke-rc.d reported a failure in: $n"
done
pass_or_fail sysv

#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks of what is installed and packaged.
# usage: check.sh install-tree BUILD_DIR SOURCE_DIR
#        check.sh man SOURCE_DIR
#        check.sh unit BUILD_DIR
#        check.sh init-script BUILD_DIR PRELOAD SOURCE_DIR
#        check.sh deb BUILD_DIR ARCH
#        check.sh dkms BUILD_DIR SOURCE_DIR
#        check.sh lintian BUILD_DIR
#        check.sh piuparts BUILD_DIR SOURCE_DIR
#        check.sh sysv BUILD_DIR SOURCE_DIR
#        check.sh reproducible BUILD_DIR SOURCE_DIR
#        check.sh static-tarball STATIC_BUILD_DIR SOURCE_DIR
#        check.sh source-tarball SOURCE_DIR
#        check.sh buildroot-style SOURCE_DIR TRIPLET SYSROOT PROCESSOR BUILT_DAEMON
set -u
what=$1
shift
tmp=$(mktemp -d /tmp/button-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail=0
no() { echo "NO: $*"; fail=1; }
skip() { echo "SKIPPED: $*"; exit 77; }
# packages BUILD_DIR OUT_DIR: the build's .deb files, made by cpack into OUT_DIR.
packages() {
    (cd "$1" && cpack -G DEB -B "$2" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; no "cpack failed"; exit 1; }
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
    gzip -t "$root/usr/share/man/man8/button_daemon.8.gz" 2>/dev/null || no "usr/share/man/man8/button_daemon.8.gz is not there"
    gzip -t "$root/usr/share/man/man8/buttons_probe.8.gz" 2>/dev/null || no "usr/share/man/man8/buttons_probe.8.gz is not there"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$root/usr/share/doc/button-daemon/copyright" 2>/dev/null ||
        no "usr/share/doc/button-daemon/copyright is not there, in Debian's format"
    debian_only='./usr/share/doc/button-daemon/changelog.gz|./usr/share/lintian/overrides/button-daemon'
    if [ "$kind" = deb ]; then
        zcat "$root/usr/share/doc/button-daemon/changelog.gz" 2>/dev/null | head -1 | grep -q '^button-daemon (' ||
            no "usr/share/doc/button-daemon/changelog.gz is not there"
        [ -f "$root/usr/share/lintian/overrides/button-daemon" ] || no "usr/share/lintian/overrides/button-daemon is not there"
    else
        left=$(cd "$root" && find . -type f | grep -xE "$debian_only")
        [ -z "$left" ] || no "Debian's own files outside the .deb: $left"
    fi
    grep -qx "ExecStart=/usr/sbin/button_daemon" "$root/usr/lib/systemd/system/button_daemon.service" 2>/dev/null ||
        no "usr/lib/systemd/system/button_daemon.service does not start /usr/sbin/button_daemon"
    grep -q 'KERNEL=="buttons".*TAG+="systemd".*SYSTEMD_WANTS.*button_daemon.service' \
        "$root/usr/lib/udev/rules.d/60-button_daemon.rules" 2>/dev/null ||
        no "usr/lib/udev/rules.d/60-button_daemon.rules does not tag /dev/buttons for the service"
    [ -x "$root/etc/init.d/button_daemon" ] || no "etc/init.d/button_daemon is not there, or not executable"
    grep -q 'DAEMON=${BUTTON_DAEMON:-/usr/sbin/button_daemon}' "$root/etc/init.d/button_daemon" 2>/dev/null ||
        no "etc/init.d/button_daemon does not run /usr/sbin/button_daemon"
    [ ! -e "$root/etc/sysconfig" ] || no "something was installed under etc/sysconfig: the scripts are the board's"
    extra=$(cd "$root" && find . -type f | sort | grep -vxE "./usr/sbin/(button_daemon|buttons_probe)|./usr/share/man/man8/(button_daemon|buttons_probe).8.gz|./usr/share/doc/button-daemon/copyright|$debian_only|./usr/lib/systemd/system/button_daemon.service|./usr/lib/udev/rules.d/60-button_daemon.rules|./etc/init.d/button_daemon")
    [ -z "$extra" ] || no "unexpected files: $extra"
    [ "$fail" -eq 0 ] && (cd "$root" && find . -type f | sort | sed 's/^/  /')
}

case $what in
install-tree)
    # The README's install command, word for word but for its two paths.
    src=$2
    line=$(sed -n 's#^    \(DESTDIR=/path/to/board-rootfs cmake --install build/[a-z0-9]* .*\)$#\1#p' "$src/README.md" | head -n 1)
    [ -n "$line" ] || { no "the README has no install command"; exit 1; }
    line=$(echo "$line" | sed "s#/path/to/board-rootfs#$tmp/root#; s#cmake --install build/[a-z0-9]*#cmake --install $1#")
    echo "  the README's: $line"
    sh -c "$line" >/dev/null || no "the README's install command failed"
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
    ;;
man)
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
    for f in "A driver of your own" compat_ptr_ioctl _IOC_SIZE "buttons_probe(8)"; do
        grep -q -- "$f" "$tmp/page4" || no "buttons(4) does not mention $f"
    done
    ;;
unit)
    command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed (Debian package systemd)"
    DESTDIR=$tmp/root cmake --install "$1" --prefix /usr >/dev/null
    # Verified against the installed tree's binary: ExecStart must exist.
    sed "s|^ExecStart=/usr|ExecStart=$tmp/root/usr|" "$tmp/root/usr/lib/systemd/system/button_daemon.service" \
        >"$tmp/button_daemon.service"
    systemd-analyze verify --man=no "$tmp/button_daemon.service" || no "systemd-analyze verify failed"
    for line in Type=forking BindsTo=dev-buttons.device After=dev-buttons.device WantedBy=dev-buttons.device; do
        grep -qx "$line" "$tmp/button_daemon.service" || no "the unit has no $line"
    done
    ;;
init-script)
    build=$1 preload=$2 src=$3
    DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >/dev/null
    script=$tmp/root/etc/init.d/button_daemon
    if command -v shellcheck >/dev/null; then
        shellcheck -s sh "$script" "$src"/dist/deb/postinst "$src"/dist/deb/prerm "$src"/dist/deb/postrm "$src"/dist/dkms/* ||
            no "shellcheck found problems"
    else
        echo "SKIPPED: shellcheck (Debian package shellcheck)"
    fi
    # The real daemon, under the simulated driver in real time, idle; the
    # script run by dash, as Debian's /bin/sh. The device it looks for is
    # any character device here: the simulated driver stands in for it.
    export BUTTON_DAEMON="$tmp/root/usr/sbin/button_daemon" LD_PRELOAD="$preload"
    export BUTTONSIM_MODE=real BUTTONSIM_SCENARIO="$src/bench/idle.scn"
    command -v dash >/dev/null || skip "dash is not installed (Debian package dash)"
    said=$(BUTTON_DEVICE=$tmp/no-such-device dash "$script" start)
    rc=$?
    echo "without the device: $said (exit $rc)"
    [ "$rc" -eq 1 ] || no "start without the device exited $rc, not 1"
    [ "$(echo "$said" | wc -l)" -eq 1 ] && echo "$said" | grep -q "$tmp/no-such-device is not a character device.*buttons.ko" ||
        no "start without the device did not say, in one line, what is missing and what to load"
    [ -z "$(dash "$script" status | grep 'is running')" ] || no "start without the device started the service"
    # The device there, but answering none of the requests: the probe's
    # reasons, no service (a stand-in probe: the real one is unit.probe's).
    printf '#!/bin/sh\necho "$1 $2: the power request 0x80046B03 fails with ENOTTY"\nexit 1\n' >"$tmp/dead-probe"
    printf '#!/bin/sh\nexit 0\n' >"$tmp/good-probe"
    chmod +x "$tmp/dead-probe" "$tmp/good-probe"
    said=$(BUTTON_DEVICE=/dev/null BUTTON_PROBE=$tmp/dead-probe dash "$script" start)
    rc=$?
    echo "a device that answers nothing: $(echo "$said" | tr '\n' '|') (exit $rc)"
    [ "$rc" -eq 1 ] && echo "$said" | grep -qx "button_daemon not started: /dev/null answers none of its requests:" &&
        echo "$said" | grep -qx -- "--once /dev/null: the power request 0x80046B03 fails with ENOTTY" ||
        no "start with a device that answers nothing did not say why, or did not exit 1"
    [ -z "$(dash "$script" status | grep 'is running')" ] || no "start with a device that answers nothing started the service"
    export BUTTON_PROBE=$tmp/good-probe
    # Waiting for the device in the background: the start returns at once,
    # a second start sees the waiter, and the service starts once the device
    # is there (a link to a character device stands in for it).
    export BUTTON_RUN_DIR=$tmp
    BUTTON_WAIT=20 BUTTON_DEVICE=$tmp/late-device dash "$script" start >"$tmp/wait.out" 2>&1
    rc=$?
    grep -qx "button_daemon: waiting up to 20 s for $tmp/late-device in the background" "$tmp/wait.out" && [ "$rc" -eq 0 ] ||
        no "start with BUTTON_WAIT=20 and no device: exit $rc, $(cat "$tmp/wait.out")"
    BUTTON_WAIT=20 BUTTON_DEVICE=$tmp/late-device dash "$script" start | grep -q "is waiting for $tmp/late-device (pid [0-9]*)" ||
        no "a second start did not see the waiter"
    ln -s /dev/null "$tmp/late-device"
    n=100
    while [ "$n" -gt 0 ] && ! dash "$script" status >/dev/null; do sleep 0.1; n=$((n - 1)); done
    out=$(dash "$script" status)
    echo "after the device came: $out"
    [ "$(echo "$out" | sed -n 's/.*(pid \([0-9 ]*\)).*/\1/p' | wc -w)" -eq 1 ] || no "the waiter did not start one service: $out"
    dash "$script" stop >/dev/null
    grep -qx "starting button_daemon" "$tmp/wait.out" || no "the waiter did not say it started the service: $(cat "$tmp/wait.out")"
    rm "$tmp/late-device"
    BUTTON_WAIT=1 BUTTON_DEVICE=$tmp/late-device dash "$script" start >"$tmp/wait.out" 2>&1
    n=50
    while [ "$n" -gt 0 ] && [ -d "$tmp/button_daemon.wait" ]; do sleep 0.1; n=$((n - 1)); done
    grep -qx "button_daemon not started: no $tmp/late-device within 1 s; load the board's button driver (or buttons.ko), then run $script start" \
        "$tmp/wait.out" || no "a device that never came was not named: $(cat "$tmp/wait.out")"
    unset BUTTON_RUN_DIR
    export BUTTON_DEVICE=/dev/null
    "$script" status >/dev/null
    [ $? -eq 3 ] || no "status before start is not 3 (not running)"
    "$script" start || no "start failed"
    out=$("$script" status)
    rc=$?
    echo "$out"
    [ "$rc" -eq 0 ] || no "status after start is $rc, not 0"
    pid=$(echo "$out" | sed -n 's/.*(pid \([0-9]*\)).*/\1/p')
    alive "$pid" || no "status names no running pid"
    "$script" start | grep -q "already running" || no "a second start did not see the first"
    "$script" stop || no "stop failed"
    "$script" status >/dev/null
    [ $? -eq 3 ] || no "status after stop is not 3"
    alive "$pid" && { no "pid $pid is still running after stop"; kill -9 "$pid"; }
    ;;
deb)
    build=$1 arch=$2
    command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian package dpkg)"
    packages "$build" "$tmp/out"
    deb=$(ls "$tmp"/out/button-daemon_*.deb)
    echo "$(basename "$deb"):"
    dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Suggests\): /  \1: /p'
    [ "$(dpkg-deb --field "$deb" Suggests)" = buttons-dkms ] || no "the package does not suggest buttons-dkms"
    [ "$(dpkg-deb --field "$deb" Architecture)" = "$arch" ] || no "Architecture is $(dpkg-deb --field "$deb" Architecture), not $arch"
    dpkg-deb --contents "$deb" | grep -q ' ./usr/sbin/button_daemon$' || no "the package does not hold ./usr/sbin/button_daemon"
    dpkg-deb -e "$deb" "$tmp/control"
    grep -qx /etc/init.d/button_daemon "$tmp/control/conffiles" || no "/etc/init.d/button_daemon is not a conffile"
    for s in postinst prerm postrm; do
        [ -x "$tmp/control/$s" ] || no "the package has no executable $s"
    done
    dpkg-deb --contents "$deb" | grep ' ./usr/lib/udev/rules.d/60-button_daemon.rules$' | sed 's/^/  /' | grep . ||
        no "the package holds no udev rule"
    dpkg-deb -x "$deb" "$tmp/root"
    check_layout "$tmp/root" deb
    case $arch in
        armhf | armel) file "$tmp/root/usr/sbin/button_daemon" | grep -q "32-bit LSB .* ARM, EABI5" || no "the daemon is not 32-bit ARM EABI5" ;;
        arm64) file "$tmp/root/usr/sbin/button_daemon" | grep -q "64-bit LSB .* ARM aarch64" || no "the daemon is not 64-bit ARM" ;;
        riscv64) file "$tmp/root/usr/sbin/button_daemon" | grep -q "64-bit LSB .* UCB RISC-V" || no "the daemon is not 64-bit RISC-V" ;;
    esac
    ;;
dkms)
    # The module's source package: its layout, and DKMS's builds of it as
    # dpkg installs it.
    build=$1 src=$2
    command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian package dpkg)"
    packages "$build" "$tmp/out"
    deb=$(ls "$tmp"/out/buttons-dkms_*.deb) || { no "no buttons-dkms package"; exit 1; }
    version=$(dpkg-deb --field "$deb" Version)
    echo "$(basename "$deb"): Depends: $(dpkg-deb --field "$deb" Depends)"
    [ "$(dpkg-deb --field "$deb" Architecture)" = all ] || no "Architecture is $(dpkg-deb --field "$deb" Architecture), not all"
    dpkg-deb -x "$deb" "$tmp/root"
    dir=$tmp/root/usr/src/buttons-$version
    for f in buttons.c Kbuild Makefile dkms.conf; do
        [ -f "$dir/$f" ] || no "usr/src/buttons-$version/$f is not there"
    done
    grep -qx "PACKAGE_VERSION=\"$version\"" "$dir/dkms.conf" || no "dkms.conf does not say version $version"
    gzip -t "$tmp/root/usr/share/man/man4/buttons.4.gz" 2>/dev/null || no "the package has no buttons(4)"
    for f in copyright changelog.gz; do
        [ -f "$tmp/root/usr/share/doc/buttons-dkms/$f" ] || no "the package has no usr/share/doc/buttons-dkms/$f"
    done
    dpkg-deb -e "$deb" "$tmp/control"
    for s in postinst prerm; do
        [ -x "$tmp/control/$s" ] || no "the package has no executable $s"
    done
    [ "$fail" -eq 0 ] || exit 1
    # Installed with dpkg on a Debian 12 machine (a root of its own, seen
    # through a scratch overlay) with the headers of its 6.1 kernel and of its
    # 6.12 one, and of a kernel older than DKMS may build for: built for both
    # supported ones, skipped for the old one, and configured.
    command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (Debian package mmdebstrap)"
    [ "$(id -u)" -eq 0 ] || skip "the Debian 12 machine for dkms is made and used as root"
    root=$("$src/target/common/tools-root" dkms bookworm dkms linux-headers-amd64 linux-headers-6.12-amd64) ||
        { no "could not make the Debian 12 root with dkms and the kernels' headers"; exit 1; }
    mkdir "$tmp/dkms-deb"
    cp "$deb" "$tmp/dkms-deb/buttons-dkms.deb"
    "$src/target/common/in-root" --scratch --bind "$tmp/dkms-deb" /tmp/debs "$root" sh -c '
        # A kernel older than 5.10: its build tree is the 6.1 one, under its own name.
        old=5.4.0-1-amd64
        mkdir -p /lib/modules/$old
        ln -s "$(ls -d /usr/src/linux-headers-6.1.*-amd64)" /lib/modules/$old/build
        dpkg -i /tmp/debs/buttons-dkms.deb >/tmp/dpkg.log 2>&1
        echo "dpkg -i exit $?"
        grep -i "build_exclusive\|not match\|excluded" /tmp/dpkg.log | head -2
        echo "status: $(dpkg-query -W -f="\${db:Status-Abbrev}" buttons-dkms)"
        for d in /lib/modules/*/; do
            k=$(basename "$d")
            ko=$(find "$d" -path "*/updates/dkms/buttons.ko*" | head -1)
            echo "module for $k: ${ko:-none}${ko:+ $(modinfo -F vermagic "$ko" | cut -d" " -f1)}"
        done' >"$tmp/dkms.txt" 2>&1
    sed 's/^/  /' "$tmp/dkms.txt"
    grep -qx "dpkg -i exit 0" "$tmp/dkms.txt" || no "dpkg -i of the DKMS package failed"
    grep -qx "status: ii " "$tmp/dkms.txt" || no "the DKMS package is not left installed (ii)"
    for k in 6.1 6.12; do
        grep -q "^module for $k\.[^ ]*-amd64: .*buttons.ko[.a-z]* $k\." "$tmp/dkms.txt" || no "no module built for the $k kernel"
    done
    grep -q "^module for 5.4.0-1-amd64: none$" "$tmp/dkms.txt" || no "DKMS built for the 5.4 kernel, outside the range"
    grep -qi "exclusive\|not match" "$tmp/dkms.txt" || no "DKMS did not say why it skipped the 5.4 kernel"
    ;;
lintian)
    # Debian's own check of every package the build makes: nothing but the
    # overrides the packages carry, each with its reason. Debian 12's lintian
    # is this machine's; Debian 13's runs in a root of that release.
    build=$1 release=${2:-bookworm}
    if [ "$release" = bookworm ]; then
        command -v lintian >/dev/null || skip "lintian is not installed (Debian package lintian)"
        run_lintian() { lintian "$@"; }
    else
        src=$3
        command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (Debian package mmdebstrap)"
        [ "$(id -u)" -eq 0 ] || skip "the $release root for its lintian is made and used as root"
        root=$("$src/target/common/tools-root" lintian "$release" lintian) || { no "could not make the $release root with lintian"; exit 1; }
        echo "lintian $(chroot "$root" dpkg-query -W -f '${Version}' lintian) of Debian $release:"
        # The packages are seen inside through a scratch overlay: nothing is written into the cached root.
        run_lintian() { "$src/target/common/in-root" --scratch --bind "$tmp/out" /tmp/packages "$root" lintian "$@"; }
    fi
    packages "$build" "$tmp/out"
    for deb in "$tmp"/out/*.deb; do
        [ "$release" = bookworm ] || deb=/tmp/packages/$(basename "$deb")
        run_lintian --fail-on none --show-overrides "$deb" >"$tmp/lintian.txt" 2>"$tmp/lintian.err"
        rc=$?
        grep -v '^N: ' "$tmp/lintian.txt" | sed 's/^/  /'
        said=$(grep -c '^[EWX]: ' "$tmp/lintian.txt")
        echo "$(basename "$deb"): $said errors and warnings, $(grep -c '^O: ' "$tmp/lintian.txt") tags overridden (lintian exit $rc)"
        [ "$rc" -eq 0 ] && [ "$said" -eq 0 ] || { no "lintian has something to say about $(basename "$deb")"; grep -v 'root privileges' "$tmp/lintian.err"; }
    done
    ;;
piuparts)
    # Install and purge, then remove and install again, in a chroot of a
    # Debian release (12, bookworm, by default) from the archive, with nothing
    # left behind.
    build=$1 src=$2 release=${3:-bookworm}
    command -v piuparts >/dev/null || skip "piuparts is not installed (Debian package piuparts)"
    command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (Debian package mmdebstrap)"
    [ "$(id -u)" -eq 0 ] || skip "piuparts runs as root"
    packages "$build" "$tmp/out"
    deb=$(ls "$tmp"/out/button-daemon_*.deb)
    mirror=$("$src/target/common/debian-mirror")
    base=$("$src/target/common/cache" "piuparts-$release" "$release $mirror minbase" sh -c \
        'mmdebstrap --quiet --variant=minbase "$1" "$CACHE_ENTRY/base.tar.gz" "deb $2 $1 main"' sh "$release" "$mirror") ||
        { no "could not make the base tarball with mmdebstrap"; exit 1; }
    base=$base/base.tar.gz
    # Debian 13's debconf leaves its own scratch folder behind, which newer
    # piuparts ignore by themselves and this machine's does not know of.
    ignore=
    [ "$release" = bookworm ] || ignore=--ignore=/var/cache/debconf/tmp.ci/
    piuparts --basetgz="$base" --mirror="$mirror main" --distribution="$release" --no-upgrade-test ${ignore:+"$ignore"} \
        --install-remove-install --tmpdir="$tmp" --log-file="$tmp/piuparts.log" "$deb" >/dev/null 2>&1
    rc=$?
    grep -E 'INFO: (Installation of|Reinstalling|PASS|FAIL)|ERROR:|FAIL:' "$tmp/piuparts.log" | sed 's/^/  /'
    grep -h 'invoke-rc.d: policy-rc.d denied' "$tmp/piuparts.log" | sort | uniq -c | sed 's/^/  /'
    if [ "$rc" -ne 0 ]; then
        grep -E 'FAIL|ERROR|left|not removed' "$tmp/piuparts.log" | head -30
        no "piuparts failed (exit $rc)"
    fi
    ;;
sysv)
    # Installed by dpkg on a Debian 12 machine that boots with SysV init
    # (sysvinit-core, no systemd), at runlevel 2, with no policy-rc.d: the
    # postinst's start goes through invoke-rc.d as on such a board. Without
    # /dev/buttons the install ends ii and says how to start the service;
    # with it the service starts, an upgrade restarts it, and an upgrade
    # without the device fails nothing. The device is a node of this test's
    # own /dev (a null device: the service's queries fail, and it runs on);
    # the init script's probe, which refuses it, stands aside (diverted) but
    # for one install, which must end ii with the probe's reasons.
    build=$1 src=$2
    command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian package dpkg)"
    command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (Debian package mmdebstrap)"
    [ "$(id -u)" -eq 0 ] || skip "the SysV Debian 12 root is made and used as root"
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    (cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 &&
        cpack -G DEB -B "$tmp/out-upgrade" -D CPACK_PACKAGE_VERSION="$version+1" >>"$tmp/cpack.log" 2>&1) ||
        { cat "$tmp/cpack.log"; no "cpack failed"; exit 1; }
    mkdir "$tmp/debs"
    cp "$tmp"/out/button-daemon_*.deb "$tmp/debs/new.deb"
    cp "$tmp"/out-upgrade/button-daemon_*.deb "$tmp/debs/upgrade.deb"
    root=$("$src/target/common/tools-root" sysv bookworm sysvinit-core) ||
        { no "could not make the SysV Debian 12 root"; exit 1; }
    "$src/target/common/in-root" --scratch --bind "$tmp/debs" /opt/debs "$root" sh -c '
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
            want["install without the device"] = "0 ii -"
            want["install with a device that answers nothing"] = "0 ii -"
            want["service start with the device"] = "0 ii +"
            want["install again with the device, running"] = "0 ii +"
            want["upgrade, running"] = "0 ii +"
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
    said=$(sed -n '/^=== install without the device/,/^status:/p' "$tmp/sysv.txt" | grep -c 'button_daemon: not started, as there is no /dev/buttons yet;.*service button_daemon start')
    [ "$said" -eq 1 ] || no "the install without the device did not say once how to start the service"
    sed -n '/^=== install with a device that answers nothing/,/^status:/p' "$tmp/sysv.txt" >"$tmp/dead.txt"
    grep -q 'button_daemon not started: /dev/buttons answers none of its requests:' "$tmp/dead.txt" &&
        grep -q 'request 0x80046B03 fails with ENOTTY' "$tmp/dead.txt" && grep -q 'installed all the same' "$tmp/dead.txt" ||
        no "the install with a device that answers nothing did not say why it did not start"
    grep -q '^rc2.d: linked' "$tmp/sysv.txt" || no "the init script is not linked into rc2.d"
    sed '/^=== install with a device that answers nothing/,/^pid:/d' "$tmp/sysv.txt" | grep -q 'invoke-rc.d.*failed' &&
        no "invoke-rc.d reported a failure"
    ;;
reproducible)
    # The same packages from a second copy of the tree at another path.
    build=$1 src=$2
    command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian package dpkg)"
    mkdir "$tmp/elsewhere"
    (cd "$src" && tar --exclude=./build --exclude=./.git -cf - .) | tar -C "$tmp/elsewhere" -xf -
    cmake -S "$tmp/elsewhere" -B "$tmp/elsewhere-build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DBUTTON_TESTS=OFF >"$tmp/build.log" 2>&1 &&
        cmake --build "$tmp/elsewhere-build" -j "$(nproc)" >>"$tmp/build.log" 2>&1 &&
        (cd "$tmp/elsewhere-build" && cpack -G DEB -B "$tmp/b" >>"$tmp/build.log" 2>&1) ||
        { cat "$tmp/build.log"; no "the second build failed"; exit 1; }
    packages "$build" "$tmp/a"
    for deb in "$tmp"/a/*.deb; do
        name=$(basename "$deb")
        if cmp -s "$deb" "$tmp/b/$name"; then
            echo "  $name: the same bytes ($(sha256sum <"$deb" | cut -c1-16)...) from $src and from another path"
        else
            no "$name differs between the two trees"
        fi
    done
    ;;
static-tarball)
    # A static build's release tarball: what it holds, each file at its
    # place in an image; unpacked as its README says over an image, which
    # keeps its folders and other files; and the same bytes from a second
    # build of the tree at another path.
    build=$1 src=$2
    a=$("$src/dist/static/make-tarball" "$build" "$tmp/a") || { no "make-tarball failed"; exit 1; }
    name=$(basename "$a")
    tar -tzf "$a" | sort >"$tmp/list"
    cat >"$tmp/want" <<'LIST'
etc/init.d/S50button_daemon
usr/lib/systemd/system/button_daemon.service
usr/lib/udev/rules.d/60-button_daemon.rules
usr/sbin/button_daemon
usr/sbin/buttons_probe
usr/share/doc/button-daemon/README
usr/share/doc/button-daemon/copyright
usr/share/man/man4/buttons.4.gz
usr/share/man/man8/button_daemon.8.gz
usr/share/man/man8/buttons_probe.8.gz
LIST
    diff "$tmp/want" "$tmp/list" >"$tmp/diff" || no "$name holds other files than an image's: $(tr '\n' ' ' <"$tmp/diff")"
    mkdir -p "$tmp/image/etc/init.d" "$tmp/image/usr/sbin"
    echo keep >"$tmp/image/etc/init.d/S40network"
    echo old >"$tmp/image/usr/sbin/button_daemon"
    chmod 0700 "$tmp/image/etc"
    touch -d @86400 "$tmp/image/etc"
    before=$(stat -c '%a %Y' "$tmp/image/etc")
    "$src/target/common/unpack-as-readme" "$a" "$tmp/image" 2>"$tmp/unpack.log" || no "the README's command failed: $(cat "$tmp/unpack.log")"
    [ "$(stat -c '%a %Y' "$tmp/image/etc")" = "$before" ] || no "unpacking changed the image's etc/: $(stat -c '%a %Y' "$tmp/image/etc"), was $before"
    [ "$(cat "$tmp/image/etc/init.d/S40network")" = keep ] || no "unpacking changed a file of the image's own"
    tar -xzOf "$a" usr/sbin/button_daemon >"$tmp/service"
    cmp -s "$tmp/image/usr/sbin/button_daemon" "$tmp/service" || no "unpacking did not replace the service"
    readelf -d "$tmp/image/usr/sbin/button_daemon" 2>&1 | grep -q 'no dynamic section' || no "its button_daemon is not static"
    readelf -d "$tmp/image/usr/sbin/buttons_probe" 2>&1 | grep -q 'no dynamic section' || no "its buttons_probe is not static"
    echo "  $(sed 's/^unpack-as-readme: //' "$tmp/unpack.log"): files in place, the image's own untouched"
    toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")
    arch=$(sed -n 's/^BUTTON_DEB_ARCH:[A-Z]*=//p' "$build/CMakeCache.txt")
    libc=$(sed -n 's/^BUTTON_LIBC:[A-Z]*=//p' "$build/CMakeCache.txt")
    mkdir "$tmp/elsewhere"
    (cd "$src" && tar --exclude=./build --exclude=./.git -cf - .) | tar -C "$tmp/elsewhere" -xf -
    cmake -S "$tmp/elsewhere" -B "$tmp/elsewhere-build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUTTON_INIT_RCS=ON \
        -DBUTTON_TESTS=OFF -DBUTTON_DEB_ARCH="$arch" -DBUTTON_LIBC="$libc" \
        ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$tmp/elsewhere/${toolchain#"$src"/}"} >"$tmp/build.log" 2>&1 &&
        cmake --build "$tmp/elsewhere-build" -j "$(nproc)" >>"$tmp/build.log" 2>&1 &&
        b=$("$src/dist/static/make-tarball" "$tmp/elsewhere-build" "$tmp/b" 2>>"$tmp/build.log") ||
        { cat "$tmp/build.log"; no "the second build failed"; exit 1; }
    if cmp -s "$a" "$b"; then
        echo "  $name: $(wc -l <"$tmp/list") files, the same bytes ($(sha256sum <"$a" | cut -c1-16)...) from $src and from another path"
    else
        no "$name differs between the two trees"
    fi
    ;;
source-tarball)
    # The source release as a recipe pins it: the same bytes from another
    # clone; the release the README names, made again to its SHA-256; and
    # the tarball builds and installs the service by itself.
    src=$1
    git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
        skip "not a git checkout: the source tarball is made from a commit"
    a=$("$src/tools/source-tarball" HEAD "$tmp/a") || { no "tools/source-tarball failed"; exit 1; }
    a=$(echo "$a" | head -n 1)
    git clone -q --no-local "$src" "$tmp/clone" && git -C "$tmp/clone" checkout -q --detach "$(git -C "$src" rev-parse HEAD)"
    b=$("$tmp/clone/tools/source-tarball" HEAD "$tmp/b") || { no "tools/source-tarball failed in a clone"; exit 1; }
    b=$(echo "$b" | head -n 1)
    if cmp -s "$a" "$b"; then
        echo "  $(basename "$a") of HEAD: the same bytes ($(sha256sum <"$a" | cut -c1-16)...) from another clone"
    else
        no "the source tarball of HEAD differs between two clones"
    fi
    row=$(sed -n 's/^  | \([0-9.]*\) (`v[0-9.]*`) | \([0-9a-f]*\) | \([0-9a-f]*\) |$/\1 \2 \3/p' "$src/README.md" | head -n 1)
    read -r version commit sum <<EOT
$row
EOT
    if [ -z "$row" ]; then
        no "the README names no release with its commit and SHA-256"
    elif git -C "$src" cat-file -e "$commit^{commit}" 2>/dev/null; then
        made=$("$src/tools/source-tarball" "$commit" "$tmp/release" | sed -n 's/^SHA-256: //p')
        [ "$made" = "$sum" ] && echo "  button-daemon-$version.tar.gz of $commit: SHA-256 $sum, as the README says" ||
            no "the README's $version tarball has SHA-256 $sum; made again from $commit: $made"
    elif [ "$(git -C "$src" rev-parse --is-shallow-repository)" = true ]; then
        echo "  (a shallow clone without $commit: the README's $version tarball not made again here)"
    else
        no "the README's release $version names commit $commit, which this clone does not have"
    fi
    mkdir "$tmp/unpacked"
    tar -xzf "$a" -C "$tmp/unpacked"
    top=$(ls "$tmp/unpacked")
    cmake -S "$tmp/unpacked/$top" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
        >"$tmp/build.log" 2>&1 && cmake --build "$tmp/build" -j "$(nproc)" >>"$tmp/build.log" 2>&1 &&
        DESTDIR=$tmp/root cmake --install "$tmp/build" >>"$tmp/build.log" 2>&1 ||
        { cat "$tmp/build.log"; no "the tarball did not build and install"; exit 1; }
    check_layout "$tmp/root"
    ;;
buildroot-style)
    # Configured, built and installed as Buildroot's cmake-package does it:
    # a clean copy of the tree, its flags, a toolchain file of its kind
    # naming the sysroot (Debian's cross compiler and its sysroot), no
    # network, make install with DESTDIR. Then the installed tree, whose
    # service is of the same kind as this build's.
    src=$1 triplet=$2 sysroot=$3 processor=$4 built=$5
    # The build without a network, where a namespace can be made.
    nonet=
    if unshare -n true 2>/dev/null; then nonet="unshare -n"; else echo "  (no network namespace here: built with the network)"; fi
    mkdir "$tmp/src"
    (cd "$src" && tar --exclude=./build --exclude=./.git -cf - .) | tar -C "$tmp/src" -xf -
    cat >"$tmp/toolchainfile.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_C_COMPILER /usr/bin/$triplet-gcc)
set(CMAKE_CXX_COMPILER /usr/bin/$triplet-g++)
set(CMAKE_FIND_ROOT_PATH $sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
    mkdir "$tmp/build"
    (cd "$tmp/build" && cmake "$tmp/src" -DCMAKE_TOOLCHAIN_FILE="$tmp/toolchainfile.cmake" -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_COLOR_MAKEFILE=OFF -DBUILD_DOC=OFF \
        -DBUILD_DOCS=OFF -DBUILD_EXAMPLE=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TEST=OFF -DBUILD_TESTS=OFF \
        -DBUILD_SHARED_LIBS=ON -G "Unix Makefiles" >"$tmp/build.log" 2>&1 &&
        $nonet make -j "$(nproc)" >>"$tmp/build.log" 2>&1 &&
        make install DESTDIR="$tmp/target" >>"$tmp/build.log" 2>&1) || { cat "$tmp/build.log"; no "configure, build or install failed"; exit 1; }
    grep -q 'GTest\|googletest' "$tmp/build/CMakeCache.txt" && no "BUILD_TESTING=OFF still built the tests"
    check_layout "$tmp/target"
    kind() { file -b "$1" | cut -d, -f1-2; }
    [ "$(kind "$tmp/target/usr/sbin/button_daemon")" = "$(kind "$built")" ] ||
        no "the installed service is $(kind "$tmp/target/usr/sbin/button_daemon"), not $(kind "$built")"
    echo "  installed: $(cd "$tmp/target" && find . -type f | sort | tr '\n' ' ')"
    ;;
*)
    echo "usage: check.sh install-tree|man|unit|init-script|deb|dkms|lintian|piuparts|sysv|reproducible|static-tarball|source-tarball|buildroot-style ..." >&2
    exit 2
    ;;
esac
[ "$fail" -eq 0 ] && echo "ok: $what"
exit "$fail"

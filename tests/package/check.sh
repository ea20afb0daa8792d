#!/bin/sh
# Checks of what is installed and packaged.
# usage: check.sh install-tree BUILD_DIR
#        check.sh man SOURCE_DIR
#        check.sh unit BUILD_DIR
#        check.sh init-script BUILD_DIR PRELOAD SOURCE_DIR
#        check.sh deb BUILD_DIR ARCH
#        check.sh dkms BUILD_DIR SOURCE_DIR
set -u
what=$1
shift
tmp=$(mktemp -d /tmp/button-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail=0
no() { echo "NO: $*"; fail=1; }
skip() { echo "SKIPPED: $*"; exit 77; }
# Alive, and not merely a zombie left for whoever adopted it to reap.
alive() { [ -n "$1" ] && [ -r "/proc/$1/stat" ] && ! sed 's/.*) //' "/proc/$1/stat" | grep -q '^Z'; }

# The layout under a root: the daemon, its man page, the unit with its udev
# rule and the init script, each naming /usr/sbin/button_daemon, and nothing
# of the board's scripts.
check_layout() {
    root=$1
    [ -x "$root/usr/sbin/button_daemon" ] || no "usr/sbin/button_daemon is not there, or not executable"
    [ -f "$root/usr/share/man/man8/button_daemon.8" ] || no "usr/share/man/man8/button_daemon.8 is not there"
    grep -qx "ExecStart=/usr/sbin/button_daemon" "$root/usr/lib/systemd/system/button_daemon.service" 2>/dev/null ||
        no "usr/lib/systemd/system/button_daemon.service does not start /usr/sbin/button_daemon"
    grep -q 'KERNEL=="buttons".*TAG+="systemd".*SYSTEMD_WANTS.*button_daemon.service' \
        "$root/usr/lib/udev/rules.d/60-button_daemon.rules" 2>/dev/null ||
        no "usr/lib/udev/rules.d/60-button_daemon.rules does not tag /dev/buttons for the service"
    [ -x "$root/etc/init.d/button_daemon" ] || no "etc/init.d/button_daemon is not there, or not executable"
    grep -q 'DAEMON=${BUTTON_DAEMON:-/usr/sbin/button_daemon}' "$root/etc/init.d/button_daemon" 2>/dev/null ||
        no "etc/init.d/button_daemon does not run /usr/sbin/button_daemon"
    [ ! -e "$root/etc/sysconfig" ] || no "something was installed under etc/sysconfig: the scripts are the board's"
    extra=$(cd "$root" && find . -type f | sort | grep -vxE './usr/sbin/button_daemon|./usr/share/man/man8/button_daemon.8|./usr/lib/systemd/system/button_daemon.service|./usr/lib/udev/rules.d/60-button_daemon.rules|./etc/init.d/button_daemon')
    [ -z "$extra" ] || no "unexpected files: $extra"
    [ "$fail" -eq 0 ] && (cd "$root" && find . -type f | sort | sed 's/^/  /')
}

case $what in
install-tree)
    DESTDIR=$tmp/root cmake --install "$1" --prefix /usr >/dev/null || no "cmake --install failed"
    check_layout "$tmp/root"
    DESTDIR=$tmp/local cmake --install "$1" --prefix /usr/local >/dev/null
    grep -qx "ExecStart=/usr/local/sbin/button_daemon" "$tmp/local/usr/local/lib/systemd/system/button_daemon.service" ||
        no "with --prefix /usr/local the unit does not start /usr/local/sbin/button_daemon"
    [ -x "$tmp/local/usr/local/etc/init.d/button_daemon" ] || no "with --prefix /usr/local no usr/local/etc/init.d/button_daemon"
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
        shellcheck -s sh "$script" "$src"/dist/deb/* || no "shellcheck found problems"
    else
        echo "SKIPPED: shellcheck (Debian package shellcheck)"
    fi
    # The real daemon, under the simulated driver in real time, idle.
    export BUTTON_DAEMON="$tmp/root/usr/sbin/button_daemon" LD_PRELOAD="$preload"
    export BUTTONSIM_MODE=real BUTTONSIM_SCENARIO="$src/bench/idle.scn"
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
    (cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; no "cpack failed"; exit 1; }
    deb=$(ls "$tmp"/out/button-daemon_*.deb)
    echo "$(basename "$deb"):"
    dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\): /  \1: /p'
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
    check_layout "$tmp/root"
    case $arch in
        armhf | armel) file "$tmp/root/usr/sbin/button_daemon" | grep -q "32-bit LSB .* ARM, EABI5" || no "the daemon is not 32-bit ARM EABI5" ;;
    esac
    ;;
dkms)
    # The module's source package: its layout, and a real dkms build of it
    # for the systemd test machine's kernel.
    build=$1 src=$2
    command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian package dpkg)"
    (cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; no "cpack failed"; exit 1; }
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
    ls "$tmp"/root/usr/share/man/man4/buttons.4* >/dev/null 2>&1 || no "the package has no buttons(4)"
    dpkg-deb -e "$deb" "$tmp/control"
    for s in postinst prerm; do
        [ -x "$tmp/control/$s" ] || no "the package has no executable $s"
    done
    [ "$fail" -eq 0 ] || exit 1
    command -v dkms >/dev/null || skip "dkms is not installed (Debian package dkms)"
    [ "$(id -u)" -eq 0 ] || skip "dkms builds as root"
    kdir=$("$src/target/kernel-headers" amd64 "${XDG_CACHE_HOME:-$HOME/.cache}/button_daemon") || { no "no kernel build tree"; exit 1; }
    kver=${kdir##*/linux-headers-}
    # Trees of its own: nothing of the host's DKMS state is touched.
    trees="--sourcetree $tmp/root/usr/src --dkmstree $tmp/dkms"
    mkdir "$tmp/dkms"
    # shellcheck disable=SC2086 # the options, split
    dkms add -m buttons -v "$version" $trees >"$tmp/dkms.log" 2>&1 &&
        dkms build -m buttons -v "$version" -k "$kver" --kernelsourcedir "$kdir" $trees >>"$tmp/dkms.log" 2>&1 ||
        { cat "$tmp/dkms.log"; no "dkms build failed"; exit 1; }
    ko=$(find "$tmp/dkms/buttons/$version/$kver" -name buttons.ko)
    [ -n "$ko" ] || no "dkms built no buttons.ko"
    modinfo -F vermagic "$ko" | grep -q "^$kver " || no "dkms built for $(modinfo -F vermagic "$ko"), not $kver"
    [ "$(modinfo -F parm "$ko" | cut -d: -f1 | tr '\n' ' ')" = "power_key reset_key one_touch_key " ] ||
        no "the module's parameters are $(modinfo -F parm "$ko" | cut -d: -f1 | tr '\n' ' ')"
    # shellcheck disable=SC2086
    echo "  dkms build for $kver: $(dkms status -m buttons $trees)"
    ;;
*)
    echo "usage: check.sh install-tree|man|unit|init-script|deb|dkms ..." >&2
    exit 2
    ;;
esac
[ "$fail" -eq 0 ] && echo "ok: $what"
exit "$fail"

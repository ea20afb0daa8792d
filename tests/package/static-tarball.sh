#!/bin/sh
# SPDX-License-Identifier: MIT
# A static build's release tarball: what it holds, each file at its
# place in an image; unpacked as its README says over an image, which
# keeps its folders and other files; and the same bytes from a second
# build of the tree at another path.
# usage: static-tarball.sh STATIC_BUILD_DIR SOURCE_DIR
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
build=$1 src=$2
a=$("$src/dist/static/make-tarball" "$build" "$tmp/a") || { no "make-tarball failed"; exit 1; }
name=$(basename "$a")
tar -tzf "$a" | sort >"$tmp/list"
cat >"$tmp/want" <<'LIST'
etc/init.d/S50button_daemon
usr/lib/systemd/system/button_daemon.service
usr/lib/udev/rules.d/60-button_daemon.rules
usr/sbin/button_daemon
usr/sbin/button_daemon_foreground
usr/sbin/buttons_probe
usr/share/doc/button-daemon/README
usr/share/doc/button-daemon/copyright
usr/share/man/man4/buttons.4.gz
usr/share/man/man8/button_daemon.8.gz
usr/share/man/man8/button_daemon_foreground.8.gz
usr/share/man/man8/buttons_probe.8.gz
LIST
diff "$tmp/want" "$tmp/list" >"$tmp/diff" || no "$name holds other files than an image's: $(tr '\n' ' ' <"$tmp/diff")"
mkdir -p "$tmp/image/etc/init.d" "$tmp/image/usr/sbin"
echo keep >"$tmp/image/etc/init.d/S40network"
echo old >"$tmp/image/usr/sbin/button_daemon"
chmod 0700 "$tmp/image/etc"
touch -d @86400 "$tmp/image/etc"
before=$(stat -c '%a %Y' "$tmp/image/etc")
"$src/tests/lib/unpack-as-readme" "$a" "$tmp/image" 2>"$tmp/unpack.log" || no "the README's command failed: $(cat "$tmp/unpack.log")"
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
pass_or_fail static-tarball

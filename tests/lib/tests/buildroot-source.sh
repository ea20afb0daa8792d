#!/bin/sh
# SPDX-License-Identifier: MIT
# tests/lib/buildroot-source on a copy of it beside a made-up
# ../shared/buildroot/: a tarball that matches its SHA256SUMS is taken, one
# that does not is refused by name, none at all is a skip that names
# BUILDROOT_SRC, and a BUILDROOT_SRC that is not there fails.
# usage: source.sh SOURCE_DIR
set -u
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tree/tests/lib" "$tmp/shared/buildroot" "$tmp/cache"
cp "$src/tests/lib/buildroot-source" "$src/tests/lib/cache" "$tmp/tree/tests/lib/"
mkdir -p "$tmp/br/buildroot-2099.02/package"
: >"$tmp/br/buildroot-2099.02/Config.in"
: >"$tmp/br/buildroot-2099.02/package/pkg-generic.mk"
tar -czf "$tmp/shared/buildroot/buildroot-2099.02.tar.gz" -C "$tmp/br" buildroot-2099.02
run() { env -u BUILDROOT_SRC XDG_CACHE_HOME="$tmp/cache" "$@" "$tmp/tree/tests/lib/buildroot-source" >"$tmp/out" 2>&1; }
fail=0
# case | what is beside the tree | BUILDROOT_SRC | status | what it must say
while IFS='|' read -r name setup var status said; do
    rm -f "$tmp/shared/buildroot/SHA256SUMS"
    case $setup in
    good) (cd "$tmp/shared/buildroot" && sha256sum buildroot-2099.02.tar.gz >SHA256SUMS) ;;
    bad) echo "0000000000000000000000000000000000000000000000000000000000000000  buildroot-2099.02.tar.gz" \
        >"$tmp/shared/buildroot/SHA256SUMS" ;;
    none) mv "$tmp/shared/buildroot" "$tmp/shared/away" ;;
    esac
    rc=0
    if [ -n "$var" ]; then run BUILDROOT_SRC="$var" || rc=$?; else run || rc=$?; fi
    [ "$setup" != none ] || mv "$tmp/shared/away" "$tmp/shared/buildroot"
    if [ "$rc" = "$status" ] && grep -qF -- "$said" "$tmp/out"; then
        echo "ok: $name: exit $rc: $said"
    else
        echo "NO: $name: exit $rc, wanted $status and '$said':"
        sed 's/^/  | /' "$tmp/out"
        fail=1
    fi
done <<CASES
a matching tarball|good||0|$tmp/cache/button_daemon/buildroot-
a tarball whose hash does not match|bad||1|buildroot-2099.02.tar.gz: refused
no Buildroot at all|none||77|set BUILDROOT_SRC
a BUILDROOT_SRC that is not there|good|$tmp/nothing|1|BUILDROOT_SRC=$tmp/nothing does not exist
a BUILDROOT_SRC checkout|none|$tmp/br/buildroot-2099.02|0|$tmp/br/buildroot-2099.02
CASES
exit "$fail"

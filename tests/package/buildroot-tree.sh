#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Buildroot external tree (dist/buildroot/) as Buildroot's maintainers
# check a package: utils/check-package of the Buildroot tree that
# tests/lib/buildroot-source names finds nothing; the packages pin the
# newest release of dist/releases, their hash files hold its tarball's hash
# and its LICENSE's, and each
# architecture whose row in cmake/arches names a Buildroot board has its
# defconfig.
# usage: buildroot-tree.sh SOURCE_DIR
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
src=$1
br=$("$src/tests/lib/buildroot-source") || exit
# Debian's python3, which the test command installs the modules for, not
# whichever python3 comes first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || skip "check-package needs $python (Debian package python3)"
for m in magic flake8; do
    "$python" -c "import $m" 2>/dev/null || skip "check-package needs the module $m in $python (Debian package python3-$m, flake8)"
done
tree=$src/dist/buildroot
# shellcheck disable=SC2046 # a word per file
(cd "$tree" && "$python" "$br/utils/check-package" -b $(find . -type f | LC_ALL=C sort)) >"$tmp/check" 2>&1 ||
    no "check-package failed"
grep -q '^0 warnings generated$' "$tmp/check" || { sed 's/^/  | /' "$tmp/check"; no "check-package warns"; }
# The packages pin the newest release of dist/releases, by its tarball's
# hash, and hold the hash of its LICENSE.
read -r version _ sum < <(grep -v '^#' "$src/dist/releases" | tail -n 1)
grep -qx "BUTTON_DAEMON_VERSION = $version" "$tree/package/button-daemon/button-daemon.mk" ||
    no "button-daemon.mk does not say BUTTON_DAEMON_VERSION = $version, the newest release of dist/releases"
commit=$(grep -v '^#' "$src/dist/releases" | tail -n 1 | awk '{ print $2 }')
license=$(git -C "$src" show "$commit:LICENSE" 2>/dev/null | sha256sum | cut -d' ' -f1)
for h in "$tree"/package/*/*.hash; do
    grep -qx "sha256  $sum  button-daemon-$version.tar.gz" "$h" ||
        no "${h#"$src"/} does not hold the sha256 of button-daemon-$version.tar.gz that dist/releases lists, $sum"
    grep -qx "sha256  $license  LICENSE" "$h" || no "${h#"$src"/} does not hold release $version's LICENSE's sha256 $license"
done
# shellcheck source=SCRIPTDIR/../../tests/lib/arch.sh
. "$src/tests/lib/arch.sh"
for a in $(arch_list buildroot); do
    c=button_daemon_$(arch_field "$a" buildroot)_defconfig
    [ -f "$tree/configs/$c" ] || no "$a's row names the Buildroot board $c, which dist/buildroot/configs does not have"
    grep -qx 'BR2_PACKAGE_BUTTON_DAEMON=y' "$tree/configs/$c" 2>/dev/null || no "$c does not select the service"
done
[ "$fail" -eq 0 ] && echo "ok: check-package: $(tail -1 "$tmp/check"); version $version; the hashes; a defconfig per board"
pass_or_fail buildroot-tree

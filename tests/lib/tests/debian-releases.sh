#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The table of Debian releases (cmake/debian-releases) as its readers see
# it: each role held by exactly one release, every release that a row of
# cmake/arches names in its kernels column in the table with a kernel
# series, a row's releases in the order of the roles first and second, and
# the shell's reader (tests/lib/arch.sh) and CMake's (button_debian) giving
# the same release for each role.
# usage: debian-releases.sh SOURCE_DIR
set -u
src=$1
# shellcheck source=SCRIPTDIR/../arch.sh
. "$src/tests/lib/arch.sh"
tmp=$(mktemp -d /tmp/button-releases.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail=0
no() { echo "NO: $*"; fail=1; }

for role in oldest first second testing; do
    n=$(awk -v r="$role" '!/^#/ && NF && $5 == r' "$debian_table" | wc -l)
    [ "$n" -eq 1 ] || no "the role $role is held by $n releases"
done
first=$(debian_number "$(debian_role first)") second=$(debian_number "$(debian_role second)")
for a in $(arch_list kernels); do
    kernels=$(arch_field "$a" kernels)
    for n in ${kernels//,/ }; do
        s=$(debian_suite "$n") || { no "$a's kernels name Debian $n, which the table lacks"; continue; }
        series=$(debian_series "$s")
        [ -n "$series" ] && [ "$series" != - ] || no "$a's kernels name Debian $n, which has no kernel series"
    done
    case $kernels in
    "$first" | "$first,$second" | "$second") ;;
    *) no "$a's kernels are $kernels: neither the first release ($first), nor the first and the second ($second), nor the second" ;;
    esac
done

cat >"$tmp/roles.cmake" <<CMAKE
include($src/cmake/arches.cmake)
foreach(role oldest first second testing)
  button_debian(\${role} number codename)
  message(STATUS "\${role} \${number} \${codename}")
endforeach()
CMAKE
cmake -P "$tmp/roles.cmake" 2>&1 | sed -n 's/^-- //p' >"$tmp/cmake.txt"
for role in oldest first second testing; do
    s=$(debian_role "$role")
    echo "$role $(debian_number "$s") $s"
done >"$tmp/shell.txt"
diff "$tmp/shell.txt" "$tmp/cmake.txt" >/dev/null ||
    no "the readers differ (shell, then CMake): $(paste -d'|' "$tmp/shell.txt" "$tmp/cmake.txt" | tr '\n' ';')"
[ "$fail" -eq 0 ] && echo "ok: $(tr '\n' ',' <"$tmp/shell.txt" | sed 's/,$//; s/,/, /g'): one release a role, every row's releases in the table, both readers agree"
exit "$fail"

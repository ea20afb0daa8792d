# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Reads the architecture table (cmake/arches) for bash scripts.
#   arch_load ARCH     sets arch to ARCH and arch_FIELD to each of its fields
#                      (arch_flavour, arch_triplet, arch_qemu, ...; "-" as the
#                      table has it); fails on an architecture it lacks
#   arch_of_build DIR  the architecture a CMake build folder was made for
#   arch_list FIELD [VALUE]   the architectures that have FIELD (not "-"),
#                      or whose FIELD lists VALUE (kernels 12), in order
#   arch_field ARCH FIELD   prints FIELD of ARCH's row
#   arch_suite ARCH    the code name of the first Debian release in ARCH's
#                      kernels: its boards' release
#   debian_suite N     Debian N's code name; debian_series SUITE: the
#                      kernel series of that release (6.1, 6.12);
#   debian_number SUITE  its number; debian_gcc SUITE: the GCC that built
#                      its kernel; debian_role ROLE: the code name of the
#                      release with that role (oldest, first, second,
#                      testing), all from cmake/debian-releases
arch_table=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../cmake" && pwd)/arches
debian_table=${arch_table%/*}/debian-releases

arch_load() {
    local key value found=no
    while read -r key value; do
        printf -v "arch_$key" '%s' "$value"
        found=yes
    done < <(awk -v a="$1" '
        /^# arch / { for (i = 2; i <= NF; i++) col[i - 1] = $i }
        !/^#/ && $1 == a { for (i = 2; i <= NF; i++) print col[i], $i }' "$arch_table")
    if [ "$found" = no ]; then
        echo "no architecture $1 in cmake/arches" >&2
        return 1
    fi
    # shellcheck disable=SC2034 # for the caller, as the arch_FIELD variables
    arch=$1
}

arch_of_build() {
    sed -n 's/^BUTTON_DEB_ARCH:STRING=//p' "$1/CMakeCache.txt"
}

arch_list() {
    awk -v f="$1" -v want="${2:-}" '
        /^# arch / { for (i = 2; i <= NF; i++) col[$i] = i - 1 }
        !/^#/ && NF && $col[f] != "-" && (want == "" || index("," $col[f] ",", "," want ",")) { print $1 }' "$arch_table"
}

arch_field() {
    awk -v a="$1" -v f="$2" '
        /^# arch / { for (i = 2; i <= NF; i++) col[$i] = i - 1 }
        !/^#/ && $1 == a { print $col[f] }' "$arch_table"
}

# debian_field KEY_COLUMN KEY FIELD_COLUMN: the field of the release whose
# column KEY_COLUMN (1 number, 2 codename, 3 kernel, 4 gcc, 5 role) is KEY.
debian_field() {
    awk -v k="$1" -v v="$2" -v f="$3" '!/^#/ && NF && $k == v { print $f; found = 1; exit } END { exit !found }' "$debian_table"
}

debian_suite() { debian_field 1 "$1" 2; }
debian_series() { debian_field 2 "$1" 3; }
debian_number() { debian_field 2 "$1" 1; }
debian_gcc() { debian_field 2 "$1" 4; }
debian_role() { debian_field 5 "$1" 2; }

arch_suite() {
    local k
    k=$(arch_field "$1" kernels)
    debian_suite "${k%%,*}"
}

# debian_fetch SUITE ARCH PACKAGE...: tests/lib/fetch-debian's lines for
# packages of that release, kept in the per-user cache: the first release
# as this machine's apt has it (its security updates with it), another
# through the mirror that apt uses.
debian_fetch() {
    local lib=${arch_table%/cmake/arches}/tests/lib cache
    cache=$("$lib/cache" --root)
    if [ "$1" = "$(debian_role first)" ]; then
        "$lib/fetch-debian" "$2" "$cache/debian-$2" "${@:3}"
    else
        "$lib/fetch-debian" --suite "$1" "$2" "$cache/debian-$1-$2" "${@:3}"
    fi
}

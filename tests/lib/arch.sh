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
#                      kernels: its boards' release (bookworm, trixie)
#   debian_suite N     Debian N's code name; debian_series SUITE: the
#                      kernel series of that release (6.1, 6.12)
arch_table=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../cmake" && pwd)/arches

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

debian_suite() {
    case $1 in 11) echo bullseye ;; 12) echo bookworm ;; 13) echo trixie ;; *) return 1 ;; esac
}

debian_series() {
    case $1 in bookworm) echo 6.1 ;; trixie) echo 6.12 ;; *) return 1 ;; esac
}

arch_suite() {
    local k
    k=$(arch_field "$1" kernels)
    debian_suite "${k%%,*}"
}

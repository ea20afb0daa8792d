# SPDX-License-Identifier: MIT
# Reads the architecture table (target/common/arches) for bash scripts.
#   arch_load ARCH     sets arch_flavour, arch_karch, arch_kimage, arch_triplet, arch_sysroot,
#                      arch_loader, arch_qemu, arch_machine, arch_cpu,
#                      arch_console, arch_toolchain and arch_qemu_user ("-" as
#                      the table has it); fails on an architecture it lacks
#   arch_of_build DIR  the architecture a CMake build folder was made for
#   arch_list FIELD    the architectures that have FIELD (not "-"), in order
#   arch_field ARCH FIELD   prints FIELD of ARCH's row
arch_table=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/arches

arch_load() {
    local row
    row=$(awk -v a="$1" '!/^#/ && $1 == a' "$arch_table")
    if [ -z "$row" ]; then
        echo "no architecture $1 in target/common/arches" >&2
        return 1
    fi
    read -r _ arch_flavour arch_karch arch_kimage arch_triplet arch_sysroot arch_loader arch_qemu arch_machine arch_cpu \
        arch_console arch_toolchain arch_qemu_user <<<"$row"
    arch=$1
}

arch_of_build() {
    sed -n 's/^BUTTON_DEB_ARCH:STRING=//p' "$1/CMakeCache.txt"
}

arch_list() {
    awk -v f="$1" '
        /^# arch / { for (i = 2; i <= NF; i++) col[$i] = i - 1 }
        !/^#/ && NF && $col[f] != "-" { print $1 }' "$arch_table"
}

arch_field() {
    awk -v a="$1" -v f="$2" '
        /^# arch / { for (i = 2; i <= NF; i++) col[$i] = i - 1 }
        !/^#/ && $1 == a { print $col[f] }' "$arch_table"
}

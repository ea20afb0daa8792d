# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The options every machine's test script takes from machines/run:
#   --arch ARCH --build DIR --out DIR [--NAME VALUE]... [ARG...]
# machine_options "$@" sets build (made absolute) and out, board (the
# machine's architecture: ARCH, else the build's), kernel_arch (ARCH where
# it is not the build's, else empty), opt_NAME for each --NAME VALUE
# ("-" in NAME as "_"), and args to the rest.
machine_options() {
    local o
    board='' build='' out='' args=()
    while [ $# -gt 0 ]; do
        case $1 in
        --arch) board=$2; shift 2 ;;
        --build | --out) printf -v "${1#--}" '%s' "$2"; shift 2 ;;
        --*) o=${1#--}; printf -v "opt_${o//-/_}" '%s' "$2"; shift 2 ;;
        *) args+=("$1"); shift ;;
        esac
    done
    [ -n "$build" ] && [ -n "$out" ] ||
        { echo "usage: $0 [--arch ARCH] --build DIR --out DIR [OPTION VALUE]... [ARG...] (machines/run calls it)" >&2; exit 2; }
    build=$(cd "$build" && pwd) || exit 2
    kernel_arch=''
    local own
    own=$(sed -n 's/^BUTTON_DEB_ARCH:STRING=//p' "$build/CMakeCache.txt")
    board=${board:-$own}
    # shellcheck disable=SC2034 # for the machine's script
    [ "$board" = "$own" ] || kernel_arch=$board
}

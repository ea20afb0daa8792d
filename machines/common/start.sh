# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The start of every machine's test script, sourced with the script's own
# arguments (. "$(dirname "$0")/../common/start.sh"):
#   here (the machine's folder), src (the tree), common (machines/common),
#   lib (tests/lib), and the architecture table's reader, tests/lib/arch.sh;
#   skip MESSAGE: says SKIPPED and exits 77;
#   need ARCH TOOL...: machines/common/boot --need, which skips naming the
#   Debian package of a missing tool;
#   and, but for a script's own cache fill (--fill ...), the options that
#   machines/run passes: --arch ARCH --build DIR --out DIR [--NAME VALUE]...
#   [ARG...], which set build (made absolute) and out, board (the machine's
#   architecture: ARCH, else the build's), kernel_arch (ARCH where it is
#   not the build's, else empty), opt_NAME for each --NAME VALUE ("-" in
#   NAME as "_"), and args to the rest.
# shellcheck disable=SC2034 # the variables are for the script that sources this
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
common=$src/machines/common
lib=$src/tests/lib
# shellcheck source=SCRIPTDIR/../../tests/lib/arch.sh
. "$lib/arch.sh"

skip() { echo "SKIPPED: $*"; exit 77; }
need() { "$common/boot" --need "$@" || exit; }

machine_options() {
    local o own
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
    own=$(sed -n 's/^BUTTON_DEB_ARCH:STRING=//p' "$build/CMakeCache.txt")
    board=${board:-$own}
    [ "$board" = "$own" ] || kernel_arch=$board
}
[ "${1:-}" = --fill ] || machine_options "$@"

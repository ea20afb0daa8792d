# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Helpers of the checks inside the systemd test machine, beside
# machines/common/checks.sh: the service's unit as systemd sees it.
UNIT=button_daemon.service

prop() { systemctl show -p "$1" --value "$UNIT"; }
active() { [ "$(prop ActiveState)" = active ]; }
inactive() { [ "$(prop ActiveState)" = inactive ]; }
not_failed() { [ "$(prop Result)" = success ] && ! systemctl -q is-failed "$UNIT"; }
none_left() { [ -z "$(pids_of "$DAEMON")" ] && [ -z "$(holders)" ]; }
# The one running service is MainPID, a child of init, with the device as descriptor 3.
one_main() {
    local main pids
    main=$(prop MainPID) pids=$(pids_of "$DAEMON")
    [ "$pids" = "$main " ] || { echo " MainPID $main, service processes: ${pids:-none}"; return; }
    [ "$(field "$main" 4)" = 1 ] || echo " the parent of $main is $(field "$main" 4), not 1"
    [ "$(readlink "/proc/$main/fd/3")" = /dev/buttons ] || echo " descriptor 3 of $main is $(readlink "/proc/$main/fd/3"), not /dev/buttons"
}

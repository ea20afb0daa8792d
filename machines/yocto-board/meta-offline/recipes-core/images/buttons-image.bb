# SPDX-License-Identifier: MIT
SUMMARY = "The Yocto board's image: BusyBox init, the service and the module"
DESCRIPTION = "Debian's BusyBox as init, base-files, the users' layer's \
button-daemon with its probe and buttons-module, built for Debian's kernel."
LICENSE = "MIT"
inherit image
# Made of the users' layer's recipes, which a world build may lack.
EXCLUDE_FROM_WORLD = "1"
IMAGE_INSTALL = "busybox-debian base-files modutils-initscripts button-daemon button-daemon-probe buttons-module"
IMAGE_LINGUAS = ""
IMAGE_FEATURES = ""
IMAGE_FSTYPES = "tar"
# No SDK is made here. The extensible SDK's class is inherited late, after
# this recipe's own lines, so its tasks go once parsing is done.
python () {
    for task in ('do_populate_sdk', 'do_populate_sdk_ext', 'do_sdk_depends'):
        bb.build.deltask(task, d)
}
# The board boots under the host's QEMU, not one built here.
IMAGE_CLASSES:remove = "qemuboot"
# Every package's scripts run when the root is made; none is left for boot.
ROOTFS_BOOTSTRAP_INSTALL = ""

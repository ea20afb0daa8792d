# SPDX-License-Identifier: MIT
SUMMARY = "A stand-in for initscripts"
DESCRIPTION = "update-rc.d.bbclass builds after initscripts; the board's own \
rcS (busybox-debian) does what oe-core's initscripts would, whose helpers are \
a download."
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://${COMMON_LICENSE_DIR}/MIT;md5=0835ade698e0bcf8506ecda2f7b4f302"
INHIBIT_DEFAULT_DEPS = "1"
ALLOW_EMPTY:${PN} = "1"
do_configure[noexec] = "1"
do_compile[noexec] = "1"
do_install[noexec] = "1"

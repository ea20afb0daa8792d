# SPDX-License-Identifier: MIT
SUMMARY = "The kernel's module tools, which Debian's headers have prepared"
DESCRIPTION = "Yocto's module class builds these first; Debian's headers \
tree already has them, so nothing is done but to wait for the tree."
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://${COMMON_LICENSE_DIR}/MIT;md5=0835ade698e0bcf8506ecda2f7b4f302"
INHIBIT_DEFAULT_DEPS = "1"
PACKAGE_ARCH = "${MACHINE_ARCH}"
S = "${UNPACKDIR}"
do_configure[depends] += "virtual/kernel:do_shared_workdir"
do_configure[noexec] = "1"
do_compile() {
	:
}
do_install[noexec] = "1"
ALLOW_EMPTY:${PN} = "1"

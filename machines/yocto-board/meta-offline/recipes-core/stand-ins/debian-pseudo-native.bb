# SPDX-License-Identifier: MIT
SUMMARY = "Debian's pseudo in place of pseudo-native"
DESCRIPTION = "Provides virtual/fakeroot-native, which the tasks that run \
under fakeroot depend on; FAKEROOTCMD is /usr/bin/pseudo (conf/distro/offline.conf)."
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://${COMMON_LICENSE_DIR}/MIT;md5=0835ade698e0bcf8506ecda2f7b4f302"
PROVIDES = "virtual/fakeroot-native pseudo-native"
inherit native
INHIBIT_DEFAULT_DEPS = "1"
do_configure[noexec] = "1"
do_compile[noexec] = "1"
do_install() {
	install -d ${D}${bindir}
}

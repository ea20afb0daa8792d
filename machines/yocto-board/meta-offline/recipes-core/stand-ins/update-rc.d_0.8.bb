# SPDX-License-Identifier: MIT
SUMMARY = "A stand-in for update-rc.d"
DESCRIPTION = "The links of an init script in /etc/rcN.d, as \
update-rc.d.bbclass's postinst asks, at image time (native) and on the board."
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://${COMMON_LICENSE_DIR}/MIT;md5=0835ade698e0bcf8506ecda2f7b4f302"
SRC_URI = "file://update-rc.d"
S = "${UNPACKDIR}"
INHIBIT_DEFAULT_DEPS:class-native = "1"
do_configure[noexec] = "1"
do_compile[noexec] = "1"
do_install() {
	install -D -m 0755 ${S}/update-rc.d ${D}${sbindir}/update-rc.d
}
BBCLASSEXTEND = "native"

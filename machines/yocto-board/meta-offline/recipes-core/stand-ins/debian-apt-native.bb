# SPDX-License-Identifier: MIT
SUMMARY = "The host's apt and dpkg in place of apt-native"
DESCRIPTION = "The configuration that the deb package manager of the image \
class expects of apt-native, for the host's apt and dpkg (HOSTTOOLS), and \
a dpkg that gives maintainer scripts the root as Yocto's does."
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://${COMMON_LICENSE_DIR}/MIT;md5=0835ade698e0bcf8506ecda2f7b4f302"
PROVIDES = "apt-native"
SRC_URI = "file://apt.conf.sample file://dpkg"
S = "${UNPACKDIR}"
inherit native
INHIBIT_DEFAULT_DEPS = "1"
do_configure[noexec] = "1"
do_compile[noexec] = "1"
do_install() {
	install -D -m 0644 ${S}/apt.conf.sample ${D}${sysconfdir}/apt/apt.conf.sample
	install -D -m 0755 ${S}/dpkg ${D}${bindir}/dpkg
}

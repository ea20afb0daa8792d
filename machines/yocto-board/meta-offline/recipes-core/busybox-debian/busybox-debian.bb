# SPDX-License-Identifier: MIT
SUMMARY = "Debian's BusyBox, prebuilt, as the board's init and shell"
DESCRIPTION = "Debian's busybox-static of the board's architecture (its .deb \
named by DEBIAN_BUSYBOX_DEB, fetched by the board's test) with oe-core's own \
inittab, rcS and rcK of its busybox recipes: BusyBox's source is a download."
LICENSE = "GPL-2.0-only"
LIC_FILES_CHKSUM = "file://${COMMON_LICENSE_DIR}/GPL-2.0-only;md5=801f80980d171dd6425610833a22dbe6"
PROVIDES = "busybox"
RPROVIDES:${PN} = "busybox busybox-inittab virtual-init-manager"
FILESEXTRAPATHS:prepend := "${COREBASE}/meta/recipes-core/busybox/files:"
DEBIAN_BUSYBOX_DEB ??= ""
SRC_URI = "file://${DEBIAN_BUSYBOX_DEB};subdir=deb \
    file://inittab \
    file://rcS \
    file://rcK \
    file://rcS.default"
S = "${UNPACKDIR}"
INHIBIT_PACKAGE_STRIP = "1"
INSANE_SKIP:${PN} = "already-stripped"
do_configure[noexec] = "1"
do_compile[noexec] = "1"
# Its applets' links are made where the board's image is put together:
# only the program itself knows their list.
do_install() {
	install -d ${D}${base_bindir} ${D}${base_sbindir}
	install -m 0755 $(ls ${S}/deb/bin/busybox ${S}/deb/usr/bin/busybox 2>/dev/null | head -n 1) ${D}${base_bindir}/busybox
	ln -s busybox ${D}${base_bindir}/sh
	ln -s ../bin/busybox ${D}${base_sbindir}/init
	install -D -m 0644 ${S}/inittab ${D}${sysconfdir}/inittab
	install -D -m 0755 ${S}/rcS ${D}${sysconfdir}/init.d/rcS
	install -D -m 0755 ${S}/rcK ${D}${sysconfdir}/init.d/rcK
	install -D -m 0644 ${S}/rcS.default ${D}${sysconfdir}/default/rcS
}
FILES:${PN} = "${base_bindir} ${base_sbindir} ${sysconfdir}"

# SPDX-License-Identifier: MIT
SUMMARY = "Debian's BusyBox, prebuilt, as the board's init and shell"
DESCRIPTION = "Debian's busybox-static of the board's architecture (its .deb \
put in DL_DIR by the board's test), with an inittab and an rcS of the \
board's: BusyBox's own source is a download."
LICENSE = "GPL-2.0-only"
LIC_FILES_CHKSUM = "file://${COMMON_LICENSE_DIR}/GPL-2.0-only;md5=801f80980d171dd6425610833a22dbe6"
PROVIDES = "busybox"
RPROVIDES:${PN} = "busybox virtual-init-manager"
SRC_URI = "file://${DEBIAN_BUSYBOX_DEB};subdir=deb \
    file://inittab \
    file://rcS"
DEBIAN_BUSYBOX_DEB ??= "busybox-static.deb"
S = "${UNPACKDIR}"
INHIBIT_PACKAGE_STRIP = "1"
INHIBIT_PACKAGE_DEBUG_SPLIT = "1"
INSANE_SKIP:${PN} = "already-stripped"
do_configure[noexec] = "1"
do_compile[noexec] = "1"
do_install() {
	install -d ${D}${base_bindir} ${D}${base_sbindir} ${D}${sysconfdir}/init.d
	install -m 0755 $(ls ${S}/deb/bin/busybox ${S}/deb/usr/bin/busybox 2>/dev/null | head -n 1) ${D}${base_bindir}/busybox
	ln -s busybox ${D}${base_bindir}/sh
	ln -s ../bin/busybox ${D}${base_sbindir}/init
	install -m 0644 ${S}/inittab ${D}${sysconfdir}/inittab
	install -m 0755 ${S}/rcS ${D}${sysconfdir}/init.d/rcS
}
FILES:${PN} = "${base_bindir} ${base_sbindir} ${sysconfdir}"

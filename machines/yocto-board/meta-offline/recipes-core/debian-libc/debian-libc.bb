# SPDX-License-Identifier: MIT
SUMMARY = "Debian's cross C library and compiler libraries, prebuilt"
DESCRIPTION = "glibc, libgcc and libstdc++ of Debian's cross toolchain \
(/usr/TRIPLET) in place of the recipes that would build them: the compiler \
finds them there; this recipe provides them and packages the shared ones."
LICENSE = "GPL-2.0-only & LGPL-2.1-only & GPL-3.0-with-GCC-exception"
LIC_FILES_CHKSUM = "file://${COMMON_LICENSE_DIR}/LGPL-2.1-only;md5=1a6d268fd218675ffea8be556788b780"

PROVIDES = "virtual/libc virtual/compilerlibs virtual/libiconv virtual/libintl virtual/crypt libgcc libgcc-initial"
INHIBIT_DEFAULT_DEPS = "1"
EXCLUDE_FROM_WORLD = "1"
# Copied as Debian built them: already stripped of nothing Yocto needs.
INHIBIT_PACKAGE_STRIP = "1"
INHIBIT_PACKAGE_DEBUG_SPLIT = "1"
INSANE_SKIP:${PN} = "already-stripped ldflags dev-so"

# The triplet of Debian's cross tools for the target (the board's local.conf).
DEBIAN_TRIPLET ??= ""

do_configure[noexec] = "1"
do_compile[noexec] = "1"
do_install() {
	sysroot=/usr/${DEBIAN_TRIPLET}/lib
	install -d ${D}${base_libdir}
	for f in $sysroot/ld-linux-*.so.* $sysroot/libc.so.6 $sysroot/libm.so.6 $sysroot/libpthread.so.0 \
		$sysroot/libdl.so.2 $sysroot/librt.so.1 $sysroot/libresolv.so.2 $sysroot/libgcc_s.so.1 \
		$sysroot/libstdc++.so.6; do
		cp -L $f ${D}${base_libdir}/
	done
}

PACKAGES = "${PN}"
FILES:${PN} = "${base_libdir}"
RPROVIDES:${PN} = "glibc libc6 libgcc libgcc1 libstdc++ libstdc++6 eglibc virtual-libc ldd"

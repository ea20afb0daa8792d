# SPDX-License-Identifier: MIT
SUMMARY = "Debian's kernel, as the kernel that modules are built against"
DESCRIPTION = "The board boots Debian's kernel of its row; this recipe lays \
out that kernel's headers tree (DEBIAN_KERNEL_TREE, made by the board's test \
from Debian's linux-headers packages) where Yocto's module class builds \
against it, and names its version."
LICENSE = "GPL-2.0-only"
LIC_FILES_CHKSUM = "file://${COMMON_LICENSE_DIR}/GPL-2.0-only;md5=801f80980d171dd6425610833a22dbe6"
PROVIDES = "virtual/kernel"
inherit kernel-arch

DEBIAN_KERNEL_TREE ??= ""
DEBIAN_KERNEL_VERSION ??= ""
KERNEL_PACKAGE_NAME ??= "kernel"
KERNEL_VERSION = "${DEBIAN_KERNEL_VERSION}"
PACKAGE_ARCH = "${MACHINE_ARCH}"
INHIBIT_DEFAULT_DEPS = "1"

do_configure[noexec] = "1"
do_compile[noexec] = "1"
do_install[noexec] = "1"

do_shared_workdir[cleandirs] = "${STAGING_KERNEL_BUILDDIR}"
# The headers tree links its build scripts relatively; they are linked
# back to where they are, and the source directory is the same tree, as
# Debian's headers are both.
do_shared_workdir() {
	cp -a ${DEBIAN_KERNEL_TREE}/. ${STAGING_KERNEL_BUILDDIR}/
	for link in scripts tools; do
		ln -sfn "$(readlink -f ${DEBIAN_KERNEL_TREE}/$link)" \
			${STAGING_KERNEL_BUILDDIR}/$link
	done
	rm -rf ${STAGING_KERNEL_DIR}
	ln -sfn ${STAGING_KERNEL_BUILDDIR} ${STAGING_KERNEL_DIR}
	echo ${KERNEL_VERSION} >${STAGING_KERNEL_BUILDDIR}/kernel-abiversion
	: >${STAGING_KERNEL_BUILDDIR}/kernel-localversion
}
addtask shared_workdir after do_compile before do_build

# The package that modules' packages depend on; the kernel itself is Debian's.
PACKAGES = "kernel-${KERNEL_VERSION}"
ALLOW_EMPTY:kernel-${KERNEL_VERSION} = "1"

# Images wait on the kernel's deploy; the board boots Debian's own image.
do_deploy[noexec] = "1"
addtask deploy after do_install before do_build

# What the image's depmod reads, as the kernel class leaves it: the
# version. Debian's System.map is a stub, so depmod goes without one.
emit_depmod_pkgdata() {
	install -d ${PKGDESTWORK}/${KERNEL_PACKAGE_NAME}-depmod
	echo ${KERNEL_VERSION} >${PKGDESTWORK}/${KERNEL_PACKAGE_NAME}-depmod/${KERNEL_PACKAGE_NAME}-abiversion
}
PACKAGEFUNCS += "emit_depmod_pkgdata"

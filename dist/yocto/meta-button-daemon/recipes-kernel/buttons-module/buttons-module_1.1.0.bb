# SPDX-License-Identifier: MIT
SUMMARY = "/dev/buttons from the input layer's keys, for button-daemon"
DESCRIPTION = "The buttons kernel module: /dev/buttons from the keys that \
the kernel's input layer reports (gpio-keys buttons, keyboards), as \
button-daemon asks it. Loaded at boot (KERNEL_MODULE_AUTOLOAD)."
SECTION = "kernel"

require recipes-support/button-daemon/button-daemon.inc
LICENSE = "GPL-2.0-only | MIT"
LIC_FILES_CHKSUM = "file://buttons.c;beginline=1;endline=1;md5=107a173833ee0b60d07de595965ecd52"

inherit module

S = "${UNPACKDIR}/${BP}/module"

KERNEL_MODULE_AUTOLOAD += "buttons"
RPROVIDES:${PN} += "kernel-module-buttons"

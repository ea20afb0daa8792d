# SPDX-License-Identifier: MIT
# The checkout's own sources (a tarball of what git tracks, made by the
# board's test into the build's checkout/ folder), in place of the release's.
FILESEXTRAPATHS:prepend := "${TOPDIR}/checkout:"
SRC_URI = "file://button-daemon-checkout.tar.gz"
S = "${UNPACKDIR}/button-daemon-checkout"

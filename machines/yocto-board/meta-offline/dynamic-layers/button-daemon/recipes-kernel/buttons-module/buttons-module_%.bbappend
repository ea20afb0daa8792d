# SPDX-License-Identifier: MIT
# The checkout's own sources, as for button-daemon; and the module's keys
# on those that the board's QEMU can press: sleep and wake for reset and
# one-touch.
FILESEXTRAPATHS:prepend := "${TOPDIR}/checkout:"
SRC_URI = "file://button-daemon-checkout.tar.gz"
S = "${UNPACKDIR}/button-daemon-checkout/module"
KERNEL_MODULE_PROBECONF += "buttons"
module_conf_buttons = "options buttons reset_key=142 one_touch_key=143 dyndbg=+p"

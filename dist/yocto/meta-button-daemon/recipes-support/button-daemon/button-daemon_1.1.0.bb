# SPDX-License-Identifier: MIT
SUMMARY = "Daemon for a board's power, reset and one-touch buttons"
DESCRIPTION = "A small daemon that polls the button driver through \
/dev/buttons twice a second and runs the board's action scripts in \
/etc/sysconfig/system-script/ on long holds of the power, reset and one-touch \
buttons. The scripts are the board's, not part of this recipe."
SECTION = "utils"

require button-daemon.inc

inherit cmake update-rc.d systemd

EXTRA_OECMAKE = "-DBUTTON_TESTS=OFF -DBUTTON_DKMS=OFF -DBUTTON_WERROR=OFF \
    -DBUTTON_SYSTEMD_UNITDIR=${systemd_system_unitdir} \
    -DBUTTON_UDEV_RULESDIR=${nonarch_base_libdir}/udev/rules.d"

# The systemd class keeps the init script, or the unit, for the image's init
# manager; the udev rule, which tags the device for the unit, goes with it.
do_install:append() {
	if ${@bb.utils.contains('DISTRO_FEATURES', 'systemd', 'false', 'true', d)}; then
		rm -r ${D}${nonarch_base_libdir}/udev
		(cd ${D} && rmdir -p ${nonarch_base_libdir#/} 2>/dev/null || :)
	fi
}

INITSCRIPT_NAME = "button_daemon"
INITSCRIPT_PARAMS = "defaults 50"
SYSTEMD_SERVICE:${PN} = "button_daemon.service"

# The driver's check on its own: the init script asks it when it is there.
PACKAGES =+ "${PN}-probe"
FILES:${PN}-probe = "${sbindir}/buttons_probe"
RRECOMMENDS:${PN} = "${PN}-probe"
FILES:${PN} += "${nonarch_base_libdir}/udev/rules.d"

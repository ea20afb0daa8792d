################################################################################
#
# button-daemon
#
################################################################################

# The project's newest source release (dist/releases), which
# tools/source-tarball makes in the clone this tree is part of; to build the
# clone itself, set BUTTON_DAEMON_OVERRIDE_SRCDIR (see the README).
BUTTON_DAEMON_VERSION = 1.1.0
BUTTON_DAEMON_SITE = file://$(BR2_EXTERNAL_BUTTON_DAEMON_PATH)/../../build/releases
BUTTON_DAEMON_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude=/build
BUTTON_DAEMON_LICENSE = MIT
BUTTON_DAEMON_LICENSE_FILES = LICENSE
BUTTON_DAEMON_CONF_OPTS = \
	-DBUTTON_TESTS=OFF \
	-DBUTTON_DKMS=OFF \
	-DBUTTON_WERROR=OFF

ifeq ($(BR2_INIT_SYSTEMD),y)
define BUTTON_DAEMON_REMOVE_INIT_SCRIPT
	rm -f $(TARGET_DIR)/etc/init.d/button_daemon
endef
BUTTON_DAEMON_POST_INSTALL_TARGET_HOOKS += BUTTON_DAEMON_REMOVE_INIT_SCRIPT
else
BUTTON_DAEMON_CONF_OPTS += -DBUTTON_INIT_RCS=ON
# The unit and its udev rule serve only systemd: they go, with the folders
# that only they were in.
define BUTTON_DAEMON_REMOVE_SYSTEMD_FILES
	rm -f $(TARGET_DIR)/usr/lib/systemd/system/button_daemon.service
	rm -f $(TARGET_DIR)/usr/lib/udev/rules.d/60-button_daemon.rules
	rmdir -p --ignore-fail-on-non-empty $(TARGET_DIR)/usr/lib/systemd/system \
		$(TARGET_DIR)/usr/lib/udev/rules.d
endef
BUTTON_DAEMON_POST_INSTALL_TARGET_HOOKS += BUTTON_DAEMON_REMOVE_SYSTEMD_FILES
endif

$(eval $(cmake-package))

################################################################################
#
# button-daemon
#
################################################################################

# Built from the source tree this external tree is part of.
BUTTON_DAEMON_VERSION = 1.1.0
BUTTON_DAEMON_SITE = $(BR2_EXTERNAL_BUTTON_DAEMON_PATH)/../..
BUTTON_DAEMON_SITE_METHOD = local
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
# The unit and its udev rule serve only systemd.
define BUTTON_DAEMON_REMOVE_SYSTEMD_FILES
	rm -f $(TARGET_DIR)/usr/lib/systemd/system/button_daemon.service
	rm -f $(TARGET_DIR)/usr/lib/udev/rules.d/60-button_daemon.rules
endef
BUTTON_DAEMON_POST_INSTALL_TARGET_HOOKS += BUTTON_DAEMON_REMOVE_SYSTEMD_FILES
endif

$(eval $(cmake-package))

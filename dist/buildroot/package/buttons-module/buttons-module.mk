################################################################################
#
# buttons-module
#
################################################################################

# The module/ folder of button-daemon's source release, from the same
# tarball; BUTTONS_MODULE_OVERRIDE_SRCDIR builds a clone's (see the README).
BUTTONS_MODULE_VERSION = $(BUTTON_DAEMON_VERSION)
BUTTONS_MODULE_SOURCE = button-daemon-$(BUTTONS_MODULE_VERSION).tar.gz
BUTTONS_MODULE_SITE = $(BUTTON_DAEMON_SITE)
BUTTONS_MODULE_DL_SUBDIR = button-daemon
BUTTONS_MODULE_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude=/build
BUTTONS_MODULE_LICENSE = GPL-2.0-only or MIT
BUTTONS_MODULE_LICENSE_FILES = LICENSE
BUTTONS_MODULE_MODULE_SUBDIRS = module

$(eval $(kernel-module))
$(eval $(generic-package))

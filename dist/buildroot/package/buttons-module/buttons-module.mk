################################################################################
#
# buttons-module
#
################################################################################

# The module/ folder of the source tree this external tree is part of.
BUTTONS_MODULE_VERSION = $(BUTTON_DAEMON_VERSION)
BUTTONS_MODULE_SITE = $(BR2_EXTERNAL_BUTTON_DAEMON_PATH)/../..
BUTTONS_MODULE_SITE_METHOD = local
BUTTONS_MODULE_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude=/build
BUTTONS_MODULE_LICENSE = GPL-2.0-only or MIT
BUTTONS_MODULE_LICENSE_FILES = LICENSE
BUTTONS_MODULE_MODULE_SUBDIRS = module

$(eval $(kernel-module))
$(eval $(generic-package))

# SPDX-License-Identifier: MIT
# Installs the init integration for the prefix given at install time (which
# may differ from the one configured): the systemd unit, the udev rule that
# starts it with /dev/buttons, and the SysV/BusyBox init script, each naming
# the installed daemon.
# Expects BUTTON_DIST, BUTTON_BINARY_DIR, BUTTON_SBINDIR, BUTTON_INIT_RCS,
# BUTTON_SYSTEMD_UNITDIR and BUTTON_UDEV_RULESDIR (empty: under the prefix).
set(CMAKE_INSTALL_FULL_SBINDIR "${CMAKE_INSTALL_PREFIX}/${BUTTON_SBINDIR}")
string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr" OR prefix STREQUAL "")
  set(etc_dir /etc)
else()
  set(etc_dir "${prefix}/etc")
endif()
# Configured in a folder of this install's own: installs and packagings from
# one build tree may run at once (the tests do).
string(RANDOM LENGTH 8 unique)
string(MD5 unique "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}|${unique}")
set(work "${BUTTON_BINARY_DIR}/dist/install-${unique}")
if(BUTTON_INIT_RCS)
  set(init_name S50button_daemon)
  set(BUTTON_INIT_WAIT 30)
else()
  set(init_name button_daemon)
  set(BUTTON_INIT_WAIT 0)
endif()
set(unit_dir "${BUTTON_SYSTEMD_UNITDIR}")
if(NOT unit_dir)
  set(unit_dir "${prefix}/lib/systemd/system")
endif()
set(rules_dir "${BUTTON_UDEV_RULESDIR}")
if(NOT rules_dir)
  set(rules_dir "${prefix}/lib/udev/rules.d")
endif()
configure_file(${BUTTON_DIST}/button_daemon.service.in ${work}/button_daemon.service @ONLY)
configure_file(${BUTTON_DIST}/button_daemon.init.in ${work}/init.d/${init_name} @ONLY)
file(INSTALL ${work}/button_daemon.service DESTINATION "${unit_dir}")
file(INSTALL ${work}/init.d/${init_name} DESTINATION "${etc_dir}/init.d"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(INSTALL ${BUTTON_DIST}/60-button_daemon.rules DESTINATION "${rules_dir}")
file(REMOVE_RECURSE ${work})

# SPDX-License-Identifier: MIT
# Shared by the cross toolchain files, which set BUTTON_DEB_ARCH: its row of
# the architecture table gives Debian's cross compiler, its sysroot alone for
# libraries and headers, and the user-mode emulator that runs what is built.
include(${CMAKE_CURRENT_LIST_DIR}/arches.cmake)
button_arch_field(${BUTTON_DEB_ARCH} triplet triple)
button_arch_field(${BUTTON_DEB_ARCH} sysroot sysroot)
button_arch_field(${BUTTON_DEB_ARCH} qemu_user qemu_user)
if(NOT triple)
  message(FATAL_ERROR "no architecture ${BUTTON_DEB_ARCH} in target/common/arches")
endif()
string(REGEX REPLACE "-.*" "" processor ${triple})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_FIND_ROOT_PATH ${sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu_user} -L ${sysroot})

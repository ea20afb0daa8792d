# SPDX-License-Identifier: MIT
# Shared by the cross toolchain files, which set BUTTON_DEB_ARCH (and
# BUTTON_LIBC musl for a build against musl): its row of the architecture
# table gives Debian's cross compiler, its sysroot alone for libraries and
# headers (musl's, from target/common/musl-sysroot, through its specs file),
# and the user-mode emulator that runs what is built.
include(${CMAKE_CURRENT_LIST_DIR}/arches.cmake)
button_arch_field(${BUTTON_DEB_ARCH} triplet triple)
button_arch_field(${BUTTON_DEB_ARCH} sysroot sysroot)
button_arch_field(${BUTTON_DEB_ARCH} qemu_user qemu_user)
button_arch_field(${BUTTON_DEB_ARCH} loader loader)
if(NOT triple)
  message(FATAL_ERROR "no architecture ${BUTTON_DEB_ARCH} in target/common/arches")
endif()
string(REGEX REPLACE "-.*" "" processor ${triple})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
if(BUTTON_LIBC STREQUAL "musl")
  button_arch_field(${BUTTON_DEB_ARCH} musl musl_triplet)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../target/common/musl-sysroot ${BUTTON_DEB_ARCH}
    OUTPUT_VARIABLE sysroot OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE musl_found)
  if(NOT musl_found EQUAL 0 OR NOT musl_triplet)
    message(FATAL_ERROR "no musl for ${BUTTON_DEB_ARCH} (target/common/musl-sysroot)")
  endif()
  button_arch_field(${BUTTON_DEB_ARCH} musl_loader loader)
  set(musl_specs "-specs=${sysroot}/musl-gcc.specs")
  set(CMAKE_C_FLAGS_INIT ${musl_specs})
  set(CMAKE_CXX_FLAGS_INIT ${musl_specs})
  # (the compile flags are in every link line too). C++ links through the C
  # driver: Debian's libstdc++ is glibc's, and the service needs nothing of it.
  set(CMAKE_CXX_LINK_EXECUTABLE "${triple}-gcc <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
endif()
set(CMAKE_FIND_ROOT_PATH ${sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# qemu-user starts the C library's dynamic loader as the program, and the
# loader maps the program and its libraries itself. On some hosts a program
# whose loader qemu-user mapped faults or hangs in the child of fork()
# (docs/testing.md, "qemu-user and fork"); test.emulator_fork tells.
# A static program runs through the same command: the loader refuses it,
# so nothing here runs one (the static builds test their dynamic twins).
if(qemu_user)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu_user} -L ${sysroot} ${sysroot}/lib/${loader} --library-path ${sysroot}/lib)
  set(BUTTON_QEMU_USER ${qemu_user} -L ${sysroot})
endif()

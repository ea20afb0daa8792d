# SPDX-License-Identifier: MIT
# The one toolchain file of every build for another architecture or C
# library, fed by the architecture table (cmake/arches) from two
# cache variables: BUTTON_DEB_ARCH (armhf, armel, arm64, riscv64, amd64)
# and BUTTON_LIBC (empty for glibc, or musl). Its row gives Debian's cross
# compiler, its sysroot alone for libraries and headers (musl's, from
# tests/lib/musl-sysroot, through its specs file), and the user-mode
# emulator that runs what is built:
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain.cmake -DBUTTON_DEB_ARCH=armhf
if(NOT BUTTON_DEB_ARCH)
  message(FATAL_ERROR "cmake/toolchain.cmake: say which architecture, e.g. -DBUTTON_DEB_ARCH=armhf")
endif()
# try_compile projects read this file again: the two settings go with it.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BUTTON_DEB_ARCH BUTTON_LIBC)
include(${CMAKE_CURRENT_LIST_DIR}/arches.cmake)
button_arch_field(${BUTTON_DEB_ARCH} triplet triple)
button_arch_field(${BUTTON_DEB_ARCH} sysroot sysroot)
button_arch_field(${BUTTON_DEB_ARCH} qemu_user qemu_user)
button_arch_field(${BUTTON_DEB_ARCH} loader loader)
if(NOT triple)
  message(FATAL_ERROR "no architecture ${BUTTON_DEB_ARCH} in cmake/arches")
endif()
string(REGEX REPLACE "-.*" "" processor ${triple})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
if(BUTTON_LIBC STREQUAL "musl")
  button_arch_field(${BUTTON_DEB_ARCH} musl musl_triplet)
  button_arch_field(${BUTTON_DEB_ARCH} musl_loader loader)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tests/lib/musl-sysroot ${BUTTON_DEB_ARCH}
    OUTPUT_VARIABLE sysroot OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE musl_found)
  if(NOT musl_found EQUAL 0 OR NOT musl_triplet)
    message(FATAL_ERROR "no musl for ${BUTTON_DEB_ARCH} (tests/lib/musl-sysroot)")
  endif()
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
# (docs/testing.md, "qemu-user and fork"); emulator.fork tells.
# A static program cannot run through it: nothing here runs one under the
# emulator (the static builds test their dynamic twins).
if(qemu_user)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu_user} -L ${sysroot} ${sysroot}/lib/${loader} --library-path ${sysroot}/lib)
  set(BUTTON_QEMU_USER ${qemu_user} -L ${sysroot})
endif()

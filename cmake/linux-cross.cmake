# What the Linux cross builds share; each toolchain file sets
# ZIRNHTML_CROSS_TRIPLET (the Debian cross compiler's prefix) and
# ZIRNHTML_QEMU (the qemu-user program for the processor) and includes this.
# The programs are linked dynamically, as the target's distribution links
# its own, and qemu-user runs them, the test suite included, with the
# target's libraries that Debian's cross compiler brings along
# (/usr/TRIPLET/lib, the libc6-ARCH-cross packages). ZIRNHTML_CROSS_STATIC
# links them statically instead, for a bare qemu-user and for counting
# instructions without a loader (bench/cross-instructions); such a build
# makes no .deb, since a distribution takes no statically linked program.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ZIRNHTML_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZIRNHTML_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZIRNHTML_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

option(ZIRNHTML_CROSS_STATIC "Link the cross-built programs statically (no .deb)" OFF)
if(ZIRNHTML_CROSS_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# Debian's qemu-user-static, else qemu-user's dynamically linked program.
# -L: the target's loader comes from the cross folder. -E: so do its
# libraries, ahead of those the build machine's loader cache names: on a
# machine with 32-bit x86 libraries of its own (libc6-i386, /lib32), the
# i686 loader would take that C library, built apart from it, and a
# program that forks would hang in the child. The programs that run under
# it inherit the setting, the program the tests start included.
find_program(ZIRNHTML_QEMU_PROGRAM NAMES ${ZIRNHTML_QEMU}-static ${ZIRNHTML_QEMU})
if(ZIRNHTML_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZIRNHTML_QEMU_PROGRAM})
  if(NOT ZIRNHTML_CROSS_STATIC)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR
         -L ${CMAKE_FIND_ROOT_PATH} -E LD_LIBRARY_PATH=${CMAKE_FIND_ROOT_PATH}/lib)
  endif()
endif()

# What the Linux cross builds share; each toolchain file sets
# ZIRNHTML_CROSS_TRIPLET (the Debian cross compiler's prefix) and
# ZIRNHTML_QEMU (the qemu-user program for the processor) and includes this.
# The programs are linked statically, so qemu-user runs them, the test suite
# included, without the target's libraries on the build machine.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ZIRNHTML_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZIRNHTML_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZIRNHTML_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's qemu-user-static, else qemu-user's dynamically linked program.
find_program(ZIRNHTML_QEMU_PROGRAM NAMES ${ZIRNHTML_QEMU}-static ${ZIRNHTML_QEMU})
if(ZIRNHTML_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZIRNHTML_QEMU_PROGRAM})
endif()

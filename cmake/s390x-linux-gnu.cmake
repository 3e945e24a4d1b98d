# Cross-compiles for IBM Z Linux (64-bit, big-endian) with Debian's
# g++-s390x-linux-gnu and runs the tests under qemu-s390x:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZIRNHTML_CROSS_TRIPLET s390x-linux-gnu)
set(ZIRNHTML_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

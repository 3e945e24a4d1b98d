# Cross-compiles for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu
# and runs the tests under qemu-aarch64:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZIRNHTML_CROSS_TRIPLET aarch64-linux-gnu)
set(ZIRNHTML_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Cross-compiles for 32-bit x86 Linux with SSE2 (Pentium 4 and newer, as
# distributions that still ship i386 build it) with Debian's
# g++-i686-linux-gnu and runs the tests under qemu-i386:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
# -DZIRNHTML_I686_FLAGS=-mno-sse2 builds for processors without it.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZIRNHTML_CROSS_TRIPLET i686-linux-gnu)
set(ZIRNHTML_QEMU qemu-i386)
set(ZIRNHTML_I686_FLAGS -msse2 CACHE STRING "Instruction set flags of the i686 build")
set(CMAKE_C_FLAGS_INIT "${ZIRNHTML_I686_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZIRNHTML_I686_FLAGS}")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Cross-compiles zirnhtml.exe for 64-bit Windows with Debian's MinGW-w64 and
# runs the tests under Wine:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZIRNHTML_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex.
set(CMAKE_C_COMPILER ${ZIRNHTML_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZIRNHTML_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZIRNHTML_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZIRNHTML_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program links the runtime in, so nothing needs a DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# wine64 on PATH, else Debian's 64-bit loader, else plain wine.
find_program(ZIRNHTML_WINE NAMES wine64)
if(NOT ZIRNHTML_WINE)
  find_program(ZIRNHTML_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
endif()
if(NOT ZIRNHTML_WINE)
  find_program(ZIRNHTML_WINE NAMES wine)
endif()
if(ZIRNHTML_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZIRNHTML_WINE})
endif()

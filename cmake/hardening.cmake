# The flags a distribution builds its packages with, for the program that
# ships (zirnhtml_harden(TARGET...)): the equivalent of Debian's
# dpkg-buildflags with hardening=+all (stack protector, _FORTIFY_SOURCE=2,
# stack clash protection, -fcf-protection on x86, full RELRO with BIND_NOW,
# PIE), and the source and build folders kept out of the binary, so that
# two clones in different folders build the same bytes. Each flag is used
# only where the compiler or linker takes it; builds for the sanitizers or
# the fuzzer, and Windows, are left as they are.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

set(zirnhtml_harden_compile "")
set(zirnhtml_harden_link "")
set(zirnhtml_harden_pie OFF)
set(zirnhtml_fortify "")
if(ZIRNHTML_HARDEN AND NOT ZIRNHTML_SANITIZE AND NOT ZIRNHTML_FUZZ AND NOT WIN32
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(zirnhtml_candidates -fstack-protector-strong -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    list(APPEND zirnhtml_candidates -fcf-protection)
  endif()
  foreach(flag ${zirnhtml_candidates})
    string(MAKE_C_IDENTIFIER "ZIRNHTML_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
      list(APPEND zirnhtml_harden_compile ${flag})
    endif()
  endforeach()
  # glibc's checked string and memory functions need optimisation; a
  # _FORTIFY_SOURCE the builder set in the flags is theirs to keep.
  if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${CMAKE_BUILD_TYPE}}" MATCHES "_FORTIFY_SOURCE")
    set(zirnhtml_fortify "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  if(NOT APPLE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,-z,relro -Wl,-z,now)
    check_cxx_source_compiles("int main() { return 0; }" ZIRNHTML_HAS_RELRO_NOW)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(ZIRNHTML_HAS_RELRO_NOW)
      list(APPEND zirnhtml_harden_link -Wl,-z,relro -Wl,-z,now)
    endif()
  endif()
  # A statically linked program (ZIRNHTML_CROSS_STATIC) has no loader to
  # move it.
  if(NOT "${CMAKE_EXE_LINKER_FLAGS}" MATCHES "(^| )-static( |$)")
    check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
    check_cxx_compiler_flag(-fPIE ZIRNHTML_HAS_FPIE)
    if(CMAKE_CXX_LINK_PIE_SUPPORTED AND ZIRNHTML_HAS_FPIE)
      set(zirnhtml_harden_pie ON)
    endif()
  endif()
  # Where a file was compiled is no part of the program: paths in it (from
  # __FILE__ and debug information) start at the source or build folder.
  check_cxx_compiler_flag(-ffile-prefix-map=a=b ZIRNHTML_HAS_FILE_PREFIX_MAP)
  if(ZIRNHTML_HAS_FILE_PREFIX_MAP)
    # The last map that matches wins: the build folder often lies inside
    # the source folder.
    list(APPEND zirnhtml_harden_compile -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
         -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
  endif()
endif()

# The hardening flags for each target; FORTIFY: the targets that get
# _FORTIFY_SOURCE as well.
function(zirnhtml_harden)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "FORTIFY")
  foreach(target ${arg_FORTIFY})
    target_compile_options(${target} PRIVATE ${zirnhtml_fortify})
  endforeach()
  foreach(target ${arg_UNPARSED_ARGUMENTS})
    target_compile_options(${target} PRIVATE ${zirnhtml_harden_compile})
    target_link_options(${target} PRIVATE ${zirnhtml_harden_link})
    if(zirnhtml_harden_pie)
      # -fPIE, not the -fPIC that CMake gives a static library: the code
      # goes into the program alone, and calls in it stay direct.
      target_compile_options(${target} PRIVATE -fPIE)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
      endif()
    endif()
  endforeach()
endfunction()

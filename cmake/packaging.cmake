# Installation, the .deb and the Windows zip.
include(GNUInstallDirs)
# dpkg and lintian want 0755 directories whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS zirnhtml RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32 AND CMAKE_OBJCOPY)
  # A stripped install (cpack's) also drops the compilers' version strings,
  # as Debian's dh_strip does (lintian: binary-has-unneeded-section).
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zirnhtml\"
    RESULT_VARIABLE removed)
  if(NOT removed EQUAL 0)
    message(FATAL_ERROR \"zirnhtml: ${CMAKE_OBJCOPY} could not remove .comment\")
  endif()
endif()")
endif()

# The package's changelog names its version and its maintainer.
set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(READ ${changelog} changelog_text)
if(NOT changelog_text MATCHES "^zirnhtml \\(([^)]+)\\)")
  message(FATAL_ERROR "${changelog}: the first line is not \"zirnhtml (VERSION) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${changelog} ends at ${CMAKE_MATCH_1}, the project is at ${PROJECT_VERSION}")
endif()
if(NOT changelog_text MATCHES "\n -- ([^\n]+>)  [A-Z][a-z][a-z], ([^\n]+)\n")
  message(FATAL_ERROR "${changelog}: no \" -- NAME <ADDRESS>  DATE\" line")
endif()
set(maintainer "${CMAKE_MATCH_1}")
# The top entry's date in seconds since 1970, the packages' timestamps
# where there is no commit to take them from (days from the civil date).
set(date "${CMAKE_MATCH_2}")
if(NOT date MATCHES "^([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "${changelog}: the date \"${date}\" is not \"DD Mon YYYY hh:mm:ss +zzzz\"")
endif()
set(day ${CMAKE_MATCH_1})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month)
if(month LESS 0)
  message(FATAL_ERROR "${changelog}: no month \"${CMAKE_MATCH_2}\"")
endif()
math(EXPR month "${month} + 1")
set(year ${CMAKE_MATCH_3})
math(EXPR clock "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
math(EXPR zone "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
if(month LESS_EQUAL 2)
  math(EXPR year "${year} - 1")
  math(EXPR month "${month} + 9")
else()
  math(EXPR month "${month} - 3")
endif()
math(EXPR era_year "${year} % 400")
math(EXPR changelog_epoch
     "(${year} / 400 * 146097 + ${era_year} * 365 + ${era_year} / 4 - ${era_year} / 100
       + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468) * 86400 + ${clock} - ${zone}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})

if(WIN32)
  # The guide for Windows users, as a plain text file in Windows' own CR LF
  # lines; made when configuring, so that installing needs no build step.
  set(windows_guide ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
  configure_file(docs/windows-guide.txt ${windows_guide} @ONLY NEWLINE_STYLE CRLF)
  install(FILES LICENSE ${windows_guide} DESTINATION .)
else()
  set(copyright ${CMAKE_CURRENT_BINARY_DIR}/copyright)
  add_custom_command(OUTPUT ${copyright}
    COMMAND ${CMAKE_COMMAND} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DNAME=${PROJECT_NAME}
            -DOUTPUT=${copyright} -P ${PROJECT_SOURCE_DIR}/cmake/debian-copyright.cmake
    DEPENDS LICENSE cmake/debian-copyright.cmake VERBATIM)
  # Installed gzipped, as man(1) and Debian's packages expect, where gzip is.
  find_program(ZIRNHTML_GZIP gzip)
  if(ZIRNHTML_GZIP)
    set(man_page ${CMAKE_CURRENT_BINARY_DIR}/zirnhtml.1.gz)
    add_custom_command(OUTPUT ${man_page}
      COMMAND ${ZIRNHTML_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/zirnhtml.1 > ${man_page}
      DEPENDS docs/zirnhtml.1 VERBATIM)
    set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${changelog_gz}
      COMMAND ${ZIRNHTML_GZIP} -9 -n -c ${changelog} > ${changelog_gz}
      DEPENDS packaging/changelog VERBATIM)
    set(changelog ${changelog_gz})
  else()
    set(man_page ${PROJECT_SOURCE_DIR}/docs/zirnhtml.1)
  endif()
  add_custom_target(package_files ALL DEPENDS ${man_page} ${copyright} ${changelog})
  # Installing follows a build of the program alone (--target zirnhtml) too.
  add_dependencies(zirnhtml package_files)
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${copyright} ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME zirnhtml)
set(CPACK_PACKAGE_VENDOR "zirnhtml")
set(CPACK_PACKAGE_CONTACT "${maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a terminal log with ANSI colours into an HTML page")
# Debian shows the description as written: lines of at most 79 characters.
set(CPACK_PACKAGE_DESCRIPTION
"zirnhtml turns a terminal log whose colours are ANSI escape sequences into
an HTML page that shows the same text, coloured, on a black background in
the font fixedsys, or the browser's own where that is missing. Known colour
codes become font tags, every other escape sequence is removed, and the
bytes of the log reach the page unchanged apart from the three characters
that HTML reserves.

It streams: logs of many gigabytes convert in constant memory.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zirnhtml-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # CPack asks dpkg for the architecture, which is the build machine's: a
  # cross build's package names its target's Debian architecture.
  if(CMAKE_CROSSCOMPILING)
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
    if(processor MATCHES "^(aarch64|arm64)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    elseif(processor MATCHES "^(x86_64|amd64)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    elseif(processor MATCHES "^i[3-6]86$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
    elseif(processor MATCHES "^(armv7.*|armhf)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
    elseif(processor MATCHES "^ppc64le$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ppc64el)
    elseif(processor MATCHES "^(s390x|riscv64)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${processor})
    else()
      message(WARNING "zirnhtml: no Debian architecture known for processor "
                      "${CMAKE_SYSTEM_PROCESSOR}: set CPACK_DEBIAN_PACKAGE_ARCHITECTURE")
    endif()
  endif()
  # dpkg-shlibdeps knows the build machine's libraries alone; a cross
  # build's Depends are worked out when cpack runs (cpack-project.cmake.in).
  find_program(ZIRNHTML_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(ZIRNHTML_DPKG_SHLIBDEPS AND NOT CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
find_package(Git QUIET)
set(zirnhtml_static OFF)
if(NOT WIN32 AND "${CMAKE_EXE_LINKER_FLAGS}" MATCHES "(^| )-static( |$)")
  set(zirnhtml_static ON)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack-project.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake.in @ONLY)
# One file for cpack: a multi-config generator's first configuration names
# the program whose libraries give the Depends.
set(one_config 1)
if(CMAKE_CONFIGURATION_TYPES)
  list(GET CMAKE_CONFIGURATION_TYPES 0 first_config)
  set(one_config "$<CONFIG:${first_config}>")
endif()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake
     INPUT ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake.in CONDITION ${one_config})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)

# Writes OUTPUT, the Debian package's copyright file in the machine-readable
# format, from LICENSE, so the licence text has one source:
#   cmake -DLICENSE=LICENSE -DNAME=zirnhtml -DOUTPUT=copyright -P debian-copyright.cmake
file(READ "${LICENSE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
if(NOT text MATCHES "^MIT License\n+Copyright \\(c\\) ([^\n]+)\n+(.+)$")
  message(FATAL_ERROR "${LICENSE}: expected \"MIT License\", a copyright line and the text")
endif()
set(holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" body)
# Paragraph breaks become " .", every line is indented by one space.
string(REGEX REPLACE "[ \t]+\n" "\n" body "${body}")
while(body MATCHES "\n\n")
  string(REPLACE "\n\n" "\n.\n" body "${body}")
endwhile()
string(REPLACE "\n" "\n " body "${body}")
file(WRITE "${OUTPUT}"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${NAME}

Files: *
Copyright: ${holders}
License: MIT
 ${body}
")

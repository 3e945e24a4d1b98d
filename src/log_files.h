// The two files of a run, opened in binary mode so that the page's bytes
// are the same on every platform (the text-file rules are applied by the
// reader and the page writer, not by the C library).
//
// - open_log: the log for reading; fails for a directory, as on Windows.
// - same_file: whether two names reach one file (links, spellings, case).
// - open_page: the page for writing, created or truncated.
// - file_source / file_sink: the files as the converter's byte ends.
// - close_page: closes the page and says whether everything reached it.
// Names are the platform's own argument strings: bytes on POSIX, UTF-16 on
// Windows, where the program takes wide arguments.
#pragma once

#include "byte_stream.h"

#include <cstdio>

namespace zirnhtml {

#ifdef _WIN32
using arg_char = wchar_t;
#else
using arg_char = char;
#endif

std::FILE* open_log(const arg_char* name);
bool same_file(const arg_char* first, const arg_char* second);
std::FILE* open_page(const arg_char* name);
byte_source file_source(std::FILE* file);
byte_sink file_sink(std::FILE* file);
bool close_page(std::FILE* file);

} // namespace zirnhtml

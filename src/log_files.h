// The two files of a run and the program's messages, straight over the
// operating system's calls (POSIX descriptors or Win32 handles): no C
// library buffer sits between the converter and a file, so a short read
// from a terminal or a pipe is handed on as it is and never re-read.
//
// - open_log: the log for reading; a directory is no log.
// - open_page: the page for writing, created if missing and NOT truncated,
//   since it may yet turn out to be the log.
// - same_file: whether the two open files are one file, whatever names,
//   links or drive letters reached them: the same device and inode on
//   POSIX; on Windows the same volume and file id, or a byte-range lock
//   taken through the first handle that the second one is refused. When
//   that cannot be told for a disk file, the answer is "same", so that
//   nothing is emptied on a guess.
// - empty_page: truncates the page to nothing if it is a disk file; a pipe,
//   terminal or device is written as it is.
// - file_source / file_sink: the open files as the converter's byte ends.
//   The source reports the end of the log once and never reads after it;
//   for a pipe, FIFO or terminal it also tells when a read would wait.
// - close_file: false when the system reports that written bytes were lost.
// - report_write_faults: a closed pipe or the file-size limit make a write
//   fail (and so "was not written") instead of ending the process.
// - message_stream: where the usage text and the messages go once the log
//   is open: standard output, or standard error when standard output is
//   the log itself (same_file), so that no message is written into it.
// - print_file_message: "The file <name> was not <what>" on that stream,
//   with the name exactly as it was given.
// Names are the platform's own argument strings: bytes on POSIX, UTF-16 on
// Windows, where the program takes wide arguments.
#pragma once

#include "byte_stream.h"

#include <cstdint>
#include <cstdio>

namespace zirnhtml {

#ifdef _WIN32
using arg_char = wchar_t;
#else
using arg_char = char;
#endif

// One open file: a descriptor on POSIX, a HANDLE on Windows.
struct open_file {
    std::intptr_t handle = -1;
    bool ended = false; // the source has reported the end of the log
};

bool open_log(const arg_char* name, open_file* log);
bool open_page(const arg_char* name, open_file* page);
bool same_file(const open_file& first, const open_file& second);
bool empty_page(const open_file& page);
byte_source file_source(open_file* log);
byte_sink file_sink(open_file* page);
bool close_file(const open_file& file);
void report_write_faults();
std::FILE* message_stream(const open_file& log);
void print_file_message(std::FILE* to, const arg_char* name, const char* what);

} // namespace zirnhtml

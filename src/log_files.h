// The two files of a run and the program's messages, straight over the
// operating system's calls (POSIX descriptors or Win32 handles): no C
// library buffer sits between the converter and a file, so a short read
// from a terminal or a pipe is handed on as it is and never re-read.
//
// - open_log: the log for reading; a directory is no log.
// - open_page: the page for writing, created if missing and NOT truncated,
//   since it may yet turn out to be the log.
// - same_file: whether the two open files are one file, whatever names,
//   links or drive letters reached them: on POSIX as file_identity.h tells
//   (inodes, device numbers, chains of loop devices, partitions and
//   device-mapper or md layers, and the bytes where the file system's
//   identities cannot be trusted); on Windows the same volume and file id, or a
//   byte-range lock taken through the first handle that the second one is
//   refused (and, where no lock can be taken at all, the same file id on
//   any volume). When that cannot be told for a disk file, the answer is
//   "same", so that nothing is emptied on a guess.
// - empty_page: truncates the page to nothing if it is a disk file; a pipe,
//   terminal or device is written as it is.
// - file_source / file_sink: the open files as the converter's byte ends.
//   The source reports the end of the log once and never reads after it;
//   for a pipe, FIFO or terminal it also tells when a read would wait.
// - close_file: false when the system reports that written bytes were lost.
// - close_page: close_file for the page; on Windows a page on a network
//   drive is flushed first, since its write-back may fail unreported.
// - report_write_faults: a closed pipe or the file-size limit make a write
//   fail (and so "was not written") instead of ending the process.
// - end_log_on_interrupt: for a log that waits for its bytes (pipe, FIFO,
//   socket, terminal, console), Ctrl-C, SIGTERM and SIGHUP (on Windows
//   Ctrl-C, Ctrl-Break and closing the console) end the log where its
//   writer left it: what the log holds at the stop is still read, nothing
//   written after it. A page write under way finishes; a second stop of
//   any kind acts as the system's default. Any other log keeps the
//   system's default: a page finished there would claim a whole log.
// - message_stream: where the usage text and the messages go: standard
//   output, else standard error, whichever is open and neither the log
//   nor the page; null when both are, and then nothing is printed. Each
//   file is compared as it is open (`file`, may be null) or else through
//   its name (may be null), looked up without opening it to read or write.
// - print_file_message: "The file <name> was not <what>" on that stream
//   (nothing when it is null), with the name exactly as it was given.
// Names are the platform's own argument strings: bytes on POSIX, UTF-16 on
// Windows, where the program takes wide arguments.
#pragma once

#include "byte_stream.h"

#include <cstddef>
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
    bool ended = false;             // the source has reported the end of the log
    unsigned interrupt_signals = 0; // which signals end it (end_log_on_interrupt)
    bool stopped = false;           // a stop came: only the `held` bytes are read
    std::size_t held = 0;           // what the log held then and has not given yet
};

// One of the run's two files, for message_stream.
struct named_file {
    const arg_char* name = nullptr;
    const open_file* file = nullptr;
};

bool open_log(const arg_char* name, open_file* log);
bool open_page(const arg_char* name, open_file* page);
bool same_file(const open_file& first, const open_file& second);
bool empty_page(const open_file& page);
byte_source file_source(open_file* log);
byte_sink file_sink(open_file* page);
bool close_file(const open_file& file);
bool close_page(const open_file& page);
void report_write_faults();
void end_log_on_interrupt(open_file* log);
std::FILE* message_stream(named_file log, named_file page);
void print_file_message(std::FILE* to, const arg_char* name, const char* what);

} // namespace zirnhtml

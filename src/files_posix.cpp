// The files of a run on POSIX: descriptors, read() and write() as they are.
#include "log_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zirnhtml {
namespace {

// One read() or write() moves at most this much, well inside ssize_t even
// on 32-bit systems.
constexpr std::size_t max_transfer = std::size_t{1} << 30;

int descriptor(const open_file& file) {
    return static_cast<int>(file.handle);
}

// O_NOCTTY: a terminal named as the log or page never becomes the
// program's controlling terminal. No O_NONBLOCK: a FIFO whose writer has
// not connected yet must wait for it, not read as empty.
bool open_name(const char* name, int flags, open_file* file) {
    int fd = -1;
    do {
        fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    file->handle = fd;
    file->ended = false;
    return true;
}

std::size_t read_log(void* context, char* buffer, std::size_t capacity, bool* failed) {
    auto* log = static_cast<open_file*>(context);
    if (log->ended) return 0;
    const std::size_t wanted = capacity < max_transfer ? capacity : max_transfer;
    for (;;) {
        const ssize_t got = ::read(descriptor(*log), buffer, wanted);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got < 0 && errno == EINTR) continue;
        // A terminal's end-of-file key gives one 0; reading again would wait
        // for a second one.
        log->ended = true;
        if (got < 0) *failed = true;
        return 0;
    }
}

// A pipe, FIFO, terminal or socket with no byte ready: the read would
// wait. At its end (the writer gone) poll() reports a hang-up, and the read
// returns at once.
bool log_would_wait(void* context) {
    const auto* log = static_cast<const open_file*>(context);
    if (log->ended) return false;
    pollfd ready{descriptor(*log), POLLIN, 0};
    int result = -1;
    do {
        result = ::poll(&ready, 1, 0);
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

bool write_page(void* context, const char* data, std::size_t size) {
    const int fd = descriptor(*static_cast<open_file*>(context));
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size < max_transfer ? size : max_transfer);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false; // EPIPE, EFBIG, ENOSPC, EIO, ...
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

bool open_log(const arg_char* name, open_file* log) {
    if (!open_name(name, O_RDONLY, log)) return false;
    struct stat status {};
    if (fstat(descriptor(*log), &status) == 0 && !S_ISDIR(status.st_mode)) return true;
    close_file(*log);
    return false;
}

bool open_page(const arg_char* name, open_file* page) {
    return open_name(name, O_WRONLY | O_CREAT, page);
}

bool same_file(const open_file& first, const open_file& second) {
    struct stat one {};
    struct stat two {};
    if (fstat(descriptor(first), &one) != 0 || fstat(descriptor(second), &two) != 0) return true;
    return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

bool empty_page(const open_file& page) {
    struct stat status {};
    if (fstat(descriptor(page), &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) return true;
    int result = -1;
    do {
        result = ftruncate(descriptor(page), 0);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

byte_source file_source(open_file* log) {
    // A file or disk never waits for its bytes, so it is read without a
    // poll() before each block.
    struct stat status {};
    if (fstat(descriptor(*log), &status) == 0 &&
        (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)))
        return {read_log, log};
    return {read_log, log, log_would_wait};
}

byte_sink file_sink(open_file* page) {
    return {write_page, page};
}

bool close_file(const open_file& file) {
    return ::close(descriptor(file)) == 0;
}

void report_write_faults() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

std::FILE* message_stream(const open_file& log) {
    open_file output;
    output.handle = STDOUT_FILENO;
    return same_file(log, output) ? stderr : stdout;
}

void print_file_message(std::FILE* to, const arg_char* name, const char* what) {
    std::fprintf(to, "The file %s was not %s\n", name, what);
}

} // namespace zirnhtml

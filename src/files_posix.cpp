// The files of a run on POSIX: descriptors, read() and write() as they are.
#include "log_files.h"

#include "file_identity.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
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

// The signals that end a live log, as its end would.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t stop_signal_count = sizeof stop_signals / sizeof stop_signals[0];

unsigned signal_bit(std::size_t index) {
    return 1U << index;
}

// Does nothing: SA_RESETHAND puts the default action back as the signal is
// delivered, and that disposition, kept by the kernel, is the record that
// it came. So there is no flag to share with the handler, and a second
// signal acts as the default does.
void note_stop_signal(int) {}

bool stop_signal_came(const open_file& log) {
    for (std::size_t i = 0; i < stop_signal_count; ++i) {
        if ((log.interrupt_signals & signal_bit(i)) == 0) continue;
        struct sigaction now {};
        if (sigaction(stop_signals[i], nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
            return true;
    }
    return false;
}

// Waits until the log has a byte or its end to give, or a stop signal has
// come (then false). The signals stay blocked from the check until ppoll
// unblocks them atomically while it waits, so one that comes in between
// is not lost.
bool wait_for_log(const open_file& log) {
    sigset_t stops;
    sigemptyset(&stops);
    for (std::size_t i = 0; i < stop_signal_count; ++i)
        if ((log.interrupt_signals & signal_bit(i)) != 0) sigaddset(&stops, stop_signals[i]);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stops, &previous);
    bool stop = stop_signal_came(log);
    while (!stop) {
        pollfd ready{descriptor(log), POLLIN, 0};
        // Ready, at its end or failed: the read that follows tells which.
        if (::ppoll(&ready, 1, nullptr, &previous) >= 0 || errno != EINTR) break;
        stop = stop_signal_came(log);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return !stop;
}

std::size_t read_log(void* context, char* buffer, std::size_t capacity, bool* failed) {
    auto* log = static_cast<open_file*>(context);
    if (log->ended) return 0;
    const std::size_t wanted = capacity < max_transfer ? capacity : max_transfer;
    for (;;) {
        // A stop signal ends the log as its end would.
        if (log->interrupt_signals != 0 && !wait_for_log(*log)) break;
        const ssize_t got = ::read(descriptor(*log), buffer, wanted);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got < 0 && errno == EINTR) continue;
        // A terminal's end-of-file key gives one 0; reading again would wait
        // for a second one.
        if (got < 0) *failed = true;
        break;
    }
    log->ended = true;
    return 0;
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
    file_view one;
    file_view two;
    one.fd = descriptor(first);
    two.fd = descriptor(second);
    if (fstat(one.fd, &one.status) != 0 || fstat(two.fd, &two.status) != 0) return true;
    return one_file(one, two);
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

bool close_page(const open_file& page) {
    // close() reports a write-back that failed where the file system can
    // tell (NFS, FUSE); a local disk's later faults stay unseen.
    return close_file(page);
}

void end_log_on_interrupt(open_file* log) {
    // Only a source that waits: a file, disk or device that gives bytes at
    // once keeps the default action, so its page is never finished short.
    struct stat status {};
    if (fstat(descriptor(*log), &status) != 0) return;
    if (!S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode) && !isatty(descriptor(*log))) return;
    struct sigaction stop {};
    stop.sa_handler = note_stop_signal;
    sigemptyset(&stop.sa_mask);
    // No SA_RESTART: a read or write under way when the signal comes
    // returns, and the log is ended at the next read.
    stop.sa_flags = static_cast<int>(SA_RESETHAND);
    for (std::size_t i = 0; i < stop_signal_count; ++i) {
        struct sigaction previous {};
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (sigaction(stop_signals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        if (sigaction(stop_signals[i], &stop, nullptr) == 0)
            log->interrupt_signals |= signal_bit(i);
    }
}

namespace {

// One of the run's files as the standard streams are compared with it.
struct compared_file {
    bool known = false;
    file_view view;
};

compared_file compared(named_file file) {
    compared_file result;
    if (file.file != nullptr) {
        result.view.fd = descriptor(*file.file);
        result.known = fstat(result.view.fd, &result.view.status) == 0;
    } else if (file.name != nullptr) {
        result.known = stat(file.name, &result.view.status) == 0;
    }
    return result;
}

// Open, and neither the log nor the page. A terminal shows a message and
// keeps nothing, so it takes one even when it is the log or the page.
bool takes_messages(int stream, const compared_file& log, const compared_file& page) {
    file_view view;
    view.fd = stream;
    if (fstat(stream, &view.status) != 0) return false;
    if (isatty(stream)) return true;
    for (const compared_file* file : {&log, &page})
        if (file->known && one_file(view, file->view)) return false;
    return true;
}

} // namespace

std::FILE* message_stream(named_file log, named_file page) {
    const compared_file log_status = compared(log);
    const compared_file page_status = compared(page);
    if (takes_messages(STDOUT_FILENO, log_status, page_status)) return stdout;
    if (takes_messages(STDERR_FILENO, log_status, page_status)) return stderr;
    return nullptr;
}

void print_file_message(std::FILE* to, const arg_char* name, const char* what) {
    if (to != nullptr) std::fprintf(to, "The file %s was not %s\n", name, what);
}

} // namespace zirnhtml

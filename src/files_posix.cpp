// The files of a run on POSIX: descriptors, read() and write() as they are.
#include "log_files.h"

#include "file_identity.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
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

// The signals that end a live log where its writer left it.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t stop_signal_count = sizeof stop_signals / sizeof stop_signals[0];

unsigned signal_bit(std::size_t index) {
    return 1U << index;
}

// How many bytes `fd` holds, ready to be read: for a pipe, FIFO or socket
// the bytes in it (all that is left, once its writer is gone); for a
// terminal the lines typed and not yet read (in canonical mode only whole
// lines count: a line still being typed stays with the terminal, for the
// shell). -1 where the count cannot be had.
int bytes_in(int fd) {
    int held = -1;
#ifdef FIONREAD
    if (ioctl(fd, FIONREAD, &held) != 0) held = -1;
#endif
    return held;
}

// The state a stop signal must share, since the log ends where its writer
// left it at the moment the signal comes, whatever the program is doing
// then: the log's descriptor, set before the handlers are installed, and
// what the log held when the first stop came (-1 until then).
volatile sig_atomic_t stop_log = -1;
volatile sig_atomic_t held_at_stop = -1;

// The first stop signal counts what the log holds, then puts every stop
// signal that the run caught back to its default action (SA_RESETHAND has
// already done so for the one that came), so that a second one of any
// kind ends the process at once, even while a page write waits. Those
// dispositions, kept by the kernel, are the record that a stop came. The
// three are blocked while it runs; one that comes meanwhile acts as its
// default once it returns.
void note_stop_signal(int) {
    const int saved = errno;
    held_at_stop = bytes_in(stop_log);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int signal : stop_signals) {
        struct sigaction now {};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == note_stop_signal)
            sigaction(signal, &fallback, nullptr);
    }
    errno = saved;
}

bool stop_signal_came(const open_file& log) {
    for (std::size_t i = 0; i < stop_signal_count; ++i) {
        if ((log.interrupt_signals & signal_bit(i)) == 0) continue;
        struct sigaction now {};
        if (sigaction(stop_signals[i], nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
            return true;
    }
    return false;
}

// Waits, with the signal mask `mask` while it waits, until `fd` has a byte
// or its end to give; -1 with EINTR when a signal came. ppoll where the
// system has it; elsewhere pselect, which every POSIX system has.
int wait_with_mask(int fd, const sigset_t& mask) {
#ifdef ZIRNHTML_HAVE_PPOLL
    pollfd ready{fd, POLLIN, 0};
    return ::ppoll(&ready, 1, nullptr, &mask);
#else
    // A descriptor past select's range (only with over a thousand files
    // left open by the caller) is read without the wait: a stop that comes
    // just before that read is taken once the read returns.
    if (fd >= FD_SETSIZE) return 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    return ::pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &mask);
#endif
}

// Waits until the log has a byte or its end to give, or a stop signal has
// come (then false). The signals stay blocked from the check until the
// wait unblocks them atomically, so one that comes in between is not lost.
bool wait_for_log(const open_file& log) {
    sigset_t stops;
    sigemptyset(&stops);
    for (std::size_t i = 0; i < stop_signal_count; ++i)
        if ((log.interrupt_signals & signal_bit(i)) != 0) sigaddset(&stops, stop_signals[i]);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stops, &previous);
    bool stop = stop_signal_came(log);
    while (!stop) {
        // Ready, at its end or failed: the read that follows tells which.
        if (wait_with_mask(descriptor(log), previous) >= 0 || errno != EINTR) break;
        stop = stop_signal_came(log);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    // One that came after the wait acted as the mask was restored: its count
    // holds the bytes that the wait found, so they are not read before it.
    return !stop && !stop_signal_came(log);
}

// Whether a read would return at once: a byte, the end or a failure.
bool ready_now(int fd) {
    pollfd ready{fd, POLLIN, 0};
    int result = -1;
    do {
        result = ::poll(&ready, 1, 0);
    } while (result < 0 && errno == EINTR);
    return result != 0;
}

// After a stop: the bytes the log held when it came, and no more, so that
// a writer that goes on writing cannot keep the run going. A read that would
// wait (another reader took them) ends the log too.
std::size_t read_held(open_file* log, char* buffer, std::size_t wanted, bool* failed) {
    while (log->held > 0 && ready_now(descriptor(*log))) {
        const ssize_t got =
            ::read(descriptor(*log), buffer, wanted < log->held ? wanted : log->held);
        if (got > 0) {
            log->held -= static_cast<std::size_t>(got);
            return static_cast<std::size_t>(got);
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) *failed = true;
        break;
    }
    log->ended = true;
    return 0;
}

std::size_t read_log(void* context, char* buffer, std::size_t capacity, bool* failed) {
    auto* log = static_cast<open_file*>(context);
    if (log->ended) return 0;
    const std::size_t wanted = capacity < max_transfer ? capacity : max_transfer;
    for (;;) {
        if (log->stopped) return read_held(log, buffer, wanted, failed);
        // A stop signal ends the log where its writer left it.
        if (log->interrupt_signals != 0 && !wait_for_log(*log)) {
            log->stopped = true;
            const int held = held_at_stop;
            log->held = held > 0 ? static_cast<std::size_t>(held) : 0;
            continue;
        }
        // A stop that comes between the wait and this read (a few
        // instructions) has counted what the read takes: the log may then
        // give up to one block more than it held at the signal.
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
    return !log->ended && !ready_now(descriptor(*log));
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
    for (const int signal : stop_signals)
        sigaddset(&stop.sa_mask, signal);
    // No SA_RESTART: a read of the log under way returns at the signal, and
    // the stop is taken at once. A page write under way goes on (write_page
    // retries after EINTR) and finishes; a second signal ends the process.
    stop.sa_flags = static_cast<int>(SA_RESETHAND);
    stop_log = descriptor(*log);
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

// A live log stopped by a signal, on the built program: the log ends where
// its writer left it (what it holds at the stop is read, a writer that goes
// on cannot keep the run going), and a second stop of any kind ends the
// run at once, even while a page write waits.
#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using zirnhtml_test::program_run;
#ifdef _WIN32
using zirnhtml_test::own_console;
using zirnhtml_test::under_wine;
#endif

#ifndef _WIN32

// Waits up to 5 seconds for the file at `path` to start with `bytes`.
bool page_starts_with(const std::string& path, const std::string& bytes) {
    for (int wait = 0; wait < 500; ++wait) {
        std::string now;
        struct stat status {};
        if (stat(path.c_str(), &status) == 0) now = zirnhtml_test::read_file(path);
        if (now.compare(0, bytes.size(), bytes) == 0 && now.size() >= bytes.size()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Lines that a terminal takes as typed: LF ends, no CR (which a terminal
// turns into a LF) and no control character but ESC.
std::string typed_line(std::size_t number) {
    return "\x1B[1;3" + std::to_string(1 + number % 7) + "mline " + std::to_string(number) +
           " <typed> & kept\x1B[0m\n";
}

// What a writer that goes on after the stop writes.
const std::string later_line = "later line\n";

enum class log_kind { pipe, fifo, terminal, pipe_on_terminal };

// `fill` for no lines at all.
constexpr std::size_t no_lines = static_cast<std::size_t>(-1);

struct stop_case {
    const char* what;
    log_kind kind;
    int signal;             // 0: Ctrl-C typed on the terminal
    bool writer_stays;      // the writer writes on after the stop
    std::size_t fill;       // bytes of whole lines put in; 0: until the pipe is full
    const char* then;       // put in after the lines, held as they are
    const char* unheld;     // typed after them and not held (\x04: the end-of-file key)
    int pipe_size;          // for a pipe, its size set with F_SETPIPE_SZ; 0: as it comes
    bool terminal_no_flush; // stty noflsh: Ctrl-C leaves what was typed
};

// Puts whole lines into `fd` (non-blocking, so that a full pipe ends it)
// until `fill` bytes are in or the pipe takes no more, then `then`; gives
// the bytes.
std::string fill_log(int fd, const stop_case& c) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string written;
    for (std::size_t number = 0; c.fill != no_lines && (c.fill == 0 || written.size() < c.fill);
         ++number) {
        const std::string line = typed_line(number);
        // Shorter than PIPE_BUF: written whole or not at all.
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
        written += line;
    }
    const std::size_t size = std::strlen(c.then);
    if (write(fd, c.then, size) == static_cast<ssize_t>(size)) written += c.then;
    return written;
}

// Waits up to 5 seconds for `count` bytes ready to be read on `fd`, a
// terminal or a pipe.
bool comes_to_hold(int fd, std::size_t count) {
    for (int wait = 0; wait < 500; ++wait) {
        int ready = 0;
        if (ioctl(fd, FIONREAD, &ready) == 0 && static_cast<std::size_t>(ready) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Everything `fd` gives until its end.
std::string read_to_end(int fd) {
    std::string bytes;
    char buffer[65536];
    for (ssize_t size; (size = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(size));
    return bytes;
}

// Each case holds the program with SIGSTOP, fills its log, sends the stop
// and lets it go on: the page must hold every byte the log held, in order,
// and none that a writer writes on after the signal, and the run must end
// with status 0 even while that writer goes on.
TEST(Stop, LogEndsWhereItsWriterLeftIt) {
    using kind = log_kind;
    const stop_case cases[] = {
        {"a full pipe, its writer gone, SIGTERM", kind::pipe, SIGTERM, false, 0, "", "", 0, false},
        {"a pipe of 51,000 bytes, its writer writing on, SIGINT", kind::pipe, SIGINT, true, 51000,
         "", "", 0, false},
        {"a full FIFO, its writer writing on, SIGHUP", kind::fifo, SIGHUP, true, 0, "", "", 0,
         false},
        {"a pipe of 1 MiB, full, its writer gone, SIGTERM", kind::pipe, SIGTERM, false, 0, "", "",
         1 << 20, false},
        {"a pipe holding one byte, its writer gone, SIGTERM", kind::pipe, SIGTERM, false, no_lines,
         "x", "", 0, false},
        {"a full pipe from a terminal's job, Ctrl-C typed", kind::pipe_on_terminal, 0, true, 0, "",
         "", 0, false},
        {"lines typed on the terminal, an empty one last, SIGTERM", kind::terminal, SIGTERM, false,
         1500, "\n", "a line still being typed", 0, false},
        {"lines typed on the terminal, the end-of-file key, more lines, SIGHUP", kind::terminal,
         SIGHUP, false, 1500, "",
         "\x04"
         "after the end\n",
         0, false},
        {"lines typed on a noflsh terminal, Ctrl-C typed", kind::terminal, 0, false, 1500, "",
         "unfinished", 0, true},
    };
    const std::string head = zirnhtml_model::model_frame_head();
    for (const stop_case& c : cases) {
        const std::string dir = zirnhtml_test::scratch_dir("stop-drain");
        const std::string page = dir + "/p.html";
        std::string log = "/dev/stdin";
        zirnhtml_test::run_setup setup;
        setup.seconds = 10;
        zirnhtml_test::pseudo_terminal terminal;
        int writer = -1;
        int reader = -1;
        if (c.kind == kind::terminal || c.kind == kind::pipe_on_terminal) {
            std::string why;
            if (!zirnhtml_test::open_pseudo_terminal(&terminal, &why)) {
                std::cout << c.what << " skipped: " << why << "\n";
                continue;
            }
            setup.terminal_session = true;
            setup.terminal = terminal.slave;
            if (c.terminal_no_flush) {
                termios modes{};
                ASSERT_EQ(tcgetattr(terminal.slave, &modes), 0) << c.what;
                modes.c_lflag |= NOFLSH;
                ASSERT_EQ(tcsetattr(terminal.slave, TCSANOW, &modes), 0) << c.what;
            }
        }
        if (c.kind == kind::fifo) {
            log = dir + "/live.log";
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0) << c.what;
        } else if (c.kind == kind::terminal) {
            setup.input = terminal.slave;
            writer = terminal.master;
        } else {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0) << c.what;
            reader = setup.input = ends[0];
            writer = ends[1];
            if (c.pipe_size != 0) {
#if defined(__linux__) && defined(F_SETPIPE_SZ)
                ASSERT_GE(fcntl(writer, F_SETPIPE_SZ, c.pipe_size), c.pipe_size) << c.what;
#else
                std::cout << c.what << " skipped: no F_SETPIPE_SZ here (Linux only)\n";
                close(reader);
                close(writer);
                continue;
#endif
            }
        }
        std::string held;
        std::string failed;
        pid_t writer_on = -1;
        setup.started = [&](pid_t program) {
            const int fd = c.kind == kind::fifo ? open(log.c_str(), O_WRONLY) : writer;
            // The page's head shows once the program waits for its log, with
            // its stop handlers in place. Held until it has stopped, so that
            // every byte below comes while it waits.
            int raw = 0;
            if (fd < 0 || !page_starts_with(page, head) || kill(program, SIGSTOP) != 0 ||
                waitpid(program, &raw, WUNTRACED) != program || !WIFSTOPPED(raw)) {
                failed = "the program was not held";
                kill(program, SIGKILL);
                return;
            }
            held = fill_log(fd, c);
            std::string unheld = c.unheld;
            for (char& typed : unheld)
                if (typed == '\x04') typed = terminal.end_of_file;
            if (write(fd, unheld.data(), unheld.size()) != static_cast<ssize_t>(unheld.size()))
                failed = "what is not held was not typed";
            // A terminal takes in what is typed on its own time: the lines
            // are held once it counts them as ready.
            if (c.kind == kind::terminal && !comes_to_hold(terminal.slave, held.size()))
                failed = "the typed lines never reached the terminal";
            if (!(c.signal != 0 ? kill(program, c.signal) == 0
                                : write(terminal.master, "\x03", 1) == 1))
                failed = "the stop was not sent";
            if (c.writer_stays) {
                // From well after the signal has acted, on until the program
                // has gone (the pipe breaks) or 3 seconds.
                writer_on = zirnhtml_test::start_helper([&] {
                    std::signal(SIGPIPE, SIG_IGN);
                    if (reader >= 0) close(reader);
                    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                    while (std::chrono::steady_clock::now() < until &&
                           write(fd, later_line.data(), later_line.size()) > 0) {
                    }
                    return 0;
                });
            }
            // The writer gone, or the helper's copy its last one.
            if (fd != terminal.master) close(fd);
            kill(program, SIGCONT);
        };
        const program_run run = zirnhtml_test::run_zirnhtml_with({log, page}, setup);
        if (reader >= 0) close(reader);
        if (writer_on > 0) {
            EXPECT_EQ(zirnhtml_test::finish_helper(writer_on, 10), 0) << c.what;
        }
        ASSERT_EQ(failed, "") << c.what;
        EXPECT_FALSE(run.timed_out) << c.what << ": a writer kept the run going";
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.output, "") << c.what;
        ASSERT_FALSE(held.empty()) << c.what;
        const std::string written = zirnhtml_test::read_file(page);
        EXPECT_TRUE(written == zirnhtml_model::model_page(held))
            << c.what << ": a page of " << written.size() << " bytes for " << held.size()
            << " bytes held; with one later line it would be "
            << zirnhtml_model::model_page(held + later_line).size();
    }
}

// The page is a FIFO whose reader has stopped reading, so the page's write
// waits. The first stop signal lets that write go on (a page write is never
// cut); the second, of another kind, ends the run at once by its default
// action.
TEST(Stop, SecondSignalOfAnyKindEndsTheRun) {
    const std::string dir = zirnhtml_test::scratch_dir("stop-second");
    const std::string page = dir + "/page";
    ASSERT_EQ(mkfifo(page.c_str(), 0600), 0);
    struct signal_pair {
        int first;
        int second;
    };
    const signal_pair pairs[] = {{SIGINT, SIGTERM}, {SIGINT, SIGHUP}, {SIGTERM, SIGINT},
                                 {SIGTERM, SIGHUP}, {SIGHUP, SIGINT}, {SIGHUP, SIGTERM}};
    for (const signal_pair& p : pairs) {
        const std::string what = std::string(strsignal(p.first)) + ", then " + strsignal(p.second);
        // A reader that never reads: the page's writes stall once its pipe is full.
        const int stalled_reader = open(page.c_str(), O_RDWR);
        ASSERT_GE(stalled_reader, 0);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        zirnhtml_test::run_setup setup;
        setup.seconds = 10;
        setup.input = ends[0];
        pid_t stopper = -1;
        setup.started = [&](pid_t program) {
            stopper = zirnhtml_test::start_helper([&, program] {
                // Five page bytes for each: more page than its pipe holds.
                const std::string log(60000, '&');
                if (write(ends[1], log.data(), log.size()) != static_cast<ssize_t>(log.size()))
                    return 2;
                // The page's pipe full: its write waits.
                if (!comes_to_hold(stalled_reader, 60000)) return 3;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (kill(program, p.first) != 0) return 4;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return kill(program, p.second) == 0 ? 0 : 5;
            });
        };
        const program_run run = zirnhtml_test::run_zirnhtml_with({"/dev/stdin", page}, setup);
        close(ends[0]);
        close(ends[1]);
        close(stalled_reader);
        EXPECT_EQ(zirnhtml_test::finish_helper(stopper, 5), 0) << what;
        EXPECT_FALSE(run.timed_out) << what << ": the second signal did not end the run";
        EXPECT_EQ(run.status, 128 + p.second) << what;
    }
}

// The stop comes while the page's write waits for its reader: the log ends
// where its writer had left it when the signal came. What the writer
// writes after that, while the page still waits, is not read.
TEST(Stop, BytesWrittenAfterTheSignalAreNotRead) {
    // What the pipe holds when the signal comes.
    const char* const befores[] = {"before the stop\n", ""};
    // Five page bytes for each: more page than its pipe holds.
    const std::string first(60000, '&');
    const std::string after = "after the stop\n";
    for (const std::string before : befores) {
        const std::string what = "the pipe holding \"" + before + "\" at the signal";
        const std::string dir = zirnhtml_test::scratch_dir("stop-after");
        const std::string page = dir + "/page";
        const std::string got = dir + "/got.html";
        ASSERT_EQ(mkfifo(page.c_str(), 0600), 0) << what;
        int ends[2];
        ASSERT_EQ(pipe(ends), 0) << what;
        ASSERT_EQ(write(ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
        zirnhtml_test::run_setup setup;
        setup.seconds = 10;
        setup.input = ends[0];
        pid_t reader = -1;
        setup.started = [&](pid_t program) {
            reader = zirnhtml_test::start_helper([&, program] {
                const int fd = open(page.c_str(), O_RDONLY);
                if (fd < 0) return 2;
                if (!comes_to_hold(fd, 60000)) return 3;
                const auto put = [&](const std::string& bytes) {
                    return write(ends[1], bytes.data(), bytes.size()) ==
                           static_cast<ssize_t>(bytes.size());
                };
                if (!put(before)) return 4;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (kill(program, SIGINT) != 0) return 5;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (!put(after)) return 6;
                zirnhtml_test::write_file(got, read_to_end(fd));
                return 0;
            });
        };
        const program_run run = zirnhtml_test::run_zirnhtml_with({"/dev/stdin", page}, setup);
        close(ends[0]);
        close(ends[1]);
        EXPECT_EQ(zirnhtml_test::finish_helper(reader, 5), 0) << what;
        EXPECT_FALSE(run.timed_out) << what;
        EXPECT_EQ(run.status, 0) << what;
        EXPECT_EQ(run.output, "") << what;
        const std::string written = zirnhtml_test::read_file(got);
        EXPECT_TRUE(written == zirnhtml_model::model_page(first + before))
            << what << ": a page of " << written.size() << " bytes; with the later line it "
            << "would be " << zirnhtml_model::model_page(first + before + after).size();
    }
}

// A signal ignored when the program starts stays ignored after the first
// stop: the page's write, waiting for its reader when the signals come,
// finishes once the reader reads on, and the page is whole.
TEST(Stop, SignalIgnoredAtTheStartStaysIgnored) {
    struct ignore_case {
        const char* what;
        std::vector<int> ignored;
        std::vector<int> sent;
    };
    const ignore_case cases[] = {
        {"SIGHUP ignored (nohup): SIGINT, then SIGHUP", {SIGHUP}, {SIGINT, SIGHUP}},
        {"SIGINT ignored (a background job): SIGTERM, then SIGINT", {SIGINT}, {SIGTERM, SIGINT}},
        {"SIGTERM and SIGHUP ignored: SIGINT alone", {SIGTERM, SIGHUP}, {SIGINT, SIGHUP}},
    };
    // Five page bytes for each: more page than its pipe holds.
    const std::string log(60000, '&');
    for (const ignore_case& c : cases) {
        const std::string dir = zirnhtml_test::scratch_dir("stop-ignored");
        const std::string page = dir + "/page";
        const std::string got = dir + "/got.html";
        ASSERT_EQ(mkfifo(page.c_str(), 0600), 0) << c.what;
        int ends[2];
        ASSERT_EQ(pipe(ends), 0) << c.what;
        ASSERT_EQ(write(ends[1], log.data(), log.size()), static_cast<ssize_t>(log.size()));
        zirnhtml_test::run_setup setup;
        setup.seconds = 10;
        setup.input = ends[0];
        setup.ignored_signals = c.ignored;
        pid_t reader = -1;
        setup.started = [&](pid_t program) {
            // The page's reader, which stops reading until the signals are sent.
            reader = zirnhtml_test::start_helper([&, program] {
                const int fd = open(page.c_str(), O_RDONLY);
                if (fd < 0) return 2;
                if (!comes_to_hold(fd, 60000)) return 3;
                for (const int signal : c.sent) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    if (kill(program, signal) != 0) return 4;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                zirnhtml_test::write_file(got, read_to_end(fd));
                return 0;
            });
        };
        const program_run run = zirnhtml_test::run_zirnhtml_with({"/dev/stdin", page}, setup);
        close(ends[0]);
        close(ends[1]);
        EXPECT_EQ(zirnhtml_test::finish_helper(reader, 5), 0) << c.what;
        EXPECT_FALSE(run.timed_out) << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.output, "") << c.what;
        EXPECT_TRUE(zirnhtml_test::read_file(got) == zirnhtml_model::model_page(log)) << c.what;
    }
}

#else

// A named pipe that the test serves, and the program that has it open.
struct served_pipe {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    std::string name;
    ~served_pipe() {
        if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    }
};

bool serve_pipe(const std::string& what, DWORD direction, served_pipe* served) {
    served->name =
        "\\\\.\\pipe\\zirnhtml-stop-" + what + "-" + std::to_string(GetCurrentProcessId());
    served->pipe = CreateNamedPipeA(served->name.c_str(), direction, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                    4096, 4096, 0, nullptr);
    return served->pipe != INVALID_HANDLE_VALUE;
}

bool connect(const served_pipe& served) {
    return ConnectNamedPipe(served.pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
}

// The program started with one served pipe as its log and another as its
// page, both connected.
struct between_pipes {
    served_pipe log;
    served_pipe page;
    zirnhtml_test::started_program program;
};
// False where a pipe could not be served or connected (GetLastError says why).
bool start_between_pipes(const std::string& tag, between_pipes* run) {
    if (!serve_pipe("log" + tag, PIPE_ACCESS_OUTBOUND, &run->log) ||
        !serve_pipe("page" + tag, PIPE_ACCESS_INBOUND, &run->page))
        return false;
    run->program = zirnhtml_test::start_zirnhtml({run->log.name, run->page.name});
    return connect(run->log) && connect(run->page);
}

// Plain lines, with the characters that become references: the page grows
// with every byte, so the page of any prefix of them is easy to find.
std::string plain_lines(std::size_t size) {
    std::string log;
    for (std::size_t line = 0; log.size() < size; ++line)
        log += "line " + std::to_string(line) + " <b> & more text\r\n";
    return log;
}

// Reads the page pipe to its end.
void read_page(HANDLE page, std::string* bytes) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(page, buffer, sizeof buffer, &got, nullptr))
        bytes->append(buffer, got);
}

// Writes `log` in pieces until the pipe breaks, counting the bytes of the
// writes that have returned.
void write_log(HANDLE pipe, const std::string* log, std::atomic<std::size_t>* done) {
    constexpr std::size_t piece = 4096;
    for (std::size_t at = 0; at < log->size(); at += piece) {
        const DWORD size = static_cast<DWORD>(log->size() - at < piece ? log->size() - at : piece);
        DWORD put = 0;
        if (!WriteFile(pipe, log->data() + at, size, &put, nullptr)) return;
        *done += put;
    }
}

// The page is a named pipe that is not read until the stop, so that the
// page's write waits when Ctrl-C comes, and the log's writer waits for the
// program to read on. The write finishes; the log ends where its writer
// left it: what the writer had written is read, though it writes on; the
// page is whole, with status 0.
TEST(Stop, CtrlCLetsThePageWriteFinish) {
    own_console console;
    if (!console.ready()) GTEST_SKIP() << "no console of its own: error " << GetLastError();
    between_pipes pipes;
    ASSERT_TRUE(start_between_pipes("", &pipes)) << "error " << GetLastError();
    served_pipe& log = pipes.log;
    served_pipe& page = pipes.page;
    zirnhtml_test::started_program& program = pipes.program;
    const std::string lines = plain_lines(8000000);
    std::atomic<std::size_t> done{0};
    std::thread writer(write_log, log.pipe, &lines, &done);
    // Both wait once the count stands still.
    std::size_t before_stop = 0;
    for (std::size_t seen = 1; seen != before_stop;) {
        seen = before_stop;
        Sleep(300);
        before_stop = done;
    }
    const bool sent = own_console::send_ctrl_c();
    // The page's write waits on a while after the stop.
    Sleep(300);
    std::string bytes;
    std::thread reader(read_page, page.pipe, &bytes);
    const program_run run = zirnhtml_test::finish_zirnhtml(program, 20);
    reader.join();
    // The writer's pipe breaks once the program has gone.
    DisconnectNamedPipe(log.pipe);
    writer.join();
    if (!sent) GTEST_SKIP() << "GenerateConsoleCtrlEvent failed: error " << GetLastError();
    EXPECT_FALSE(run.timed_out) << "the writer kept the run going";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    ASSERT_GT(before_stop, 0U);
    EXPECT_LT(before_stop, lines.size()) << "the writer never waited";
    // The page of the first `read` bytes of the lines, which grows with
    // every byte: every byte written before the stop, perhaps a few more.
    std::size_t low = 0;
    std::size_t high = lines.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (zirnhtml_model::model_page(lines.substr(0, middle)).size() < bytes.size())
            low = middle + 1;
        else
            high = middle;
    }
    EXPECT_GE(low, before_stop) << "a page of " << bytes.size() << " bytes";
    EXPECT_TRUE(bytes == zirnhtml_model::model_page(lines.substr(0, low)))
        << "a page of " << bytes.size() << " bytes is no log's page";
    std::cout << before_stop << " bytes written before the stop, " << low << " read\n";
}

// The three stops a console gives, each as its handler is told of it.
struct console_stop {
    const char* what;
    DWORD event;
};
const console_stop console_stops[] = {
    {"Ctrl-C", CTRL_C_EVENT},
    {"Ctrl-Break", CTRL_BREAK_EVENT},
    {"the console closed", CTRL_CLOSE_EVENT},
};

// The log's writer has written and waits on, its pipe open: the program
// waits in its read of the log. Ctrl-C, Ctrl-Break or the console's close
// ends that read; the page is the page of what was written, with status 0.
TEST(Stop, StopEndsAReadThatWaits) {
    own_console console;
    if (!console.ready()) GTEST_SKIP() << "no console of its own: error " << GetLastError();
    const std::string lines = plain_lines(20000);
    std::string unsent;
    for (const console_stop& c : console_stops) {
        served_pipe log;
        ASSERT_TRUE(
            serve_pipe(std::string("idle-") + std::to_string(c.event), PIPE_ACCESS_OUTBOUND, &log))
            << c.what << ": error " << GetLastError();
        const std::string page = zirnhtml_test::scratch_dir("stop-idle") + "/page.html";
        zirnhtml_test::started_program program = zirnhtml_test::start_zirnhtml({log.name, page});
        ASSERT_TRUE(connect(log)) << c.what << ": error " << GetLastError();
        DWORD put = 0;
        const bool all_written =
            WriteFile(log.pipe, lines.data(), static_cast<DWORD>(lines.size()), &put, nullptr);
        Sleep(500);
        const bool sent = own_console::send(c.event, program);
        const DWORD send_error = GetLastError();
        const program_run run = zirnhtml_test::finish_zirnhtml(program, sent ? 10 : 0);
        ASSERT_TRUE(all_written) << c.what << ": error " << GetLastError();
        if (!sent) {
            unsent += std::string(" ") + c.what + " (error " + std::to_string(send_error) + ")";
            continue;
        }
        EXPECT_FALSE(run.timed_out) << c.what << ": the read that waited was not ended";
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.output, "") << c.what;
        EXPECT_TRUE(zirnhtml_test::read_file(page) == zirnhtml_model::model_page(lines)) << c.what;
    }
    if (!unsent.empty()) GTEST_SKIP() << "GenerateConsoleCtrlEvent could not send" << unsent;
}

// The page's write waits (its pipe is not read) while the log's pipe holds
// what its writer wrote after the program's last read: at Ctrl-C those
// bytes are still read, however few, and none is waited for.
TEST(Stop, BytesHeldAtTheStopAreRead) {
    struct held_case {
        const char* what;
        const char* held;
    };
    const held_case cases[] = {
        {"one byte held", "x"},
        {"nothing held", ""},
    };
    own_console console;
    if (!console.ready()) GTEST_SKIP() << "no console of its own: error " << GetLastError();
    // Five page bytes for each: more page than its pipe holds.
    const std::string before(60000, '&');
    int tag = 0;
    for (const held_case& c : cases) {
        between_pipes pipes;
        ASSERT_TRUE(start_between_pipes("held" + std::to_string(++tag), &pipes))
            << c.what << ": error " << GetLastError();
        DWORD put = 0;
        const bool all_written = WriteFile(pipes.log.pipe, before.data(),
                                           static_cast<DWORD>(before.size()), &put, nullptr);
        // The program has read them and waits in the page's write.
        Sleep(300);
        const std::string held = c.held;
        const bool held_written =
            held.empty() ||
            WriteFile(pipes.log.pipe, held.data(), static_cast<DWORD>(held.size()), &put, nullptr);
        Sleep(300);
        const bool sent = own_console::send_ctrl_c();
        const DWORD send_error = GetLastError();
        std::string bytes;
        std::thread reader(read_page, pipes.page.pipe, &bytes);
        const program_run run = zirnhtml_test::finish_zirnhtml(pipes.program, 10);
        reader.join();
        ASSERT_TRUE(all_written && held_written) << c.what << ": error " << GetLastError();
        ASSERT_TRUE(sent) << c.what << ": GenerateConsoleCtrlEvent failed: error " << send_error;
        EXPECT_FALSE(run.timed_out) << c.what << ": the log was waited for after the stop";
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.output, "") << c.what;
        EXPECT_TRUE(bytes == zirnhtml_model::model_page(before + held))
            << c.what << ": a page of " << bytes.size() << " bytes";
    }
}

// A log that is a file, or a device that is not a console, is not live:
// Ctrl-C ends the run at once, as the system ends any program, and the
// page, as far as it got, has no closing lines that would claim the whole
// log. Linux's /dev/zero, reached under Wine on drive Z:, is a character
// device that never ends.
TEST(Stop, CtrlCEndsTheRunOfALogThatIsNotLiveAtOnce) {
    own_console console;
    if (!console.ready()) GTEST_SKIP() << "no console of its own: error " << GetLastError();
    const std::string file = zirnhtml_test::scratch_dir("stop-file") + "\\big.log";
    const std::string lines = zirnhtml_test::coloured_lines(3000000, " more");
    zirnhtml_test::write_file(file, lines);
    struct log_case {
        const char* what;
        std::string name;
        bool wine_only;
    };
    const log_case cases[] = {
        {"a disk file", file, false},
        {"a character device that is not a console", "Z:\\dev\\zero", true},
    };
    const std::string tail = zirnhtml_model::model_frame_tail();
    int tag = 0;
    for (const log_case& c : cases) {
        if (c.wine_only && !under_wine()) {
            std::cout << c.what << " skipped: needs Wine's drive Z: for Linux's /dev/zero\n";
            continue;
        }
        served_pipe page;
        ASSERT_TRUE(serve_pipe("not-live-page" + std::to_string(++tag), PIPE_ACCESS_INBOUND, &page))
            << c.what << ": error " << GetLastError();
        zirnhtml_test::started_program program = zirnhtml_test::start_zirnhtml({c.name, page.name});
        ASSERT_TRUE(connect(page)) << c.what << ": error " << GetLastError();
        // The page's write waits for its reader.
        Sleep(500);
        const bool sent = own_console::send_ctrl_c();
        const DWORD send_error = GetLastError();
        std::string bytes;
        std::thread reader(read_page, page.pipe, &bytes);
        const program_run run = zirnhtml_test::finish_zirnhtml(program, 10);
        reader.join();
        ASSERT_TRUE(sent) << c.what << ": GenerateConsoleCtrlEvent failed: error " << send_error;
        EXPECT_FALSE(run.timed_out) << c.what;
        // Wine's default handler ends the process with 0.
        EXPECT_TRUE(run.status == static_cast<int>(STATUS_CONTROL_C_EXIT) ||
                    (under_wine() && run.status == 0))
            << c.what << ": status " << run.status;
        if (c.name == file) {
            EXPECT_LT(bytes.size(), zirnhtml_model::model_page(lines).size());
        }
        EXPECT_FALSE(bytes.size() >= tail.size() &&
                     bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0)
            << c.what << ": a page of " << bytes.size() << " bytes with its closing lines";
    }
}

// A log that is the console's input, as `zirnhtml CONIN$ page.html` typed
// into: each line reaches the page once Enter is pressed, while the program
// waits for the next, and a stop of any kind ends the log there, with
// status 0; a line still being typed is not given and not waited for.
TEST(Stop, LogTypedOnTheConsoleEndsAtAStop) {
    own_console console;
    std::string why;
    if (!console.usable(&why)) GTEST_SKIP() << why;
    const std::wstring typed[] = {L"first <line>\r", L"second & more\r"};
    const std::string lines[] = {"first <line>\r\n", "second & more\r\n"};
    const std::string tail = zirnhtml_model::model_frame_tail();
    for (const console_stop& c : console_stops) {
        const std::string page = zirnhtml_test::scratch_dir("console-log") + "\\page.html";
        zirnhtml_test::started_program program = zirnhtml_test::start_zirnhtml({"CONIN$", page});
        std::string log;
        bool shown = true;
        for (std::size_t i = 0; i < 2 && shown; ++i) {
            log += lines[i];
            const std::string whole = zirnhtml_model::model_page(log);
            shown = console.type(typed[i]) &&
                    zirnhtml_test::page_comes_to(page, whole.substr(0, whole.size() - tail.size()));
        }
        const bool unfinished = console.type(L"unfinished");
        Sleep(300);
        const bool sent = own_console::send(c.event, program);
        const DWORD send_error = GetLastError();
        const program_run run = zirnhtml_test::finish_zirnhtml(program, 10);
        console.flush_input();
        EXPECT_TRUE(shown) << c.what << ": a typed line did not reach the page before the next";
        ASSERT_TRUE(unfinished) << c.what << ": error " << GetLastError();
        ASSERT_TRUE(sent) << c.what << ": not sent: error " << send_error;
        EXPECT_FALSE(run.timed_out) << c.what << ": the console was waited for after the stop";
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.output, "") << c.what;
        EXPECT_TRUE(zirnhtml_test::read_file(page) == zirnhtml_model::model_page(log)) << c.what;
    }
}

// The page's write waits for a reader that never reads: the first Ctrl-C
// lets it wait on, the second ends the program at once.
TEST(Stop, SecondCtrlCEndsTheRun) {
    own_console console;
    if (!console.ready()) GTEST_SKIP() << "no console of its own: error " << GetLastError();
    between_pipes pipes;
    ASSERT_TRUE(start_between_pipes("2", &pipes)) << "error " << GetLastError();
    served_pipe& log = pipes.log;
    zirnhtml_test::started_program& program = pipes.program;
    // Five page bytes for each: more page than its pipe holds.
    const std::string written(60000, '&');
    DWORD put = 0;
    const bool all_written =
        WriteFile(log.pipe, written.data(), static_cast<DWORD>(written.size()), &put, nullptr);
    Sleep(300);
    const bool first = own_console::send_ctrl_c();
    const bool lived_on =
        WaitForSingleObject(static_cast<HANDLE>(program.process), 500) == WAIT_TIMEOUT;
    const bool second = own_console::send_ctrl_c();
    const program_run run = zirnhtml_test::finish_zirnhtml(program, 10);
    ASSERT_TRUE(all_written) << "error " << GetLastError();
    if (!first || !second)
        GTEST_SKIP() << "GenerateConsoleCtrlEvent failed: error " << GetLastError();
    EXPECT_TRUE(lived_on) << "the first Ctrl-C cut the page's write";
    EXPECT_FALSE(run.timed_out) << "the second Ctrl-C did not end the run";
    // Wine's default handler ends the process with 0; the page, never read,
    // cannot have been finished.
    EXPECT_TRUE(run.status == static_cast<int>(STATUS_CONTROL_C_EXIT) ||
                (under_wine() && run.status == 0))
        << "status " << run.status;
}

#endif

} // namespace

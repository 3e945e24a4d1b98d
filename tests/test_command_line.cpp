// The built program end to end: arguments, messages, exit status and the
// whole page file.
#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using zirnhtml_test::page_comes_to;
using zirnhtml_test::program_run;
using zirnhtml_test::read_file;
using zirnhtml_test::run_zirnhtml;
using zirnhtml_test::write_file;

namespace {

const std::string usage = zirnhtml_test::usage_text();

std::string message(const std::string& name, const std::string& what) {
    return zirnhtml_test::file_message(name, what);
}

TEST(CommandLine, TooFewArgumentsPrintUsage) {
    const program_run none = run_zirnhtml({});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.output, usage);

    const std::string dir = zirnhtml_test::scratch_dir("one-arg");
    write_file(dir + "/a.log", "abc\n");
    const program_run one = run_zirnhtml({dir + "/a.log"});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.output, usage);
}

TEST(CommandLine, FixtureLogsGiveTheirPagesByteForByte) {
    const std::string dir = zirnhtml_test::scratch_dir("fixtures");
    for (const char* name : {"empty", "basic", "session"}) {
        const std::string log = zirnhtml_test::known_log_path(name);
        const std::string page = dir + "/" + name + ".html";
        const program_run run = run_zirnhtml({log, page});
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.output, "") << name;
        EXPECT_EQ(read_file(page), read_file(std::string(ZIRNHTML_FIXTURES) + "/" + name + ".html"))
            << name;
    }
}

TEST(CommandLine, ThirdArgumentIsIgnoredAndPageIsTruncated) {
    const std::string dir = zirnhtml_test::scratch_dir("third-arg");
    write_file(dir + "/a.log", "abc\r\n");
    write_file(dir + "/a.html", std::string(100000, 'x')); // longer than the page
    const program_run run = run_zirnhtml({dir + "/a.log", dir + "/a.html", "extra"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(read_file(dir + "/a.html"), zirnhtml_test::page_with_body("abc\r\n<br>"));
}

TEST(CommandLine, LogThatCannotBeOpened) {
    const std::string dir = zirnhtml_test::scratch_dir("no-log");
    const std::string missing = dir + "/missing.log";
    const program_run run = run_zirnhtml({missing, dir + "/a.html"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, message(missing, "opened") + usage);
    EXPECT_FALSE(fs::exists(dir + "/a.html"));

    // A directory is not a log, as on Windows.
    const program_run folder = run_zirnhtml({dir, dir + "/b.html"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.output, message(dir, "opened") + usage);
    EXPECT_FALSE(fs::exists(dir + "/b.html"));
}

TEST(CommandLine, PageThatCannotBeCreated) {
    const std::string dir = zirnhtml_test::scratch_dir("no-page");
    write_file(dir + "/a.log", "abc\n");
    const program_run run = run_zirnhtml({dir + "/a.log", dir});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, message(dir, "opened") + usage);

    const std::string no_folder = dir + "/missing/a.html";
    const program_run nested = run_zirnhtml({dir + "/a.log", no_folder});
    EXPECT_EQ(nested.status, 1);
    EXPECT_EQ(nested.output, message(no_folder, "opened") + usage);
}

// Runs the log through zirnhtml under each name of the same file and
// checks that every run is refused and the log keeps every byte.
void expect_refused_for_each(const std::string& log, const std::vector<std::string>& pages) {
    const std::string log_bytes = read_file(log);
    for (const std::string& page : pages) {
        const program_run run = run_zirnhtml({log, page});
        EXPECT_EQ(run.status, 1) << page;
        EXPECT_EQ(run.output, message(page, "opened") + usage) << page;
        EXPECT_EQ(read_file(log), log_bytes) << "log changed by " << page;
    }
}

TEST(CommandLine, SameFileUnderAnotherSpellingIsRefused) {
    const std::string dir = zirnhtml_test::scratch_dir("same-file");
    const std::string log = dir + "/a.log";
    write_file(log, "\x1B[31mkeep me\r\nand me\n");
    const fs::path previous = fs::current_path();
    fs::current_path(fs::u8path(dir));
    expect_refused_for_each(log, {log, dir + "/./a.log",
                                  dir + "/../" + fs::u8path(dir).filename().u8string() + "/a.log",
                                  "a.log"});
#ifdef _WIN32
    // Windows names ignore letter case and take either slash.
    expect_refused_for_each(log, {dir + "/A.LOG", dir + "\\a.log", "A.Log"});
#endif
    fs::current_path(previous);
}

TEST(CommandLine, SameFileThroughLinksIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "links of Windows are tested in SameFile.*";
#else
    const std::string dir = zirnhtml_test::scratch_dir("links");
    const std::string log = dir + "/a.log";
    write_file(log, "\x1B[31mkeep me\r\nand me\n");
    fs::create_symlink(log, dir + "/link.html");
    fs::create_hard_link(log, dir + "/hard.html");
    expect_refused_for_each(log, {dir + "/link.html", dir + "/hard.html"});
#endif
}

TEST(CommandLine, NamesInCyrillicAndGreek) {
    const std::string dir = zirnhtml_test::scratch_dir("names");
    const std::string log =
        dir + "/\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.log"; // журнал.log
    const std::string page = dir + "/\xCE\xB1\xCE\xB2\xCE\xB3.html";   // αβγ.html
    write_file(log, "\x1B[32mok\n");
    const program_run run = run_zirnhtml({log, page});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(read_file(page),
              zirnhtml_test::page_with_body(zirnhtml_test::open_tag("008000") + "ok\r\n<br>"));
}

// A log of one byte: the read that gives it is a read like any other, not
// the end. As a file, and (on POSIX) as a pipe whose writer has gone.
TEST(CommandLine, LogOfOneByteIsKept) {
    const std::string dir = zirnhtml_test::scratch_dir("one-byte");
    write_file(dir + "/a.log", "x");
    const program_run file = run_zirnhtml({dir + "/a.log", dir + "/a.html"});
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(read_file(dir + "/a.html"), zirnhtml_test::page_with_body("x<br>"));
#ifndef _WIN32
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    close(ends[1]);
    zirnhtml_test::run_setup setup;
    setup.input = ends[0];
    const program_run piped =
        zirnhtml_test::run_zirnhtml_with({"/dev/stdin", dir + "/p.html"}, setup);
    close(ends[0]);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(read_file(dir + "/p.html"), zirnhtml_test::page_with_body("x<br>"));
#endif
}

TEST(CommandLine, WriteErrorIsReported) {
#ifndef __linux__
    GTEST_SKIP() << "needs Linux's /dev/full";
#else
    const std::string dir = zirnhtml_test::scratch_dir("dev-full");
    write_file(dir + "/a.log", "abc\n");
    const program_run run = run_zirnhtml({dir + "/a.log", "/dev/full"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, message("/dev/full", "written"));
#endif
}

// Linux's /proc/self/mem, whose reads from offset 0 fail with EIO; under
// Wine a disk file on drive Z:, Linux's root.
TEST(CommandLine, ReadErrorIsReportedAndPageIsClosed) {
#if defined(_WIN32)
    if (!zirnhtml_test::under_wine()) GTEST_SKIP() << "needs Wine on Linux for /proc/self/mem";
    const std::string log = "Z:\\proc\\self\\mem";
#elif defined(__linux__)
    const std::string log = "/proc/self/mem";
#endif
#if defined(_WIN32) || defined(__linux__)
    const std::string dir = zirnhtml_test::scratch_dir("read-error");
    const program_run run = run_zirnhtml({log, dir + "/a.html"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, message(log, "read"));
    EXPECT_EQ(read_file(dir + "/a.html"), zirnhtml_test::page_with_body(""));
#else
    GTEST_SKIP() << "needs Linux's /proc/self/mem";
#endif
}

TEST(CommandLine, LogTypedOnATerminalEndsAtOneEndOfFileKey) {
#ifdef _WIN32
    GTEST_SKIP() << "pseudo-terminals are POSIX only";
#else
    // One line, Enter, one end-of-file key: the terminal's read gives the
    // line, the next one gives 0, and that must end the log. Typed ahead of
    // the run and typed while the program waits for it.
    for (const int delay_ms : {0, 300}) {
        zirnhtml_test::pseudo_terminal terminal;
        std::string why;
        if (!zirnhtml_test::open_pseudo_terminal(&terminal, &why)) GTEST_SKIP() << why;
        const std::string typed = "hello\n" + std::string(1, terminal.end_of_file);
        pid_t typist = -1;
        if (delay_ms == 0) {
            ASSERT_EQ(write(terminal.master, typed.data(), typed.size()),
                      static_cast<ssize_t>(typed.size()));
        } else {
            typist = zirnhtml_test::start_helper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                return write(terminal.master, typed.data(), typed.size()) ==
                               static_cast<ssize_t>(typed.size())
                           ? 0
                           : 1;
            });
        }
        const std::string dir = zirnhtml_test::scratch_dir("typed");
        zirnhtml_test::run_setup setup;
        setup.input = terminal.slave;
        setup.terminal_session = true;
        setup.seconds = 5;
        const program_run run =
            zirnhtml_test::run_zirnhtml_with({"/dev/stdin", dir + "/t.html"}, setup);
        EXPECT_FALSE(run.timed_out) << "typed after " << delay_ms << " ms: waited for more";
        EXPECT_EQ(run.status, 0) << "typed after " << delay_ms << " ms";
        EXPECT_EQ(run.output, "") << "typed after " << delay_ms << " ms";
        EXPECT_EQ(read_file(dir + "/t.html"), zirnhtml_test::page_with_body("hello\r\n<br>"))
            << "typed after " << delay_ms << " ms";
        if (typist > 0) {
            EXPECT_EQ(zirnhtml_test::finish_helper(typist, 5), 0);
        }
    }
#endif
}

// A log that grows while it is converted, as `tail -f session.log |
// zirnhtml /dev/stdin page.html` gives it: its first line, then a pause
// until the page shows that line, then the rest. The first line's
// conversion must reach the page before the second line is written, not
// only once a full page buffer has gathered or the log has ended.
const std::string live_first_line = "\x1B[1;32mfirst <line>\x1B[0m\n";
const std::string live_rest = "\x1B[31msecond line\n";

// The page as it must stand while the log holds only its first line.
std::string page_of_first_line() {
    const std::string page = zirnhtml_model::model_page(live_first_line);
    return page.substr(0, page.size() - zirnhtml_model::model_frame_tail().size());
}

#ifndef _WIN32
enum class live_source { fifo, pipe, terminal };

// The log of a live-log test: the name the program is given and the
// descriptor the test writes it through (for a FIFO, with
// `fifo_writer_first`, opened read-write before the program starts, so
// that the opening never blocks and a writer never leaves). `setup` gets
// the program's standard input. False, with the reason, where the system
// has no pseudo-terminal to give or the log cannot be made.
struct live_log {
    std::string name = "/dev/stdin";
    int writer = -1;
};
bool open_live_log(live_source kind, const std::string& dir, bool fifo_writer_first,
                   zirnhtml_test::run_setup* setup, zirnhtml_test::pseudo_terminal* terminal,
                   live_log* log, std::string* why) {
    if (kind == live_source::fifo) {
        log->name = dir + "/live.log";
        if (mkfifo(log->name.c_str(), 0600) != 0) {
            *why = "mkfifo failed";
            return false;
        }
        if (fifo_writer_first) log->writer = open(log->name.c_str(), O_RDWR);
        return true;
    }
    if (kind == live_source::pipe) {
        int ends[2];
        if (pipe(ends) != 0) {
            *why = "pipe failed";
            return false;
        }
        setup->input = ends[0];
        log->writer = ends[1];
        return true;
    }
    if (!zirnhtml_test::open_pseudo_terminal(terminal, why)) return false;
    setup->input = terminal->slave;
    setup->terminal_session = true;
    log->writer = terminal->master;
    return true;
}
#endif

#ifndef _WIN32
TEST(CommandLine, LiveLogShowsInThePageAsItComes) {
    using source = live_source;
    struct live_case {
        const char* what;
        source kind;
    };
    const live_case cases[] = {
        {"a FIFO named as the log", source::fifo},
        {"a pipe on standard input, as from tail -f", source::pipe},
        {"a terminal on standard input, typed line by line", source::terminal},
    };
    for (const live_case& c : cases) {
        const std::string dir = zirnhtml_test::scratch_dir("live");
        const std::string page = dir + "/live.html";
        zirnhtml_test::run_setup setup;
        setup.seconds = 10;
        zirnhtml_test::pseudo_terminal terminal;
        live_log opened;
        std::string why;
        if (!open_live_log(c.kind, dir, false, &setup, &terminal, &opened, &why)) {
            ASSERT_EQ(c.kind, source::terminal) << c.what << ": " << why;
            std::cout << c.what << " skipped: " << why << "\n";
            continue;
        }
        const std::string log = opened.name;
        int writer = opened.writer;
        const std::string rest =
            c.kind == source::terminal ? live_rest + terminal.end_of_file : live_rest;
        // The feeder's status: 0 when the page showed the first line before
        // the rest was written, 1 when it never did, 2 when it could not
        // write.
        const pid_t feeder = zirnhtml_test::start_helper([&] {
            const int fd = c.kind == source::fifo ? open(log.c_str(), O_WRONLY) : writer;
            if (fd < 0 || write(fd, live_first_line.data(), live_first_line.size()) !=
                              static_cast<ssize_t>(live_first_line.size()))
                return 2;
            const bool shown = page_comes_to(page, page_of_first_line());
            const bool written =
                write(fd, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size());
            close(fd);
            return !written ? 2 : shown ? 0 : 1;
        });
        // The pipe ends once the feeder, its only writer left, closes it.
        if (c.kind == source::pipe) close(writer);
        const program_run run = zirnhtml_test::run_zirnhtml_with({log, page}, setup);
        if (c.kind == source::pipe) close(setup.input);
        EXPECT_EQ(zirnhtml_test::finish_helper(feeder, 5), 0)
            << c.what << ": the first line did not reach the page before the rest came";
        EXPECT_FALSE(run.timed_out) << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.output, "") << c.what;
        EXPECT_EQ(read_file(page), zirnhtml_model::model_page(live_first_line + live_rest))
            << c.what;
    }
}

// A live log that gives one byte at a time, as a progress line does: each
// byte reaches the page in a write of its own, one byte long, and the run
// still counts the page as written.
TEST(CommandLine, LiveLogOfSingleBytesIsWrittenByteByByte) {
    const std::string dir = zirnhtml_test::scratch_dir("single-bytes");
    const std::string page = dir + "/live.html";
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    zirnhtml_test::run_setup setup;
    setup.seconds = 10;
    setup.input = ends[0];
    const std::string bytes = "ab";
    const pid_t feeder = zirnhtml_test::start_helper([&] {
        close(ends[0]);
        std::string so_far;
        for (const char byte : bytes) {
            if (write(ends[1], &byte, 1) != 1) return 2;
            so_far += byte;
            if (!page_comes_to(page, zirnhtml_model::model_frame_head() + so_far)) return 1;
        }
        close(ends[1]);
        return 0;
    });
    close(ends[1]);
    const program_run run = zirnhtml_test::run_zirnhtml_with({"/dev/stdin", page}, setup);
    close(ends[0]);
    EXPECT_EQ(zirnhtml_test::finish_helper(feeder, 5), 0) << "a byte did not reach the page alone";
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(read_file(page), zirnhtml_model::model_page(bytes));
}

// A live log stopped the way a user stops `tail -f game.log | zirnhtml
// /dev/stdin game.html`: Ctrl-C typed on its terminal, or SIGINT, SIGTERM
// or SIGHUP sent to it. What was read is converted (the sequence cut short
// at its end dropped, as at the end of a log), the page gets its closing
// lines, and the status is 0. The test keeps a writer of the log open
// throughout, so only the stop can end the log.
TEST(CommandLine, LiveLogEndsCleanlyWhenStopped) {
    using source = live_source;
    struct stop_case {
        const char* what;
        source kind;
        int signal; // 0: Ctrl-C typed on the terminal
    };
    const stop_case cases[] = {
        {"a pipe, SIGINT", source::pipe, SIGINT},
        {"a pipe, SIGTERM", source::pipe, SIGTERM},
        {"a pipe, SIGHUP", source::pipe, SIGHUP},
        {"a FIFO, SIGINT", source::fifo, SIGINT},
        {"a terminal, Ctrl-C typed", source::terminal, 0},
        {"a terminal, SIGHUP", source::terminal, SIGHUP},
    };
    for (const stop_case& c : cases) {
        const std::string dir = zirnhtml_test::scratch_dir("stopped");
        const std::string page = dir + "/live.html";
        zirnhtml_test::run_setup setup;
        setup.seconds = 10;
        zirnhtml_test::pseudo_terminal terminal;
        live_log opened;
        std::string why;
        if (!open_live_log(c.kind, dir, true, &setup, &terminal, &opened, &why)) {
            ASSERT_EQ(c.kind, source::terminal) << c.what << ": " << why;
            std::cout << c.what << " skipped: " << why << "\n";
            continue;
        }
        const std::string log = opened.name;
        int writer = opened.writer;
        ASSERT_GE(writer, 0) << c.what;
        // A terminal hands on whole lines only.
        const std::string fed =
            c.kind == source::terminal ? live_first_line : live_first_line + "\x1B[1;3";
        pid_t feeder = -1;
        setup.started = [&](pid_t program) {
            // 0 when the page showed what was fed before the stop was sent.
            feeder = zirnhtml_test::start_helper([&, program] {
                if (write(writer, fed.data(), fed.size()) != static_cast<ssize_t>(fed.size()))
                    return 2;
                const bool shown = page_comes_to(page, page_of_first_line());
                if (c.signal != 0) return kill(program, c.signal) == 0 && shown ? 0 : 3;
                return write(writer, "\x03", 1) == 1 && shown ? 0 : 3;
            });
        };
        const program_run run = zirnhtml_test::run_zirnhtml_with({log, page}, setup);
        EXPECT_EQ(zirnhtml_test::finish_helper(feeder, 5), 0) << c.what << ": not stopped as meant";
        if (c.kind != source::terminal) close(writer);
        if (c.kind == source::pipe) close(setup.input);
        EXPECT_FALSE(run.timed_out) << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.output, "") << c.what;
        EXPECT_EQ(read_file(page), zirnhtml_model::model_page(fed)) << c.what;
    }
}

// A log that is a file is not live: a signal ends the run at once, with the
// page as far as it got and the signal's status, so that no finished page
// claims the whole log. A live log whose page stalls is stopped by a
// second signal, as the system stops any program.
TEST(CommandLine, StoppedRunWithAStalledPageEndsBySignal) {
    const std::string dir = zirnhtml_test::scratch_dir("stalled");
    const std::string file_log = dir + "/big.log";
    write_file(file_log, zirnhtml_test::coloured_lines(3000000, " more"));
    const std::string page = dir + "/page";
    ASSERT_EQ(mkfifo(page.c_str(), 0600), 0);
    // A reader that never reads: the page's writes stall once its pipe is full.
    const int stalled_reader = open(page.c_str(), O_RDWR);
    ASSERT_GE(stalled_reader, 0);
    struct stall_case {
        const char* what;
        bool live;
        int signals;
    };
    const stall_case cases[] = {
        {"a file log, one SIGINT", false, 1},
        {"a live log, two SIGINTs", true, 2},
    };
    for (const stall_case& c : cases) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        zirnhtml_test::run_setup setup;
        setup.seconds = 10;
        setup.input = ends[0];
        pid_t stopper = -1;
        setup.started = [&](pid_t program) {
            stopper = zirnhtml_test::start_helper([&, program] {
                // What a pipe holds without blocking the writer, and more
                // page than the page's pipe holds, so the page stalls.
                if (c.live) {
                    std::string bytes = zirnhtml_test::coloured_lines(60000, " live");
                    bytes.resize(60000);
                    if (write(ends[1], bytes.data(), bytes.size()) !=
                        static_cast<ssize_t>(bytes.size()))
                        return 2;
                }
                for (int sent = 0; sent < c.signals; ++sent) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
                    if (kill(program, SIGINT) != 0) return 3;
                }
                return 0;
            });
        };
        const program_run run = zirnhtml_test::run_zirnhtml_with(
            {c.live ? std::string("/dev/stdin") : file_log, page}, setup);
        close(ends[0]);
        close(ends[1]);
        EXPECT_EQ(zirnhtml_test::finish_helper(stopper, 5), 0) << c.what;
        EXPECT_FALSE(run.timed_out) << c.what << ": did not stop";
        EXPECT_EQ(run.status, 128 + SIGINT) << c.what;
        // Drain what the stalled page holds, for the next case.
        const int drain = open(page.c_str(), O_RDONLY | O_NONBLOCK);
        char buffer[65536];
        while (drain >= 0 && read(drain, buffer, sizeof buffer) > 0) {
        }
        if (drain >= 0) close(drain);
    }
    close(stalled_reader);
}
#else
// The Windows form of a log fed as it goes: a named pipe that the test
// writes, the first line and then, once the page shows it, the rest.
TEST(CommandLine, LiveLogShowsInThePageAsItComes) {
    const std::string dir = zirnhtml_test::scratch_dir("live");
    const std::string page = dir + "\\live.html";
    const std::string pipe_name =
        "\\\\.\\pipe\\zirnhtml-live-" + std::to_string(GetCurrentProcessId());
    const HANDLE pipe =
        CreateNamedPipeW(fs::u8path(pipe_name).wstring().c_str(), PIPE_ACCESS_OUTBOUND,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    zirnhtml_test::started_program program = zirnhtml_test::start_zirnhtml({pipe_name, page});
    const BOOL connected =
        ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    DWORD put = 0;
    const bool first_written =
        connected &&
        WriteFile(pipe, live_first_line.data(), static_cast<DWORD>(live_first_line.size()), &put,
                  nullptr) &&
        put == live_first_line.size();
    const bool shown = first_written && page_comes_to(page, page_of_first_line());
    const bool rest_written =
        first_written &&
        WriteFile(pipe, live_rest.data(), static_cast<DWORD>(live_rest.size()), &put, nullptr) &&
        put == live_rest.size();
    // Closed as a writing program's end closes, which the log reads as its
    // end (DisconnectNamedPipe would make the next read fail instead).
    CloseHandle(pipe);
    const program_run run = zirnhtml_test::finish_zirnhtml(program, 10);
    EXPECT_TRUE(first_written && rest_written)
        << "the pipe was not written: error " << GetLastError();
    EXPECT_TRUE(shown) << "the first line did not reach the page before the rest came";
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(read_file(page), zirnhtml_model::model_page(live_first_line + live_rest));
}

// A named pipe that the test serves as the log, started as zirnhtml's log.
struct served_pipe {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    zirnhtml_test::started_program program;
};

served_pipe serve_pipe_log(const std::string& name, const std::string& page) {
    served_pipe served;
    const std::string pipe_name =
        "\\\\.\\pipe\\zirnhtml-" + name + "-" + std::to_string(GetCurrentProcessId());
    served.pipe = CreateNamedPipeW(fs::u8path(pipe_name).wstring().c_str(), PIPE_ACCESS_OUTBOUND,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (served.pipe == INVALID_HANDLE_VALUE) return served;
    served.program = zirnhtml_test::start_zirnhtml({pipe_name, page});
    if (!ConnectNamedPipe(served.pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        CloseHandle(served.pipe);
        served.pipe = INVALID_HANDLE_VALUE;
    }
    return served;
}

bool write_pipe(HANDLE pipe, const std::string& bytes) {
    DWORD put = 0;
    return WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
           put == bytes.size();
}

// A pipe server that ends the usual way, with FlushFileBuffers and
// DisconnectNamedPipe: the log has ended, and the page is whole.
TEST(CommandLine, PipeLogDisconnectedByItsServerEnds) {
    const std::string dir = zirnhtml_test::scratch_dir("disconnected");
    const std::string page = dir + "\\p.html";
    served_pipe served = serve_pipe_log("disconnected", page);
    ASSERT_NE(served.pipe, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    const std::string log = live_first_line + live_rest;
    EXPECT_TRUE(write_pipe(served.pipe, log)) << "error " << GetLastError();
    FlushFileBuffers(served.pipe);
    DisconnectNamedPipe(served.pipe);
    const program_run run = zirnhtml_test::finish_zirnhtml(served.program, 10);
    CloseHandle(served.pipe);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(read_file(page), zirnhtml_model::model_page(log));
}

// The Windows form of a live log of single bytes: each byte of a named pipe
// reaches the page in a one-byte write of its own, and the page counts as
// written.
TEST(CommandLine, LiveLogOfSingleBytesIsWrittenByteByByte) {
    const std::string dir = zirnhtml_test::scratch_dir("single-bytes");
    const std::string page = dir + "\\live.html";
    served_pipe served = serve_pipe_log("single-bytes", page);
    ASSERT_NE(served.pipe, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    const std::string bytes = "ab";
    std::string so_far;
    bool shown = true;
    for (const char byte : bytes) {
        if (!write_pipe(served.pipe, std::string(1, byte))) break;
        so_far += byte;
        shown = shown && page_comes_to(page, zirnhtml_model::model_frame_head() + so_far);
    }
    // Closed as a writing program's end closes: the log's end.
    CloseHandle(served.pipe);
    const program_run run = zirnhtml_test::finish_zirnhtml(served.program, 10);
    EXPECT_EQ(so_far, bytes) << "the pipe was not written: error " << GetLastError();
    EXPECT_TRUE(shown) << "a byte did not reach the page alone";
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(read_file(page), zirnhtml_model::model_page(bytes));
}

// Whether a write of 0 bytes on a pipe reaches its reader as a read of 0
// bytes here. Wine passes no such write on.
bool empty_writes_are_read() {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (!CreatePipe(&reader, &writer, nullptr, 0)) return false;
    DWORD put = 0;
    WriteFile(writer, "", 0, &put, nullptr);
    WriteFile(writer, "x", 1, &put, nullptr);
    char byte = 0;
    DWORD got = 0;
    const bool empty = ReadFile(reader, &byte, 1, &got, nullptr) && got == 0;
    CloseHandle(reader);
    CloseHandle(writer);
    return empty;
}

// A writer that writes 0 bytes has not closed the pipe: the log goes on,
// and what comes after the empty write reaches the page.
TEST(CommandLine, PipeLogGoesOnAfterAnEmptyWrite) {
    if (!empty_writes_are_read())
        GTEST_SKIP() << "a write of 0 bytes does not reach a pipe's reader here (as under Wine)";
    const std::string dir = zirnhtml_test::scratch_dir("empty-write");
    const std::string page = dir + "\\p.html";
    served_pipe served = serve_pipe_log("empty-write", page);
    ASSERT_NE(served.pipe, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    const bool first = write_pipe(served.pipe, live_first_line);
    const bool shown = first && page_comes_to(page, page_of_first_line());
    const bool written = write_pipe(served.pipe, "") && write_pipe(served.pipe, live_rest);
    CloseHandle(served.pipe);
    const program_run run = zirnhtml_test::finish_zirnhtml(served.program, 10);
    EXPECT_TRUE(first && shown && written) << "error " << GetLastError();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(page), zirnhtml_model::model_page(live_first_line + live_rest));
}

// The console's output code page, set for a test and put back after it.
class output_code_page {
  public:
    explicit output_code_page(UINT code_page)
        : saved_(GetConsoleOutputCP()), set_(SetConsoleOutputCP(code_page) != 0) {}
    ~output_code_page() { SetConsoleOutputCP(saved_); }
    output_code_page(const output_code_page&) = delete;
    output_code_page& operator=(const output_code_page&) = delete;
    bool set() const { return set_; }

  private:
    UINT saved_;
    bool set_;
};

// Redirected, a message holds the name in the console's output code page,
// converted in pieces of a fixed buffer whatever the name's length: a
// surrogate pair across a piece's edge is converted whole, a lone
// surrogate at the name's end is converted too, a last piece of a single
// unit is kept, and a piece whose every unit takes four bytes fits.
TEST(CommandLine, RedirectedMessageHoldsTheNameInTheConsolesCodePage) {
    zirnhtml_test::own_console console;
    std::string why;
    if (!console.usable(&why)) GTEST_SKIP() << why;
    struct name_case {
        const char* what;
        UINT code_page;
        std::wstring name;
        std::string bytes;
    };
    const std::wstring wide_a(255, L'a');
    const std::string a(255, 'a');
    std::string four_bytes;
    for (int i = 0; i < 256; ++i)
        four_bytes += "\x81\x30\x81\x30";
    const name_case cases[] = {
        {"a pair across the first piece's edge", CP_UTF8, wide_a + L"\xD83D\xDE00z",
         a + "\xF0\x9F\x98\x80z"},
        {"a pair that ends the first piece", CP_UTF8, wide_a.substr(1) + L"\xD83D\xDE00z",
         a.substr(1) + "\xF0\x9F\x98\x80z"},
        {"U+10000, the first pair, across the edge", CP_UTF8, wide_a + L"\xD800\xDC00z",
         a + "\xF0\x90\x80\x80z"},
        {"U+10FFFD, of the last high surrogate, across the edge", CP_UTF8,
         wide_a + L"\xDBFF\xDFFDz", a + "\xF4\x8F\xBF\xBDz"},
        {"a lone high surrogate at the end", CP_UTF8, L"lone\xD83D", "lone\xEF\xBF\xBD"},
        {"a last piece of one byte", CP_UTF8, wide_a + L"yz", a + "yz"},
        {"a piece of 256 units of four bytes each in GB18030", 54936, std::wstring(256, L'\x80'),
         four_bytes},
    };
    const std::string page = zirnhtml_test::scratch_dir("code-page") + "\\p.html";
    for (const name_case& c : cases) {
        const output_code_page code_page(c.code_page);
        if (!code_page.set()) {
            std::cout << c.what << " skipped: the console takes no code page " << c.code_page
                      << "\n";
            continue;
        }
        zirnhtml_test::started_program program =
            zirnhtml_test::start_zirnhtml_wide({c.name, fs::u8path(page).wstring()});
        const program_run run = zirnhtml_test::finish_zirnhtml(program, 10);
        EXPECT_FALSE(run.timed_out) << c.what;
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_TRUE(run.output == "The file " + c.bytes + " was not opened\r\n" + usage)
            << c.what << ": " << run.output;
    }
}

// On a console, a message is written in UTF-16, so that a name in any
// script shows as it was given, whatever the console's code page, and the
// usage text follows on the next line.
TEST(CommandLine, MessageOnAConsoleShowsTheNameAsGiven) {
    zirnhtml_test::own_console console;
    std::string why;
    if (!console.usable(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(console.clear()) << "error " << GetLastError();
    // журнал αβγ.log: outside the console's OEM code page.
    const std::wstring name = L"\u0436\u0443\u0440\u043D\u0430\u043B \u03B1\u03B2\u03B3.log";
    const std::string page = zirnhtml_test::scratch_dir("console-message") + "\\p.html";
    zirnhtml_test::started_program program =
        zirnhtml_test::start_zirnhtml_wide({name, fs::u8path(page).wstring()}, 0, console.screen());
    const program_run run = zirnhtml_test::finish_zirnhtml(program, 10);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(console.row(0) == L"The file " + name + L" was not opened")
        << fs::path(console.row(0)).u8string();
    EXPECT_TRUE(console.row(1) == L"Zirn ANSI Log -> HTML") << fs::path(console.row(1)).u8string();
}
#endif

} // namespace

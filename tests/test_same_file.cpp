// The log given as its own page through names that no comparison of names
// sees through: a FIFO, a pipe or a terminal named twice, standard input,
// and on Windows other drive letters, \\?\ and \\.\ prefixes, a rooted
// name on another current drive, hard links with program extensions, made
// by mklink or reaching the file from another drive. Every run must be
// refused at once, with the log's bytes unchanged. Standard output that is
// the log itself gets no message: they go to standard error.
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using zirnhtml_test::program_run;

namespace {

std::string refused(const std::string& page) {
    return zirnhtml_test::file_message(page, "opened") + zirnhtml_test::usage_text();
}

// A log worth keeping: colours, markup characters and CR LF lines.
std::string precious_log() {
    return zirnhtml_test::coloured_lines(7500, " <keep> & me");
}

#ifndef _WIN32

using zirnhtml_test::run_setup;

// Refused runs end at once; a run that reads its own page would wait for
// its own end and is killed after this long.
constexpr int seconds_to_refuse = 5;

TEST(SameFile, FifoGivenTwiceIsRefused) {
    const std::string dir = zirnhtml_test::scratch_dir("fifo-twice");
    const std::string fifo = dir + "/ff";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer says one line and hangs up, as `echo hi > ff` does.
    const pid_t writer = zirnhtml_test::start_helper([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return 2;
        const bool said = write(fd, "hi\n", 3) == 3;
        close(fd);
        return said ? 0 : 1;
    });
    run_setup setup;
    setup.seconds = seconds_to_refuse;
    const program_run run = zirnhtml_test::run_zirnhtml_with({fifo, fifo}, setup);
    EXPECT_FALSE(run.timed_out) << "waited for its own end";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, refused(fifo));
    // The writer's line may meet a reader that has already gone.
    zirnhtml_test::finish_helper(writer, 5);
}

TEST(SameFile, StandardInputGivenTwiceIsRefused) {
    const std::string dir = zirnhtml_test::scratch_dir("stdin-twice");
    const std::string log = dir + "/a.log";
    const std::string log_bytes = precious_log();
    zirnhtml_test::write_file(log, log_bytes);

    enum class input { pipe_writer_gone, pipe_writer_open, log_file };
    struct same_input {
        const char* what;
        input kind;
        std::vector<std::string> args;
    };
    const same_input cases[] = {
        {"a pipe whose writer has finished", input::pipe_writer_gone, {"/dev/stdin", "/dev/stdin"}},
        {"a pipe whose writer is still there",
         input::pipe_writer_open,
         {"/dev/stdin", "/dev/stdin"}},
        {"the log file, named twice as /dev/stdin", input::log_file, {"/dev/stdin", "/dev/stdin"}},
        {"the log file, page /dev/stdin", input::log_file, {log, "/dev/stdin"}},
        {"the log file, log /dev/stdin", input::log_file, {"/dev/stdin", log}},
    };
    for (const same_input& c : cases) {
        int standard_input = -1;
        int writer = -1;
        if (c.kind == input::log_file) {
            standard_input = open(log.c_str(), O_RDONLY);
        } else {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            standard_input = ends[0];
            writer = ends[1];
            ASSERT_EQ(write(writer, "hi\n", 3), 3);
            if (c.kind == input::pipe_writer_gone) {
                close(writer);
                writer = -1;
            }
        }
        ASSERT_GE(standard_input, 0) << c.what;
        run_setup setup;
        setup.input = standard_input;
        setup.seconds = seconds_to_refuse;
        const program_run run = zirnhtml_test::run_zirnhtml_with(c.args, setup);
        close(standard_input);
        if (writer >= 0) close(writer);
        EXPECT_FALSE(run.timed_out) << c.what << ": waited for its own end";
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.output, refused(c.args[1])) << c.what;
        EXPECT_EQ(zirnhtml_test::read_file(log), log_bytes) << "log changed with " << c.what;
    }
}

TEST(SameFile, TerminalGivenTwiceIsRefused) {
    zirnhtml_test::pseudo_terminal terminal;
    std::string why;
    if (!zirnhtml_test::open_pseudo_terminal(&terminal, &why)) GTEST_SKIP() << why;
    // Each pair names the program's controlling terminal twice.
    const std::vector<std::vector<std::string>> pairs = {
        {"/dev/tty", "/dev/tty"},
        {terminal.slave_name, terminal.slave_name},
        {"/dev/stdin", "/dev/stdin"},
        {"/dev/stdin", terminal.slave_name},
    };
    for (const std::vector<std::string>& pair : pairs) {
        run_setup setup;
        setup.input = terminal.slave;
        setup.terminal_session = true;
        setup.seconds = seconds_to_refuse;
        const program_run run = zirnhtml_test::run_zirnhtml_with(pair, setup);
        EXPECT_FALSE(run.timed_out) << pair[0] << " " << pair[1] << ": read the terminal";
        EXPECT_EQ(run.status, 1) << pair[0] << " " << pair[1];
        EXPECT_EQ(run.output, refused(pair[1])) << pair[0] << " " << pair[1];
    }
}

// Standard output opened on the log, as `1<>k.log` or `>> k.log` leave it.
// Every message and the usage text go to standard error then; with
// standard output on another file they stay there.
TEST(SameFile, StandardOutputThatIsTheLogGetsNoMessage) {
    const std::string dir = zirnhtml_test::scratch_dir("stdout-log");
    const std::string log = dir + "/k.log";
    const std::string other = dir + "/other.txt";
    const std::string log_bytes = precious_log();
    struct output_case {
        const char* what;
        std::vector<std::string> args;
        const std::string* output_file;
        int output_flags;
        std::string expected; // on standard error, or on standard output when not the log
    };
    const output_case cases[] = {
        {"page /dev/stdout, output read-write on the log",
         {log, "/dev/stdout"},
         &log,
         O_RDWR,
         refused("/dev/stdout")},
        {"page /dev/stdout, output appending to the log",
         {log, "/dev/stdout"},
         &log,
         O_WRONLY | O_APPEND,
         refused("/dev/stdout")},
        {"page the log, output appending to it",
         {log, log},
         &log,
         O_WRONLY | O_APPEND,
         refused(log)},
        {"page a folder, output appending to the log",
         {log, dir},
         &log,
         O_WRONLY | O_APPEND,
         refused(dir)},
        {"page not written, output appending to the log",
         {log, "/dev/full"},
         &log,
         O_WRONLY | O_APPEND,
         zirnhtml_test::file_message("/dev/full", "written")},
        {"page the log, output appending to another file",
         {log, log},
         &other,
         O_WRONLY | O_APPEND,
         refused(log)},
    };
    for (const output_case& c : cases) {
        zirnhtml_test::write_file(log, log_bytes);
        zirnhtml_test::write_file(other, "");
        const std::string errors = dir + "/errors.txt";
        const int output = open(c.output_file->c_str(), c.output_flags);
        const int error = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(output, 0) << c.what;
        ASSERT_GE(error, 0) << c.what;
        run_setup setup;
        setup.output = output;
        setup.error = error;
        setup.seconds = seconds_to_refuse;
        const program_run run = zirnhtml_test::run_zirnhtml_with(c.args, setup);
        close(output);
        close(error);
        EXPECT_FALSE(run.timed_out) << c.what;
        EXPECT_EQ(run.status, 1) << c.what;
        // Not EXPECT_EQ: a changed log would fill the report.
        EXPECT_TRUE(zirnhtml_test::read_file(log) == log_bytes) << "log changed with " << c.what;
        if (c.output_file == &log) {
            EXPECT_EQ(zirnhtml_test::read_file(errors), c.expected) << c.what;
        } else {
            EXPECT_EQ(zirnhtml_test::read_file(other), c.expected) << c.what;
            EXPECT_EQ(zirnhtml_test::read_file(errors), "") << c.what;
        }
    }
}

#else

// Runs a fresh log under each pair of names and checks that every run is
// refused and the log keeps every byte.
void expect_refused_for_pairs(const std::string& log,
                              const std::vector<std::pair<std::string, std::string>>& pairs) {
    const std::string log_bytes = precious_log();
    for (const auto& [log_name, page_name] : pairs) {
        zirnhtml_test::write_file(log, log_bytes);
        const program_run run = zirnhtml_test::run_zirnhtml({log_name, page_name});
        EXPECT_EQ(run.status, 1) << log_name << " " << page_name;
        EXPECT_EQ(run.output, refused(page_name)) << log_name << " " << page_name;
        EXPECT_EQ(zirnhtml_test::read_file(log), log_bytes)
            << "log changed by " << log_name << " " << page_name;
    }
}

// Both orders of the log's own name and each other name of it.
std::vector<std::pair<std::string, std::string>> both_ways(const std::string& log,
                                                           const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& name : names) {
        pairs.emplace_back(log, name);
        pairs.emplace_back(name, log);
    }
    return pairs;
}

// The file's name on Wine's Unix side, or "" when not running under Wine.
std::string unix_name(const std::string& windows_name) {
    using unix_name_function = char*(CDECL*)(LPCWSTR);
    const FARPROC found =
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (!found) return "";
    const auto to_unix = reinterpret_cast<unix_name_function>(reinterpret_cast<void (*)()>(found));
    char* name = to_unix(fs::u8path(windows_name).wstring().c_str());
    if (!name) return "";
    const std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// The Unix name as reached through Wine's drive Z:, which is /.
std::string on_drive_z(const std::string& unix) {
    std::string name = "Z:" + unix;
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

// A scratch folder on a drive other than Z:, with its log.
std::string log_off_drive_z(const std::string& test) {
    const fs::path dir = fs::u8path(zirnhtml_test::scratch_dir(test)).make_preferred();
    const std::string log = (dir / "k.log").u8string();
    zirnhtml_test::write_file(log, precious_log());
    return log;
}

TEST(SameFile, OtherDriveLettersAndPrefixesAreSeenThrough) {
    const std::string log = log_off_drive_z("drives");
    const std::string unix = unix_name(log);
    if (unix.empty()) GTEST_SKIP() << "not under Wine: no second drive reaching the same folder";
    ASSERT_NE(log[0], 'Z') << "the scratch folder is on Z: already: " << log;
    ASSERT_EQ(log[1], ':') << log;

    // Wine gives the name through its drive links (dosdevices/c:); the
    // prefix's drive_c folder is the same one reached without the link.
    std::vector<std::string> names = {on_drive_z(unix)};
    const std::string link =
        "/dosdevices/" + std::string(1, static_cast<char>(log[0] | 0x20)) + ":/";
    const std::size_t at = unix.find(link);
    std::string direct = unix;
    if (at != std::string::npos) {
        direct = unix.substr(0, at) + "/drive_" + std::string(1, static_cast<char>(log[0] | 0x20)) +
                 "/" + unix.substr(at + link.size());
        names.push_back(on_drive_z(direct));
    }
    names.push_back("\\\\?\\" + log);
    names.push_back("\\\\.\\" + log);
    names.push_back("\\\\?\\" + on_drive_z(direct));
    // Rooted without a drive: on the current drive, Z:, that is the file's
    // own Unix name.
    names.push_back(direct);

    const fs::path previous = fs::current_path();
    fs::current_path(fs::u8path(on_drive_z(fs::path(direct).parent_path().u8string())));
    ASSERT_EQ(fs::current_path().u8string().substr(0, 2), "Z:");
    expect_refused_for_pairs(log, both_ways(log, names));
    fs::current_path(previous);
}

TEST(SameFile, HardLinksWithProgramExtensionsAreSeenThrough) {
    const std::string log = log_off_drive_z("hard-links");
    const std::string dir = fs::u8path(log).parent_path().u8string();
    std::vector<std::string> links;
    for (const char* extension : {".bat", ".exe", ".cmd", ".com"}) {
        const std::string link = dir + "\\hard" + extension;
        ASSERT_TRUE(CreateHardLinkW(fs::u8path(link).wstring().c_str(),
                                    fs::u8path(log).wstring().c_str(), nullptr))
            << link << ": error " << GetLastError();
        links.push_back(link);
    }
    expect_refused_for_pairs(log, both_ways(log, links));
}

TEST(SameFile, SymbolicLinkOnAnotherDriveIsSeenThrough) {
    const std::string log = log_off_drive_z("symlink");
    const std::string unix = unix_name(log);
    if (unix.empty()) GTEST_SKIP() << "not under Wine: no second drive to put the link on";
    // The link sits in a folder that only Z: reaches.
    const std::string link_name = on_drive_z("/tmp") + "\\zirnhtml-symlink-" +
                                  std::to_string(GetCurrentProcessId()) + ".html";
    const std::wstring wide_link = fs::u8path(link_name).wstring();
    DeleteFileW(wide_link.c_str());
    if (!CreateSymbolicLinkW(wide_link.c_str(), fs::u8path(log).wstring().c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic link could be made: error " << GetLastError();
    if (GetFileAttributesW(wide_link.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "CreateSymbolicLinkW reported success but made no link (as on Wine 8)";
    expect_refused_for_pairs(log, both_ways(log, {link_name}));
    DeleteFileW(wide_link.c_str());
}

// A fresh folder that only drive Z: reaches, or "" when not under Wine.
std::string folder_on_drive_z(const std::string& test) {
    if (unix_name(fs::temp_directory_path().u8string()).empty()) return "";
    const std::string folder =
        on_drive_z("/tmp") + "\\zirnhtml-" + test + "-" + std::to_string(GetCurrentProcessId());
    fs::remove_all(fs::u8path(folder));
    fs::create_directories(fs::u8path(folder));
    return folder;
}

// A hard link to the log in a folder that only Z: reaches: the two names
// lie on two drives, whose volumes Wine numbers apart, so the two handles
// show two identities; only the lock witness sees one file.
TEST(SameFile, HardLinkOnAnotherDriveIsSeenThrough) {
    const std::string log = log_off_drive_z("cross-drive");
    const std::string folder = folder_on_drive_z("cross-drive");
    if (folder.empty()) GTEST_SKIP() << "not under Wine: no second drive to put the link on";
    const std::string link = folder + "\\k.html";
    if (!CreateHardLinkW(fs::u8path(link).wstring().c_str(), fs::u8path(log).wstring().c_str(),
                         nullptr))
        GTEST_SKIP() << "no hard link from " << link << " to " << log << ": error "
                     << GetLastError() << " (another file system?)";
    expect_refused_for_pairs(log, both_ways(log, {link}));
    fs::remove_all(fs::u8path(folder));
}

// Links as a user makes them, with cmd's mklink /h: beside the log, and
// under Wine also on drive Z:.
TEST(SameFile, HardLinksMadeByMklinkAreSeenThrough) {
    const std::string log = log_off_drive_z("mklink");
    std::vector<std::string> links = {fs::u8path(log).parent_path().u8string() + "\\made.html"};
    const std::string folder = folder_on_drive_z("mklink");
    if (!folder.empty()) links.push_back(folder + "\\made.html");
    for (const std::string& link : links) {
        const std::string command = "cmd /c mklink /h \"" + link + "\" \"" + log + "\" > NUL";
        if (_wsystem(fs::u8path(command).wstring().c_str()) != 0 || !fs::exists(fs::u8path(link)))
            GTEST_SKIP() << "cmd made no hard link " << link << " with mklink /h";
    }
    expect_refused_for_pairs(log, both_ways(log, links));
    if (!folder.empty()) fs::remove_all(fs::u8path(folder));
}

// Standard output appended to the log, as `>> k.log` leaves it: every
// message and the usage text go to standard error; with standard output on
// another file they stay there.
TEST(SameFile, StandardOutputThatIsTheLogGetsNoMessage) {
    const std::string dir =
        fs::u8path(zirnhtml_test::scratch_dir("stdout-log")).make_preferred().u8string();
    const std::string log = dir + "\\k.log";
    const std::string other = dir + "\\other.txt";
    const std::string errors = dir + "\\errors.txt";
    const std::string log_bytes = precious_log();
    struct output_case {
        const char* what;
        std::vector<std::string> args;
        const std::string* output_file;
    };
    const output_case cases[] = {
        {"page the log, output appending to it", {log, log}, &log},
        {"page a folder, output appending to the log", {log, dir}, &log},
        {"page the log, output appending to another file", {log, log}, &other},
    };
    for (const output_case& c : cases) {
        zirnhtml_test::write_file(log, log_bytes);
        zirnhtml_test::write_file(other, "");
        const int status = zirnhtml_test::run_zirnhtml_redirected(
            c.args, ">> \"" + *c.output_file + "\" 2> \"" + errors + "\"");
        EXPECT_EQ(status, 1) << c.what;
        // Not EXPECT_EQ: a changed log would fill the report.
        EXPECT_TRUE(zirnhtml_test::read_file(log) == log_bytes) << "log changed with " << c.what;
        if (c.output_file == &log) {
            EXPECT_EQ(zirnhtml_test::read_file(errors), refused(c.args[1])) << c.what;
        } else {
            EXPECT_EQ(zirnhtml_test::read_file(other), refused(c.args[1])) << c.what;
            EXPECT_EQ(zirnhtml_test::read_file(errors), "") << c.what;
        }
    }
}

#endif

} // namespace

// The built program end to end: arguments, messages, exit status and the
// whole page file.
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using zirnhtml_test::program_run;
using zirnhtml_test::read_file;
using zirnhtml_test::run_zirnhtml;
using zirnhtml_test::write_file;

namespace {

const std::string usage = "Zirn ANSI Log -> HTML\n"
                          "\n"
                          "Usage:\n"
                          "zirnhtml.exe logfile htmlfile\n";

std::string message(const std::string& name, const std::string& what) {
    return "The file " + name + " was not " + what + "\n";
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
        const std::string log = std::string(ZIRNHTML_FIXTURES) + "/" + name + ".log";
        const std::string page = dir + "/" + name + ".html";
        const program_run run = run_zirnhtml({log, page});
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.output, "") << name;
        EXPECT_EQ(read_file(page), read_file(std::string(ZIRNHTML_FIXTURES) + "/" + name + ".html"))
            << name;
    }
}

TEST(CommandLine, ShippedExampleIsTheSessionFixture) {
    EXPECT_EQ(read_file(std::string(ZIRNHTML_EXAMPLES) + "/session.log"),
              read_file(std::string(ZIRNHTML_FIXTURES) + "/session.log"));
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

TEST(CommandLine, SameFileUnderAnotherSpellingIsRefused) {
    const std::string dir = zirnhtml_test::scratch_dir("same-file");
    const std::string log_bytes = "\x1B[31mkeep me\r\nand me\n";
    const std::string log = dir + "/a.log";
    write_file(log, log_bytes);

    std::vector<std::string> spellings{log, dir + "/./a.log",
                                       dir + "/../" + fs::path(dir).filename().string() + "/a.log"};
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    spellings.push_back("a.log"); // relative to the working folder
#ifndef _WIN32
    fs::create_symlink(log, dir + "/link.html");
    fs::create_hard_link(log, dir + "/hard.html");
    spellings.push_back(dir + "/link.html");
    spellings.push_back("hard.html");
#endif
    for (const std::string& page : spellings) {
        const program_run run = run_zirnhtml({log, page});
        EXPECT_EQ(run.status, 1) << page;
        EXPECT_EQ(run.output, message(page, "opened") + usage) << page;
        EXPECT_EQ(read_file(log), log_bytes) << "log changed by " << page;
    }
    fs::current_path(previous);
}

#ifndef _WIN32
TEST(CommandLine, WriteErrorIsReported) {
    const std::string dir = zirnhtml_test::scratch_dir("dev-full");
    write_file(dir + "/a.log", "abc\n");
    const program_run run = run_zirnhtml({dir + "/a.log", "/dev/full"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, message("/dev/full", "written"));
}

TEST(CommandLine, ReadErrorIsReportedAndPageIsClosed) {
    // Reading /proc/self/mem from offset 0 fails with EIO.
    const std::string dir = zirnhtml_test::scratch_dir("read-error");
    const program_run run = run_zirnhtml({"/proc/self/mem", dir + "/a.html"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, message("/proc/self/mem", "read"));
    EXPECT_EQ(read_file(dir + "/a.html"), zirnhtml_test::page_with_body(""));
}
#endif

} // namespace

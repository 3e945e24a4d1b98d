// Faults end to end: the page cut off by a file-size limit, a FIFO page
// whose reader quits, standard output as the page with its reader gone.
// Each must give "was not written" and status 1, never a signal or a 0.
#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifndef _WIN32

using zirnhtml_test::program_run;
using zirnhtml_test::run_setup;

// Runs zirnhtml with the page's size limited to `limit` bytes. SIGXFSZ is
// left at its default, which ends a process at the limit: the program
// itself must turn the limit into a failed write. Standard output goes
// through a pipe, which the limit does not cut.
program_run run_with_file_limit(rlim_t limit, const std::string& log, const std::string& page) {
    run_setup setup;
    setup.file_size_limit = limit;
    return zirnhtml_test::run_zirnhtml_with({log, page}, setup);
}

std::string large_log() {
    return zirnhtml_test::coloured_lines(2800000, " <tag> & more text");
}

// Every limit short of the page, at the edges of the page's own parts: the
// frame's head, each multiple of the page buffer (where a write of the
// buffer ends or a later one begins), the start of the frame's tail and
// the last byte, each with its neighbours. The run must say the page was
// not written, and the page holds exactly the bytes up to the limit:
// nothing lost before the fault, nothing written past it.
TEST(Faults, PageCutOffAtAnySizeIsReported) {
    const std::string dir = zirnhtml_test::scratch_dir("file-limit");
    const std::string log = dir + "/big.log";
    const std::string log_bytes = large_log();
    zirnhtml_test::write_file(log, log_bytes);
    const std::string expected = zirnhtml_model::model_page(log_bytes);
    const std::size_t page_size = expected.size();
    const std::size_t head = zirnhtml_model::model_frame_head().size();
    const std::size_t tail = zirnhtml_model::model_frame_tail().size();
    const std::size_t block = zirnhtml::page_buffer_size;
    ASSERT_GT(page_size, 4 * block); // the page buffer fills and empties several times

    struct cut {
        std::string edge;
        std::size_t limit;
    };
    std::vector<cut> cuts = {{"nothing", 0}, {"one byte", 1}};
    auto around = [&cuts](const std::string& edge, std::size_t at) {
        for (const std::size_t limit : {at - 1, at, at + 1})
            cuts.push_back({edge, limit});
    };
    around("the frame's head", head);
    for (std::size_t multiple = block; multiple < page_size - tail; multiple += block)
        around(std::to_string(multiple / block) + " x page_buffer_size", multiple);
    around("the start of the frame's tail", page_size - tail);
    cuts.push_back({"the last byte", page_size - 1});

    for (const cut& c : cuts) {
        const std::string page = dir + "/a.html";
        const program_run run = run_with_file_limit(c.limit, log, page);
        const std::string at = "limit " + std::to_string(c.limit) + " at " + c.edge;
        EXPECT_EQ(run.status, 1) << at;
        EXPECT_EQ(run.output, "The file " + page + " was not written\n") << at;
        // Not EXPECT_EQ: a page of megabytes would fill the report.
        const std::string written = zirnhtml_test::read_file(page);
        EXPECT_EQ(written.size(), c.limit) << at;
        EXPECT_TRUE(written == expected.substr(0, c.limit)) << at << ": not the page's first bytes";
    }
    // Exactly the page's size is enough: the limit itself is not the fault.
    const program_run whole = run_with_file_limit(page_size, log, dir + "/a.html");
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.output, "");
    EXPECT_TRUE(zirnhtml_test::read_file(dir + "/a.html") == expected);
}

// The page of an empty log is the frame alone: a byte short of it fails,
// its size is enough.
TEST(Faults, PageOfAnEmptyLogCutOffIsReported) {
    const std::string dir = zirnhtml_test::scratch_dir("file-limit-empty");
    const std::string log = dir + "/empty.log";
    const std::string page = dir + "/a.html";
    zirnhtml_test::write_file(log, "");
    const std::string expected = zirnhtml_model::model_page("");
    ASSERT_EQ(expected.size(), zirnhtml_model::model_frame_head().size() +
                                   zirnhtml_model::model_frame_tail().size());
    for (const std::size_t limit : {std::size_t{0}, expected.size() - 1}) {
        const program_run run = run_with_file_limit(limit, log, page);
        EXPECT_EQ(run.status, 1) << "limit " << limit;
        EXPECT_EQ(run.output, "The file " + page + " was not written\n") << "limit " << limit;
        EXPECT_EQ(zirnhtml_test::read_file(page), expected.substr(0, limit)) << "limit " << limit;
    }
    const program_run whole = run_with_file_limit(expected.size(), log, page);
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.output, "");
    EXPECT_EQ(zirnhtml_test::read_file(page), expected);
}

// Reads `count` bytes from `fd` (fewer if it ends first), then stops.
int read_bytes(int fd, std::size_t count) {
    char buffer[4096];
    while (count > 0) {
        const ssize_t got = read(fd, buffer, count < sizeof buffer ? count : sizeof buffer);
        if (got <= 0) return 1;
        count -= static_cast<std::size_t>(got);
    }
    return 0;
}

TEST(Faults, FifoPageWhoseReaderQuitsIsReported) {
    const std::string dir = zirnhtml_test::scratch_dir("fifo-page");
    const std::string log = dir + "/big.log";
    zirnhtml_test::write_file(log, large_log());
    const std::string page = dir + "/page";
    ASSERT_EQ(mkfifo(page.c_str(), 0600), 0);
    // After 100 bytes, inside the first block; after 100000, past one pipe
    // buffer, so the program has already written whole blocks.
    for (const std::size_t taken : {std::size_t{100}, std::size_t{100000}}) {
        const pid_t reader = zirnhtml_test::start_helper([&] {
            const int fd = open(page.c_str(), O_RDONLY);
            return fd < 0 ? 2 : read_bytes(fd, taken);
        });
        const program_run run = zirnhtml_test::run_zirnhtml({log, page});
        EXPECT_FALSE(run.timed_out) << "reader quit after " << taken;
        EXPECT_EQ(run.status, 1) << "reader quit after " << taken;
        EXPECT_EQ(run.output, "The file " + page + " was not written\n")
            << "reader quit after " << taken;
        EXPECT_EQ(zirnhtml_test::finish_helper(reader, 5), 0) << "reader quit after " << taken;
    }
}

TEST(Faults, StandardOutputAsPageWithItsReaderGone) {
    const std::string dir = zirnhtml_test::scratch_dir("stdout-page");
    const std::string log = dir + "/big.log";
    zirnhtml_test::write_file(log, large_log());
    // The message goes to the same broken pipe and is lost; the status is
    // all that tells, and it must not be a signal's.
    for (const std::size_t taken : {std::size_t{0}, std::size_t{100}}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        pid_t reader = -1;
        if (taken > 0)
            reader = zirnhtml_test::start_helper([&] { return read_bytes(ends[0], taken); });
        close(ends[0]);
        run_setup setup;
        setup.output = ends[1];
        const program_run run = zirnhtml_test::run_zirnhtml_with({log, "/dev/stdout"}, setup);
        close(ends[1]);
        EXPECT_FALSE(run.timed_out) << "reader quit after " << taken;
        EXPECT_EQ(run.status, 1) << "reader quit after " << taken;
        if (reader > 0) {
            EXPECT_EQ(zirnhtml_test::finish_helper(reader, 5), 0);
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define ZIRNHTML_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZIRNHTML_UNDER_ASAN 1
#endif
#endif

TEST(Faults, ShortOfMemoryIsReportedNotFatal) {
#if defined(ZIRNHTML_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer needs far more address space than any limit here";
#elif !defined(__linux__)
    GTEST_SKIP() << "the loader's and the limit's ways (RLIMIT_AS) are known on Linux only";
#else
    // qemu-user takes a 128 MiB code buffer before the program starts: the
    // limit falls on the emulator, which dies by SIGSEGV under 8 MiB.
    if (zirnhtml_test::under_emulator())
        GTEST_SKIP() << "an address-space limit applies to the emulator, not the program";
    const std::string dir = zirnhtml_test::scratch_dir("memory-limit");
    const std::string log = dir + "/a.log";
    const std::string page = dir + "/a.html";
    zirnhtml_test::write_file(log, "abc\n");
    const std::string earlier_page = "an earlier page, kept when no new one can be made\n";
    // From plenty down to too little even to start: at every limit the run
    // converts, or says the page was not written and leaves the page that
    // was there as it was, or cannot be started at all (127, from the
    // loader). It never ends by a signal.
    bool reported = false;
    for (rlim_t kib = 8192; kib >= 1024; kib -= 256) {
        zirnhtml_test::write_file(page, earlier_page);
        run_setup setup;
        setup.address_space_limit = kib * 1024;
        const program_run run = zirnhtml_test::run_zirnhtml_with({log, page}, setup);
        if (run.status == 127) continue;
        if (run.status == 0) {
            EXPECT_EQ(zirnhtml_test::read_file(page), zirnhtml_test::page_with_body("abc\r\n<br>"))
                << kib << " KiB";
            continue;
        }
        EXPECT_EQ(run.status, 1) << kib << " KiB";
        EXPECT_EQ(run.output, "The file " + page + " was not written\n") << kib << " KiB";
        EXPECT_EQ(zirnhtml_test::read_file(page), earlier_page) << kib << " KiB: page emptied";
        reported = true;
    }
    EXPECT_TRUE(reported) << "no limit left the program too little memory for its buffers";
#endif
}

#else
TEST(Faults, ShortOfMemoryIsReportedNotFatal) {
    GTEST_SKIP() << "address-space limits (RLIMIT_AS) are POSIX only";
}
TEST(Faults, PageCutOffAtAnySizeIsReported) {
    GTEST_SKIP() << "file-size limits (RLIMIT_FSIZE) are POSIX only";
}
TEST(Faults, PageOfAnEmptyLogCutOffIsReported) {
    GTEST_SKIP() << "file-size limits (RLIMIT_FSIZE) are POSIX only";
}
TEST(Faults, FifoPageWhoseReaderQuitsIsReported) {
    GTEST_SKIP() << "FIFOs are POSIX only";
}
TEST(Faults, StandardOutputAsPageWithItsReaderGone) {
    GTEST_SKIP() << "needs /dev/stdout";
}

// A network drive may write the page back only when its buffers are
// flushed, and report a failure there alone: that failure is the page's.
// The drive is the one ZIRNHTML_FAILING_NETWORK_DRIVE names: .ci/run's Wine
// stage makes it, a file system that takes every write and fails every
// flush to storage, which Wine shows as a network drive.
TEST(Faults, NetworkPageWhoseWriteBackFailsIsReported) {
    const char* const drive = std::getenv("ZIRNHTML_FAILING_NETWORK_DRIVE");
    if (drive == nullptr || *drive == '\0')
        GTEST_SKIP() << "no network drive whose write-back fails (ZIRNHTML_FAILING_NETWORK_DRIVE: "
                        ".ci/run's Wine stage makes one)";
    const std::string root = std::string(drive) + "\\";
    ASSERT_EQ(GetDriveTypeA(root.c_str()), static_cast<UINT>(DRIVE_REMOTE))
        << root << " is not a network drive";
    const std::string log = zirnhtml_test::scratch_dir("network-page") + "/a.log";
    zirnhtml_test::write_file(log, "abc\n");
    const std::string page = root + "page.html";
    struct removed_at_the_end {
        const std::string& name;
        ~removed_at_the_end() { DeleteFileA(name.c_str()); }
    } remove_page{page};
    const zirnhtml_test::program_run run = zirnhtml_test::run_zirnhtml({log, page});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, zirnhtml_test::file_message(page, "written"));
    // Every write reached the drive: the flush alone failed.
    EXPECT_EQ(zirnhtml_test::read_file(page), zirnhtml_test::page_with_body("abc\r\n<br>"));
}
#endif

} // namespace

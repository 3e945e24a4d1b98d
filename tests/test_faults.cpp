// Faults end to end: the page cut off at many sizes by a file-size limit
// must always give "was not written" and status 1, never a crash or a 0.
#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>

namespace {

#ifndef _WIN32

struct limited_run {
    int status; // exit status, or 128 + signal
    std::string output;
};

// Runs zirnhtml with the page's size limited to `limit` bytes; SIGXFSZ is
// ignored so that a write past the limit fails with EFBIG instead of
// killing the process.
// Standard output goes through a pipe: the limit would cut a file short too.
limited_run run_with_file_limit(rlim_t limit, const std::string& log, const std::string& page) {
    int output[2];
    if (pipe(output) != 0) return {-1, "pipe failed"};
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], 1);
        close(output[0]);
        close(output[1]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size_limit{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size_limit);
        execl(ZIRNHTML_EXE, ZIRNHTML_EXE, log.c_str(), page.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(output[0]);
    int raw = 0;
    waitpid(child, &raw, 0);
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return {status, text};
}

std::string large_log() {
    std::string log;
    for (int line = 0; log.size() < 2800000; ++line)
        log += "\x1B[1;3" + std::to_string(1 + line % 7) + "mline " + std::to_string(line) +
               " <tag> & more text\x1B[0m\r\n";
    return log;
}

TEST(Faults, PageCutOffAtAnySizeIsReported) {
    const std::string dir = zirnhtml_test::scratch_dir("file-limit");
    const std::string log = dir + "/big.log";
    const std::string log_bytes = large_log();
    zirnhtml_test::write_file(log, log_bytes);
    const std::size_t page_size = zirnhtml_model::model_page(log_bytes).size();
    ASSERT_GT(page_size, 4 * zirnhtml::page_buffer_size); // several full output blocks

    const std::size_t block = zirnhtml::page_buffer_size;
    const std::size_t limits[] = {0,
                                  1,
                                  337,
                                  338,
                                  339,
                                  block - 1,
                                  block,
                                  block + 1,
                                  3 * block,
                                  page_size / 2,
                                  page_size - 300,
                                  page_size - 1};
    for (std::size_t limit : limits) {
        const limited_run run = run_with_file_limit(limit, log, dir + "/a.html");
        EXPECT_EQ(run.status, 1) << "limit " << limit;
        EXPECT_EQ(run.output, "The file " + dir + "/a.html was not written\n") << "limit " << limit;
    }
    // Exactly the page's size is enough: the limit itself is not the fault.
    const limited_run whole = run_with_file_limit(page_size, log, dir + "/a.html");
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.output, "");
    EXPECT_EQ(zirnhtml_test::read_file(dir + "/a.html"), zirnhtml_model::model_page(log_bytes));
}

#else
TEST(Faults, PageCutOffAtAnySizeIsReported) {
    GTEST_SKIP() << "file-size limits (RLIMIT_FSIZE) are POSIX only";
}
#endif

} // namespace

// Streams a log of many GiB through zirnhtml from a FIFO and checks the
// page it writes to another FIFO, byte for byte, against the model's rules;
// reports throughput and the converter's peak resident memory.
//
//   huge_check ZIRNHTML [GIB [DIR]]
//
// GIB defaults to 4.5; the FIFOs go in a fresh directory inside DIR, by
// default $TMPDIR or else /tmp.
//
// The log is one unit repeated: lines that cross the 1022-byte chunk limit
// with sequences straddling it, CR LF pairs, NUL, high bytes, long codes.
// The unit ends a line, so the page is the frame around the model's body of
// the first unit and then the body every later unit gets.
#include "convert_log.h"
#include "model.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

std::string make_unit() {
    std::string unit;
    unit += "\x1B[1;32mok\x1B[0m plain line with <angle> & ampersand\r\n";
    unit += std::string(1019, 'x') + "\x1B[31mred across the chunk edge\x1B[0m\r\n";
    unit += "\x1B[" + std::string(200, '1') + "m" + "\x1B[0;1;36m\xCF\xF0\xE8\xE2\xE5\xF2\r\n";
    unit += std::string(3000, 'y') + "\x1B[2J\x1B[K" + std::string("nul\0byte", 8) + "\rCR\n";
    unit += "\x1B[" + std::string(127, ';') + "m\x1B[" + std::string(128, '2') + "mend\x1B\r\n";
    return unit;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// Compares the page stream with the expected pieces as it arrives.
struct page_check {
    std::string head, first, steady, tail;
    unsigned long long units = 0;
    unsigned long long offset = 0; // bytes of the page checked so far
    bool ok = true;

    unsigned long long expected_size() const {
        return head.size() + first.size() + (units - 1) * steady.size() + tail.size();
    }
    // The expected bytes from `at` on, up to the end of the piece they are in.
    std::pair<const char*, std::size_t> expected_from(unsigned long long at) const {
        if (at < head.size()) return {head.data() + at, head.size() - at};
        at -= head.size();
        if (at < first.size()) return {first.data() + at, first.size() - at};
        at -= first.size();
        if (at < (units - 1) * steady.size()) {
            const std::size_t in = static_cast<std::size_t>(at % steady.size());
            return {steady.data() + in, steady.size() - in};
        }
        at -= (units - 1) * steady.size();
        if (at < tail.size()) return {tail.data() + at, tail.size() - at};
        return {nullptr, 0};
    }
    void take(const char* data, std::size_t size) {
        while (size > 0 && ok) {
            const auto expected = expected_from(offset);
            const std::size_t n = expected.second < size ? expected.second : size;
            if (n == 0 || std::memcmp(data, expected.first, n) != 0) {
                std::size_t at = 0;
                while (at < n && data[at] == expected.first[at])
                    ++at;
                std::printf("page differs from the model at byte %llu\n", offset + at);
                ok = false;
            }
            offset += n == 0 ? size : n;
            data += n;
            size -= n == 0 ? size : n;
        }
        if (!ok) offset += size;
    }
};

struct run_figures {
    bool ok;
    double seconds;
    long peak_kib;
    unsigned long long log_bytes, page_bytes;
};

run_figures run(const char* zirnhtml, const std::string& parent, unsigned long long units,
                const std::string& unit, const page_check& expected_pieces) {
    std::string dir_template = parent + "/zirnhtml-huge-XXXXXX";
    if (mkdtemp(&dir_template[0]) == nullptr) {
        std::printf("cannot make a directory in %s for the FIFOs: %s\n", parent.c_str(),
                    std::strerror(errno));
        return {false, 0, 0, 0, 0};
    }
    const std::string dir = dir_template;
    const std::string log_fifo = dir + "/log.fifo", page_fifo = dir + "/page.fifo";
    if (mkfifo(log_fifo.c_str(), 0600) != 0 || mkfifo(page_fifo.c_str(), 0600) != 0) {
        std::printf("cannot make the FIFOs in %s: %s\n", dir.c_str(), std::strerror(errno));
        unlink(log_fifo.c_str());
        rmdir(dir.c_str());
        return {false, 0, 0, 0, 0};
    }

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl(zirnhtml, zirnhtml, log_fifo.c_str(), page_fifo.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::thread writer([&] {
        const int fd = open(log_fifo.c_str(), O_WRONLY);
        std::string batch;
        const unsigned long long per_batch = (1u << 20) / unit.size() + 1;
        for (unsigned long long i = 0; i < per_batch; ++i)
            batch += unit;
        for (unsigned long long left = units; left > 0;) {
            const unsigned long long now = left < per_batch ? left : per_batch;
            if (!write_all(fd, batch.data(), now * unit.size())) break;
            left -= now;
        }
        close(fd);
    });
    page_check check = expected_pieces;
    check.units = units;
    const int fd = open(page_fifo.c_str(), O_RDONLY);
    std::string buffer(1u << 20, '\0');
    for (ssize_t got; (got = read(fd, &buffer[0], buffer.size())) > 0;)
        check.take(buffer.data(), static_cast<std::size_t>(got));
    close(fd);
    writer.join();
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unlink(log_fifo.c_str());
    unlink(page_fifo.c_str());
    rmdir(dir.c_str());

    const bool exited_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!exited_ok) std::printf("zirnhtml did not exit with status 0\n");
    if (check.offset != check.expected_size())
        std::printf("page has %llu bytes, the model says %llu\n", check.offset,
                    check.expected_size());
    return {check.ok && exited_ok && check.offset == check.expected_size(), seconds,
            usage.ru_maxrss, units * unit.size(), check.offset};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: huge_check ZIRNHTML [GIB [DIR]]\n");
        return 2;
    }
    const double gib = argc > 2 ? std::atof(argv[2]) : 4.5;
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string fifo_parent = argc > 3 ? argv[3] : tmpdir && *tmpdir ? tmpdir : "/tmp";
    const std::string unit = make_unit();

    page_check pieces;
    bool first_tag = true;
    pieces.head = zirnhtml_model::model_frame_head();
    pieces.first = zirnhtml_model::stored_line_ends(zirnhtml_model::model_body(unit, first_tag));
    pieces.steady = zirnhtml_model::stored_line_ends(zirnhtml_model::model_body(unit, first_tag));
    pieces.tail = zirnhtml_model::model_frame_tail();
    bool twice_first = true, once_first = true;
    const std::string twice = zirnhtml_model::model_body(unit + unit, twice_first);
    std::string once = zirnhtml_model::model_body(unit, once_first);
    once += zirnhtml_model::model_body(unit, once_first);
    if (twice != once) {
        std::printf("the unit does not repeat cleanly\n");
        return 1;
    }

    const unsigned long long small_units = (1u << 20) / unit.size() + 1;
    const auto big_units = static_cast<unsigned long long>(gib * (1ull << 30)) / unit.size() + 1;
    const run_figures small = run(argv[1], fifo_parent, small_units, unit, pieces);
    const run_figures big = run(argv[1], fifo_parent, big_units, unit, pieces);
    for (const run_figures* r : {&small, &big})
        std::printf("log %.3f GiB, page %.3f GiB, %.1f s, %.0f MB/s of log, peak RSS %ld KiB: %s\n",
                    static_cast<double>(r->log_bytes) / (1ull << 30),
                    static_cast<double>(r->page_bytes) / (1ull << 30), r->seconds,
                    static_cast<double>(r->log_bytes) / 1e6 / r->seconds, r->peak_kib,
                    r->ok ? "page matches the model" : "FAILED");
    // The page buffer fills only as far as the log's pace lets it before
    // each flush (a FIFO that runs dry hands the page on at once), so one
    // run may touch all of it and another a part: its size is allowed on
    // top of the 512 KiB, and the 4 MiB bound holds for every run.
    const long allowed = static_cast<long>(zirnhtml::page_buffer_size / 1024) + 512;
    const bool flat = big.peak_kib <= small.peak_kib + allowed && big.peak_kib <= 4096;
    std::printf("peak memory %s (at most 4 MiB, and within the page buffer and 512 KiB, %ld KiB, "
                "of the small run)\n",
                flat ? "stays flat" : "GROWS", allowed);
    return small.ok && big.ok && flat ? 0 : 1;
}

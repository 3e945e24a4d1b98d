// The second floor for the benchmark: the system calls and copies that any
// converter makes, without the conversion. Reads the log in blocks of
// 64 KiB and writes a page of PAGE_BYTES bytes in blocks of 1 MiB (the last
// one shorter), as zirnhtml's read block and page buffer do (convert_log.h);
// each read block's share of the page, in proportion to the log read so
// far, is copied from the block (repeated where the page is the larger)
// into the page buffer, so every page byte is moved once in memory too.
//
//   io_floor LOG PAGE_BYTES DESTINATION
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t read_block = std::size_t{64} << 10;
constexpr std::size_t page_block = std::size_t{1} << 20;

bool write_all(int fd, const char* bytes, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = write(fd, bytes + done, size - done);
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: io_floor LOG PAGE_BYTES DESTINATION\n");
        return 2;
    }
    const unsigned long long page_bytes = std::strtoull(argv[2], nullptr, 10);
    const int in = open(argv[1], O_RDONLY);
    const int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    struct stat log_info {};
    if (in < 0 || out < 0 || fstat(in, &log_info) != 0) return 1;
    const double page_per_log_byte =
        log_info.st_size > 0
            ? static_cast<double>(page_bytes) / static_cast<double>(log_info.st_size)
            : 0;
    std::vector<char> block(read_block), page(page_block);
    unsigned long long log_read = 0, page_made = 0;
    std::size_t filled = 0;
    for (;;) {
        const ssize_t got = read(in, block.data(), block.size());
        if (got < 0) return 1;
        log_read += static_cast<unsigned long long>(got);
        // The page is whole once the log has been read to its end.
        const unsigned long long due = log_read >= static_cast<unsigned long long>(log_info.st_size)
                                           ? page_bytes
                                           : static_cast<unsigned long long>(
                                                 page_per_log_byte * static_cast<double>(log_read));
        while (page_made < due && got > 0) {
            if (filled == page.size()) {
                if (!write_all(out, page.data(), filled)) return 1;
                filled = 0;
            }
            std::size_t take = std::min(static_cast<std::size_t>(got), page.size() - filled);
            if (take > due - page_made) take = static_cast<std::size_t>(due - page_made);
            std::memcpy(page.data() + filled, block.data(), take);
            filled += take;
            page_made += take;
        }
        if (got == 0) break;
    }
    // A log that shrank while it was read: the rest of the page as zeros.
    while (page_made < page_bytes) {
        if (filled == page.size()) {
            if (!write_all(out, page.data(), filled)) return 1;
            filled = 0;
        }
        const std::size_t take = static_cast<std::size_t>(
            std::min<unsigned long long>(page.size() - filled, page_bytes - page_made));
        std::memset(page.data() + filled, 0, take);
        filled += take;
        page_made += take;
    }
    if (!write_all(out, page.data(), filled)) return 1;
    return close(out) == 0 ? 0 : 1;
}

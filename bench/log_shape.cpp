// Prints the shape of each log it is given, one line per file:
//
//   log_shape FILE...   ->   BYTES SEQUENCES LINES FILE
//
// SEQUENCES counts escape sequences as the converter finds them (see
// sequence_count.h), LINES the line feeds. Exit status 1 when a file
// cannot be read.
#include "sequence_count.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: log_shape FILE...\n");
        return 2;
    }
    std::vector<char> block(1 << 20);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const int fd = open(argv[i], O_RDONLY);
        if (fd < 0) {
            std::fprintf(stderr, "log_shape: %s: %s\n", argv[i], std::strerror(errno));
            status = 1;
            continue;
        }
        bench::sequence_count sequences;
        unsigned long long bytes = 0, lines = 0;
        ssize_t got = 0;
        while ((got = read(fd, block.data(), block.size())) > 0) {
            const std::size_t size = static_cast<std::size_t>(got);
            sequences.add(block.data(), size);
            for (std::size_t j = 0; j < size; ++j)
                lines += block[j] == '\n';
            bytes += size;
        }
        if (got < 0) {
            std::fprintf(stderr, "log_shape: %s: %s\n", argv[i], std::strerror(errno));
            status = 1;
        } else {
            std::printf("%llu %llu %llu %s\n", bytes, sequences.complete(), lines, argv[i]);
        }
        close(fd);
    }
    return status;
}

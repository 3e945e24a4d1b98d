// The floor for the benchmark: copies a file in 1 MiB blocks with read and
// write, the cheapest way any program can produce a page that exists.
//
//   copy_floor SOURCE DESTINATION
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: copy_floor SOURCE DESTINATION\n");
        return 2;
    }
    const int in = open(argv[1], O_RDONLY);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) return 1;
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t got = read(in, block.data(), block.size());
        if (got < 0) return 1;
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                write(out, block.data() + done, static_cast<std::size_t>(got - done));
            if (put <= 0) return 1;
            done += put;
        }
    }
    return close(out) == 0 ? 0 : 1;
}

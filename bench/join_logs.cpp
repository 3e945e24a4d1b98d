// Joins recorded logs into one log of an exact size:
//
//   join_logs MEBIBYTES RECORDING... > log
//
// The recordings take turns, a piece of about 64 KiB of whole lines from
// each in the order given; a recording that runs out starts again from its
// first line. So every recording has the same share of any stretch of the
// joined log a few MiB long, and a small log is the first part of a larger
// one. A recording ends at its last line feed (the rest was cut off when it
// was recorded); the joined log is cut at the exact size, as the generated
// ones are.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t piece_bytes = 64 << 10;

struct recording {
    std::string bytes;
    std::size_t next = 0; // where its next piece starts
};

struct sink {
    unsigned long long left;
    bool ok = true;
    // False once the log has its size.
    bool put(const char* data, std::size_t size) {
        const std::size_t take = left < size ? static_cast<std::size_t>(left) : size;
        ok = ok && std::fwrite(data, 1, take, stdout) == take;
        left -= take;
        return ok && left > 0;
    }
};

bool read_whole(const char* path, std::string& bytes) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0)
        bytes.append(block, got);
    const bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

// Whole lines from where the recording stopped, at least piece_bytes of them.
bool put_piece(recording& r, sink& out) {
    std::size_t wanted = piece_bytes;
    const std::size_t size = r.bytes.size();
    while (wanted > 0) {
        const std::size_t from = r.next;
        std::size_t end = size;
        const std::size_t last = from + wanted - 1;
        if (last < size) {
            const void* feed = std::memchr(r.bytes.data() + last, '\n', size - last);
            if (feed)
                end = static_cast<std::size_t>(static_cast<const char*>(feed) - r.bytes.data()) + 1;
        }
        if (!out.put(r.bytes.data() + from, end - from)) return false;
        wanted -= end - from < wanted ? end - from : wanted;
        r.next = end == size ? 0 : end;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: join_logs MEBIBYTES RECORDING... > log\n");
        return 2;
    }
    std::vector<recording> recordings;
    for (int i = 2; i < argc; ++i) {
        recording r;
        if (!read_whole(argv[i], r.bytes)) {
            std::fprintf(stderr, "join_logs: cannot read %s: %s\n", argv[i], std::strerror(errno));
            return 1;
        }
        const std::size_t feed = r.bytes.rfind('\n');
        if (feed != std::string::npos) r.bytes.resize(feed + 1);
        if (!r.bytes.empty()) recordings.push_back(std::move(r));
    }
    if (recordings.empty()) {
        std::fprintf(stderr, "join_logs: every recording is empty\n");
        return 1;
    }
    sink out{std::strtoull(argv[1], nullptr, 10) << 20};
    while (out.left > 0 && out.ok)
        for (recording& r : recordings)
            if (!put_piece(r, out)) break;
    return out.ok && std::fflush(stdout) == 0 ? 0 : 1;
}

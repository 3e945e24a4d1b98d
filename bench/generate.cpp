// Deterministic benchmark logs.
//
//   generate KIND MEBIBYTES SEED > file
//
// KIND is one of:
//   session  CR LF lines of about 70 bytes, Windows-1251 Russian and English
//            words, a colour code every 25 bytes or so (mostly codes of the
//            table, some that vanish), now and then a <prompt> and an &.
//   plain    the same text with no escape sequences.
//   dense    an escape sequence every few bytes, lines of several thousand.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct random_bits {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

const char* const english[] = {"build",   "error",  "warning", "linking", "object", "server",
                               "request", "cache",  "done",    "failed",  "config", "thread",
                               "queue",   "socket", "retry",   "timeout", "user",   "module"};
// Windows-1251: сервер, ошибка, готово, запуск, файл, соединение, поток, ответ
const char* const russian[] = {
    "\xF1\xE5\xF0\xE2\xE5\xF0", "\xEE\xF8\xE8\xE1\xEA\xE0",
    "\xE3\xEE\xF2\xEE\xE2\xEE", "\xE7\xE0\xEF\xF3\xF1\xEA",
    "\xF4\xE0\xE9\xEB",         "\xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5",
    "\xEF\xEE\xF2\xEE\xEA",     "\xEE\xF2\xE2\xE5\xF2"};
const char* const table_codes[] = {"1;31m", "1;32m", "1;33m", "1;34m", "0;1;36m", "31m",
                                   "32m",   "33m",   "0;37m", "36m",   "0m",      "0;0m"};
const char* const vanishing[] = {"K", "2J", "1m", "m", "1;31;40m", "?25l"};

template <std::size_t n> const char* pick(random_bits& random, const char* const (&list)[n]) {
    return list[random.below(n)];
}

void add_code(random_bits& random, std::string& out) {
    out += "\x1B[";
    out += random.below(8) == 0 ? pick(random, vanishing) : pick(random, table_codes);
}

void session_line(random_bits& random, std::string& out, bool colours) {
    const std::size_t start = out.size();
    std::size_t since_code = 0;
    if (random.below(10) == 0) out += "<user@host> ";
    while (out.size() - start < 66) {
        if (colours && since_code >= 20 + random.below(10)) {
            add_code(random, out);
            since_code = 0;
        }
        const char* word = random.below(3) == 0 ? pick(random, russian) : pick(random, english);
        out += word;
        out += random.below(25) == 0 ? " & " : " ";
        since_code += std::strlen(word) + 1;
    }
    out += "\r\n";
}

void dense_line(random_bits& random, std::string& out) {
    const std::size_t length = 2000 + random.below(4000);
    const std::size_t start = out.size();
    while (out.size() - start < length) {
        add_code(random, out);
        out.append(1 + random.below(4), static_cast<char>('a' + random.below(26)));
    }
    out += "\r\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: generate session|plain|dense MEBIBYTES SEED\n");
        return 2;
    }
    const std::string kind = argv[1];
    if (kind != "session" && kind != "plain" && kind != "dense") {
        std::fprintf(stderr, "unknown kind %s\n", argv[1]);
        return 2;
    }
    const unsigned long long target = std::strtoull(argv[2], nullptr, 10) << 20;
    random_bits random{std::strtoull(argv[3], nullptr, 10) * 0x9E3779B97F4A7C15ull + 1};
    std::string block;
    unsigned long long written = 0;
    while (written < target) {
        block.clear();
        while (block.size() < (1u << 20)) {
            if (kind == "dense")
                dense_line(random, block);
            else
                session_line(random, block, kind == "session");
        }
        const std::size_t size = static_cast<std::size_t>(
            target - written < block.size() ? target - written : block.size());
        if (std::fwrite(block.data(), 1, size, stdout) != size) return 1;
        written += size;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Deterministic benchmark logs.
//
//   generate KIND MEBIBYTES SEED > file
//
// KIND is one of:
//   session  CR LF lines of about 70 bytes, Windows-1251 Russian and English
//            words, a colour code every 40 bytes or so (mostly codes of the
//            table, some that vanish), now and then a <prompt> and an &.
//   plain    the same text with no escape sequences.
//   dense    an escape sequence every few bytes, lines of several thousand.
//   chat     a chat or game session as its players keep it: CR LF lines of
//            about 70 bytes, each a [hh:mm:ss] timestamp and then a <Nick>,
//            a <412hp 96m 180mv> prompt or a *** notice; Windows-1251
//            Russian and English, a colour code every 25 bytes or so (mostly
//            codes of the table, some that vanish), now and then an &.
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

// Chat: nicks in Latin letters and in Windows-1251 (Тобр, Лена, Гость_7).
const char* const nicks[] = {"Zirn",     "Vasya_93",         "Orc_Slayer",
                             "Lena",     "\xD2\xEE\xE1\xF0", "\xCB\xE5\xED\xE0",
                             "Guest_7",  "Moderator",        "\xC3\xEE\xF1\xF2\xFC_7",
                             "KillerBee"};
// Windows-1251: привет, кто, идёт, в, данж, сейчас, ладно, мана, хил, спасибо
const char* const chat_russian[] = {"\xEF\xF0\xE8\xE2\xE5\xF2",
                                    "\xEA\xF2\xEE",
                                    "\xE8\xE4\xB8\xF2",
                                    "\xE2",
                                    "\xE4\xE0\xED\xE6",
                                    "\xF1\xE5\xE9\xF7\xE0\xF1",
                                    "\xEB\xE0\xE4\xED\xEE",
                                    "\xEC\xE0\xED\xE0",
                                    "\xF5\xE8\xEB",
                                    "\xF1\xEF\xE0\xF1\xE8\xE1\xEE"};
const char* const chat_english[] = {"lol", "ok",    "need",  "heal", "tank",  "go",
                                    "afk", "brb",   "gold",  "orc",  "sword", "quest",
                                    "gg",  "party", "north", "wait", "pls",   "boss"};
const char* const nick_codes[] = {"1;33m", "1;32m", "0;1;36m", "1;35m", "36m", "0;33m"};
// Game clients set bold, backgrounds and both at once; those codes vanish.
const char* const chat_vanishing[] = {"1m", "K", "m", "40m", "1;31;40m", "0;1m", "0;30m"};

void chat_code(random_bits& random, std::string& out) {
    out += "\x1B[";
    out += random.below(6) == 0 ? pick(random, chat_vanishing) : pick(random, table_codes);
}

void two_digits(std::string& out, unsigned value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

void chat_line(random_bits& random, std::string& out, unsigned& clock) {
    const std::size_t start = out.size();
    clock += static_cast<unsigned>(random.below(40));
    out += '[';
    two_digits(out, clock / 3600 % 24);
    out += ':';
    two_digits(out, clock / 60 % 60);
    out += ':';
    two_digits(out, clock % 60);
    out += "] ";
    const std::size_t shape = random.below(10);
    if (shape == 0) {
        out += "\x1B[1;31m*** ";
        out += pick(random, nicks);
        out += random.below(2) == 0 ? " has joined #dungeon" : " has quit (Ping timeout)";
        out += "\x1B[0m\r\n";
        return;
    }
    if (shape == 1) {
        out += "\x1B[0;32m<" + std::to_string(10 + random.below(990)) + "hp ";
        out += std::to_string(random.below(500)) + "m " + std::to_string(random.below(300));
        out += "mv>\x1B[0m ";
    } else {
        out += "\x1B[";
        out += pick(random, nick_codes);
        out += '<';
        out += pick(random, nicks);
        out += ">\x1B[0m ";
    }
    std::size_t since_code = 0;
    while (out.size() - start < 70) {
        if (since_code >= 20 + random.below(16)) {
            chat_code(random, out);
            since_code = 0;
        }
        const char* word =
            random.below(2) == 0 ? pick(random, chat_russian) : pick(random, chat_english);
        out += word;
        out += random.below(20) == 0 ? " & " : " ";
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
        std::fprintf(stderr, "usage: generate session|plain|dense|chat MEBIBYTES SEED\n");
        return 2;
    }
    const std::string kind = argv[1];
    if (kind != "session" && kind != "plain" && kind != "dense" && kind != "chat") {
        std::fprintf(stderr, "unknown kind %s\n", argv[1]);
        return 2;
    }
    const unsigned long long target = std::strtoull(argv[2], nullptr, 10) << 20;
    random_bits random{std::strtoull(argv[3], nullptr, 10) * 0x9E3779B97F4A7C15ull + 1};
    std::string block;
    unsigned long long written = 0;
    unsigned clock = 20 * 3600; // the chat's clock, seconds since midnight
    while (written < target) {
        block.clear();
        while (block.size() < (1u << 20)) {
            if (kind == "dense")
                dense_line(random, block);
            else if (kind == "chat")
                chat_line(random, block, clock);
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

// The fast converter against the plain model, on many generated logs that
// crowd the edges: chunk limits, read-block edges, CR LF pairs, 0x1A, NUL,
// long codes and runs of ESC.
#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

namespace {

// Pieces that generated logs are made of, each a likely place for a fault.
std::string random_piece(std::mt19937_64& random) {
    static const char* const codes[] = {"1;31m", "0;1;36m", "31m",    "0;37m", "0m",
                                        "0;0m",  "m",       "2J",     "K",     "1;31;40m",
                                        "?25l",  "1;31M",   "38;5;1m"};
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    switch (pick(16)) {
    case 0:
        return std::string("\x1B[") + codes[pick(sizeof codes / sizeof codes[0])];
    case 1:
        return "\x1B";
    case 2:
        return "\r\n";
    case 3:
        return "\r";
    case 4:
        return "\n";
    case 5:
        return pick(8) == 0 ? "\x1A" : "a";
    case 6:
        return std::string(1, '\0');
    case 7: { // a long code: 126 to 130 or 200+ parameter bytes
        const std::size_t length = pick(2) ? 126 + pick(5) : 200 + pick(100);
        return "\x1B[" + std::string(length, pick(2) ? '1' : ';') + (pick(2) ? "m" : "");
    }
    case 8: { // a long plain run, to push chunks to their 1022-byte limit
        const std::size_t length = pick(3) == 0 ? 1010 + pick(25) : pick(300);
        return std::string(length, static_cast<char>('b' + pick(3)));
    }
    case 9:
        return std::string(1 + pick(4), '\x1B');
    case 10:
        return std::string(1, static_cast<char>(0x80 + pick(128)));
    case 11:
        return pick(3) == 0 ? "&" : pick(2) ? "<" : ">";
    case 12:
        return "\x1B[" + std::string(pick(4), '3') + std::string(1, static_cast<char>(pick(256)));
    case 13:
        return std::string(1, static_cast<char>(pick(256)));
    default:
        return "txt ";
    }
}

std::string random_log(std::mt19937_64& random) {
    std::string log;
    // Long lines near one and two chunk limits, or many short pieces.
    const std::size_t target = random() % 4 == 0 ? 2044 + random() % 40 : random() % 3000;
    while (log.size() < target)
        log += random_piece(random);
    return log;
}

std::size_t random_block_size(std::mt19937_64& random) {
    const std::vector<std::size_t>& edges = zirnhtml_test::edge_block_sizes();
    if (random() % 2) return edges[random() % edges.size()];
    return 1 + random() % 3000;
}

bool agrees(const std::string& log, std::size_t block) {
    return zirnhtml_test::convert_in_memory(log, block) == zirnhtml_model::model_page(log);
}

// Drops pieces of the log while the two still disagree.
std::string shrink(std::string log, std::size_t block) {
    for (std::size_t step = log.size() / 2; step > 0; step /= 2) {
        for (std::size_t at = 0; at + step <= log.size();) {
            std::string smaller = log;
            smaller.erase(at, step);
            if (!agrees(smaller, block))
                log = smaller;
            else
                at += step;
        }
    }
    return log;
}

std::string escaped(const std::string& bytes) {
    std::ostringstream out;
    for (const char byte : bytes) {
        const unsigned c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c < 0x7F && c != 0x5C)
            out << byte;
        else
            out << "\\x" << std::hex << static_cast<int>(c >> 4) << static_cast<int>(c & 15);
    }
    return out.str();
}

std::string describe_mismatch(const std::string& log, std::size_t block) {
    const std::string small = shrink(log, block);
    const std::string fast = zirnhtml_test::convert_in_memory(small, block);
    const std::string model = zirnhtml_model::model_page(small);
    std::size_t offset = 0;
    while (offset < fast.size() && offset < model.size() && fast[offset] == model[offset])
        ++offset;
    std::ostringstream out;
    out << "read block " << block << ", smallest failing log (" << small.size() << " bytes): \""
        << escaped(small) << "\"\nfirst difference at page offset " << offset << ": fast \""
        << escaped(fast.substr(offset, 40)) << "\", model \"" << escaped(model.substr(offset, 40))
        << "\"";
    return out.str();
}

TEST(Differential, GeneratedLogsMatchTheModel) {
    for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
        std::mt19937_64 random(seed);
        const std::string log = random_log(random);
        const std::size_t block = random_block_size(random);
        if (!agrees(log, block)) {
            ADD_FAILURE() << "seed " << seed << ": " << describe_mismatch(log, block);
            return; // one shrunk case says more than a thousand big ones
        }
    }
}

TEST(Differential, FixedCasesMatchTheModel) {
    // The model itself is checked against cases worked out by hand.
    EXPECT_EQ(zirnhtml_model::model_page("\x1B[1;31mRed\x1B[0m\r\n"),
              zirnhtml_test::page_with_body("<font color = \"FF0000\">Red</font>"
                                            "<font color = \"C0C0C0\">\r\n<br>"));
    EXPECT_EQ(zirnhtml_model::model_page(std::string(1020, 'a') + "\x1B[31mx"),
              zirnhtml_test::page_with_body(std::string(1020, 'a') +
                                            "<br><font color = \"800000\">x<br>"));
    for (const char* name : {"basic", "session", "empty"}) {
        const std::string dir = ZIRNHTML_FIXTURES;
        EXPECT_EQ(zirnhtml_model::model_page(
                      zirnhtml_test::read_file(zirnhtml_test::known_log_path(name))),
                  zirnhtml_test::read_file(dir + "/" + name + ".html"))
            << name;
    }
}

} // namespace

// The fast converter against the plain model, on many generated logs that
// crowd the edges: chunk limits, read-block and slice edges, window edges,
// CR LF pairs, 0x1A, NUL, sequences of every shape, long codes and runs of
// ESC.
#include "colour/log_scanner.h"
#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

namespace {

using random_bits = std::mt19937_64;

std::size_t pick(random_bits& random, std::size_t n) {
    return static_cast<std::size_t>(random() % n);
}

// Where the conversion's edges fall: the read-block size and the slice
// length as convert_log takes them (0: the program's own).
struct layout {
    std::size_t block;
    std::size_t slice;
    zirnhtml::search_path path;
};

std::size_t slice_in_effect(const layout& where) {
    return where.slice == 0 || where.slice > zirnhtml::max_slice_length ? zirnhtml::max_slice_length
                                                                        : where.slice;
}

// Codes: rows of the table, near misses, other sequences' codes and 24-bit
// colours, alone and combined.
const char* const codes[] = {"1;31m",
                             "0;1;36m",
                             "31m",
                             "0;37m",
                             "0m",
                             "0;0m",
                             "m",
                             "2J",
                             "K",
                             "1;31;40m",
                             "?25l",
                             "1;31M",
                             "38;5;1m",
                             "38;2;249;38;114m",
                             "48;2;0;0;0m",
                             "1;38;2;1;2;3;48;2;4;5;6m",
                             "0;1;31;38;2;255;255;255m"};

std::string random_code(random_bits& random) {
    return codes[pick(random, sizeof codes / sizeof codes[0])];
}

// A run of `length` parameter bytes: table codes' parameters over and over,
// or any of the twelve.
std::string parameter_run(random_bits& random, std::size_t length) {
    std::string run;
    if (pick(random, 2)) {
        while (run.size() < length) {
            const std::string code = random_code(random);
            run += code.substr(0, code.find_first_not_of("0123456789;:")) + ";";
        }
        run.resize(length);
        return run;
    }
    static const char parameter_bytes[] = "0123456789;:";
    while (run.size() < length)
        run += parameter_bytes[pick(random, 12)];
    return run;
}

// A byte after ESC: '[' most often, and one of every other class.
std::string introducer(random_bits& random) {
    static const char* const others[] = {"(", "]",    "_",  "M",  "=", ">", "3",
                                         ";", "\x1B", "\n", "\r", "&", "<", "a"};
    switch (pick(random, 6)) {
    case 0:
        return others[pick(random, sizeof others / sizeof others[0])];
    case 1:
        return pick(random, 2) ? std::string(1, '\0')
                               : std::string(1, static_cast<char>(0x80 + pick(random, 128)));
    default:
        return "[";
    }
}

// The byte that ends a code: 'm' most often, and one of every other class.
std::string final_byte(random_bits& random) {
    static const char* const others[] = {"M",  "K", "H", "J", "?", "\x1B", "\n",
                                         "\r", "&", "<", ">", "@", "~"};
    switch (pick(random, 6)) {
    case 0:
        return others[pick(random, sizeof others / sizeof others[0])];
    case 1:
        return std::string(1, static_cast<char>(pick(random, 2) ? 'A' + pick(random, 26)
                                                                : 'a' + pick(random, 26)));
    case 2:
        return pick(random, 2) ? std::string(1, '\0')
                               : std::string(1, static_cast<char>(0x80 + pick(random, 128)));
    default:
        return "m";
    }
}

// An escape sequence of any shape: every introducer class, parameter runs
// of every length up to 40 (past the 8-byte key and two 16-byte blocks) and
// long ones, every class of final byte, sometimes none.
std::string random_sequence(random_bits& random) {
    std::string sequence = "\x1B" + introducer(random);
    switch (pick(random, 5)) {
    case 0:
        return sequence + random_code(random);
    case 1: { // a long code: 126 to 130 or 200+ parameter bytes
        const std::size_t length =
            pick(random, 2) ? 126 + pick(random, 5) : 200 + pick(random, 100);
        return sequence + std::string(length, pick(random, 2) ? '1' : ';') +
               (pick(random, 2) ? "m" : "");
    }
    default:
        sequence += parameter_run(random, pick(random, 41));
        return pick(random, 12) == 0 ? sequence : sequence + final_byte(random);
    }
}

// Pieces that generated logs are made of, each a likely place for a fault.
std::string random_piece(random_bits& random) {
    switch (pick(random, 16)) {
    case 0:
    case 1:
        return random_sequence(random);
    case 2:
        return "\r\n";
    case 3:
        return "\r";
    case 4:
        return "\n";
    case 5:
        return pick(random, 8) == 0 ? "\x1A" : "a";
    case 6:
        return std::string(1, '\0');
    case 7:
        return "\x1B[" + random_code(random);
    case 8: { // a long plain run, to push chunks to their 1022-byte limit
        const std::size_t length =
            pick(random, 3) == 0 ? 1010 + pick(random, 25) : pick(random, 300);
        return std::string(length, static_cast<char>('b' + pick(random, 3)));
    }
    case 9:
        return std::string(1 + pick(random, 4), '\x1B');
    case 10:
        return std::string(1, static_cast<char>(0x80 + pick(random, 128)));
    case 11:
        return pick(random, 3) == 0 ? "&" : pick(random, 2) ? "<" : ">";
    case 12:
        return "\x1B[" + std::string(pick(random, 4), '3') +
               std::string(1, static_cast<char>(pick(random, 256)));
    case 13:
        return std::string(1, static_cast<char>(pick(random, 256)));
    default:
        return "txt ";
    }
}

// Bytes of the current chunk that `log` has filled so far (a CR at its end
// counted as a byte of its own).
std::size_t chunk_used(const std::string& log) {
    const std::size_t line_end = log.rfind('\n');
    const std::size_t line = line_end == std::string::npos ? log.size() : log.size() - line_end - 1;
    return line % zirnhtml::max_chunk_length;
}

// The next edge of one kind after `at`: a read block's end, a slice's end, a
// window's end (counted from the slice's start, where the scanner loads its
// first window) or the chunk's 1022-byte limit.
std::size_t next_edge(random_bits& random, const std::string& log, const layout& where) {
    const std::size_t at = log.size();
    const std::size_t block_start = at / where.block * where.block;
    const std::size_t block_end = block_start + where.block;
    const std::size_t slice = slice_in_effect(where);
    const std::size_t slice_start = block_start + (at - block_start) / slice * slice;
    const std::size_t slice_end = std::min(slice_start + slice, block_end);
    switch (pick(random, 4)) {
    case 0:
        return block_end;
    case 1:
        return slice_end;
    case 2:
        return std::min(slice_start + ((at - slice_start) / zirnhtml::window_width + 1) *
                                          zirnhtml::window_width,
                        slice_end);
    default:
        return at + zirnhtml::max_chunk_length - chunk_used(log);
    }
}

// A sequence, a CR LF pair or a lone CR placed so that an edge falls on it:
// its first byte up to 41 bytes before the edge, or 2 after, so that the
// edge cuts the introducer, the parameters at any count, the final byte or
// the pair. Text fills the log up to there; nothing when the edge is far.
std::string placed_piece(random_bits& random, const std::string& log, const layout& where) {
    const std::size_t edge = next_edge(random, log, where);
    const std::size_t before = pick(random, 44);
    const std::size_t start = edge + 2 >= before ? edge + 2 - before : 0;
    if (start < log.size() || start - log.size() > 1100) return {};
    std::string piece(start - log.size(), static_cast<char>('p' + pick(random, 3)));
    switch (pick(random, 4)) {
    case 0:
        return piece + (pick(random, 2) ? "\r\n" : "\r");
    case 1:
        return piece + "\x1B[" + random_code(random);
    default:
        return piece + random_sequence(random);
    }
}

std::string random_log(random_bits& random, const layout& where) {
    std::string log;
    // Long lines near one and two chunk limits, many short pieces, or now
    // and then past the program's own slice length.
    const std::size_t target = pick(random, 100) == 0
                                   ? zirnhtml::max_slice_length + pick(random, 2000)
                               : pick(random, 4) == 0 ? 2044 + pick(random, 40)
                                                      : pick(random, 3000);
    while (log.size() < target)
        log += pick(random, 4) == 0 ? placed_piece(random, log, where) : random_piece(random);
    return log;
}

std::size_t random_block_size(random_bits& random) {
    const std::vector<std::size_t>& edges = zirnhtml_test::edge_block_sizes();
    if (pick(random, 2)) return edges[pick(random, edges.size())];
    return 1 + pick(random, 3000);
}

// Small slices put an edge in every few bytes; the others sit around the
// chunk limit, two chunks, and the program's own length (0).
std::size_t random_slice_length(random_bits& random) {
    static const std::size_t edges[] = {1021, 1022, 1023, 1024, 1025, 2043, 2044, 2045};
    switch (pick(random, 4)) {
    case 0:
        return 1 + pick(random, 80);
    case 1:
        return edges[pick(random, sizeof edges / sizeof edges[0])];
    case 2:
        return 0;
    default:
        return 81 + pick(random, 3000);
    }
}

bool agrees(const std::string& log, const layout& where) {
    return zirnhtml_test::convert_in_memory(log, where.block, where.slice, nullptr, where.path) ==
           zirnhtml_model::model_page(log);
}

// Drops pieces of the log while the two still disagree.
std::string shrink(std::string log, const layout& where) {
    for (std::size_t step = log.size() / 2; step > 0; step /= 2) {
        for (std::size_t at = 0; at + step <= log.size();) {
            std::string smaller = log;
            smaller.erase(at, step);
            if (!agrees(smaller, where))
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

std::string describe_mismatch(const std::string& log, const layout& where) {
    const std::string small = shrink(log, where);
    const std::string fast =
        zirnhtml_test::convert_in_memory(small, where.block, where.slice, nullptr, where.path);
    const std::string model = zirnhtml_model::model_page(small);
    std::size_t offset = 0;
    while (offset < fast.size() && offset < model.size() && fast[offset] == model[offset])
        ++offset;
    std::ostringstream out;
    out << zirnhtml_test::search_path_name(where.path) << " path, read block " << where.block
        << ", slice " << where.slice << ", smallest failing log (" << small.size() << " bytes): \""
        << escaped(small) << "\"\nfirst difference at page offset " << offset << ": fast \""
        << escaped(fast.substr(offset, 40)) << "\", model \"" << escaped(model.substr(offset, 40))
        << "\"";
    return out.str();
}

TEST(Differential, GeneratedLogsMatchTheModel) {
    for (std::uint64_t seed = 1; seed <= 6000; ++seed) {
        random_bits random(seed);
        // The search paths take the logs in turn, so each sees every shape.
        const std::vector<zirnhtml::search_path>& paths = zirnhtml_test::runnable_search_paths();
        const layout where{random_block_size(random), random_slice_length(random),
                           paths[static_cast<std::size_t>(seed % paths.size())]};
        const std::string log = random_log(random, where);
        if (!agrees(log, where)) {
            ADD_FAILURE() << "seed " << seed << ": " << describe_mismatch(log, where);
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

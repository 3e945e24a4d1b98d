// What the fast path and the plain path share: the writers of the page's
// references, line ends and breaks, the test that sends a sequence to the
// plain path, and the plain path's entry.
#ifndef ZIRNHTML_SCAN_RULES_H
#define ZIRNHTML_SCAN_RULES_H

#include "byte_classes.h"
#include "log_scanner.h"

#include <cstring>

namespace zirnhtml {

constexpr char line_break[] = "<br>";
constexpr std::size_t line_break_length = sizeof line_break - 1;

// The character references, by their byte: each stored whole in one copy
// of line_store_width bytes, its length in the last of them, so that one
// load indexed by the byte itself gives both. Against pairs of text and
// length indexed by the byte's low five bits, a '&' costs GCC 12 23
// instructions, not 27, and clang 14 26, not 28; texts and lengths in two
// arrays indexed by the byte cost as much with GCC and one fewer with
// clang, but i686 runs 2.7 to 5.6 % more on logs with sequences.
struct reference_table {
    char text[256][line_store_width];
};
constexpr void add_reference(reference_table& table, unsigned char byte, const char* text) {
    std::size_t length = 0;
    for (; text[length] != '\0'; ++length)
        table.text[byte][length] = text[length];
    table.text[byte][line_store_width - 1] = static_cast<char>(length);
}
constexpr reference_table build_references() {
    reference_table table{};
    add_reference(table, ampersand, "&amp;");
    add_reference(table, angle_open, "&lt;");
    add_reference(table, angle_close, "&gt;");
    return table;
}
inline constexpr reference_table references = build_references();
static_assert(sizeof "&amp;" < line_store_width, "a reference leaves the last byte for its length");

// Writes the reference for `byte`, one of '&', '<' and '>'; the bytes
// stored after it do not count.
inline char* write_reference(const reference_table& table, char byte, char* out) {
    const char* const text = table.text[static_cast<unsigned char>(byte)];
    std::memcpy(out, text, line_store_width);
    return out + static_cast<unsigned char>(text[line_store_width - 1]);
}

inline char* write_line_end(char* out) {
    std::memcpy(out, "\r\n", 2); // the page stores LF as CR LF
    return out + 2;
}

// The "<br>" that follows every chunk.
inline char* write_line_break(char* out) {
    std::memcpy(out, line_break, line_break_length);
    return out + line_break_length;
}

// A LF that ends a chunk, with the chunk's "<br>", in one store: the line
// end with its break, on the fast path. The plain path writes the two
// apart: the line end in take_plain, the "<br>" in convert_slice_with, or
// in finish_log at the log's end.
inline char* write_line_end_and_break(char* out) {
    std::memcpy(out, "\r\n<br>\0", line_store_width);
    return out + 2 + line_break_length;
}

// The bytes that, as a sequence's introducer or final byte, send it to the
// plain path: every marked byte. Those that may end a line need the plain
// path, and so does the end mark; the rest are rare there, and with them
// on the plain path too no rule of the walk takes more than one marked
// byte but the CR LF pair, so the walk needs no test for bits a rule took.
constexpr unsigned plain_path_bytes = byte_class::marked;
static_assert(is_marked('\n') && is_marked('\v') && is_marked('\f') && is_marked('\r') &&
                  is_marked(end_mark),
              "the bytes that may end a line and the end mark are marked");
inline bool for_plain_path(char c) {
    return (class_of(c) & plain_path_bytes) != 0;
}

// Whether a sequence must go to the plain path as it stands: its
// introducer is for the plain path, or the byte where its final byte
// should be is for the plain path or is still a parameter byte (the run
// of parameters filled its first parameter_block and goes on). Both
// answers come from byte_classes, laid out as one table of two halves so
// that one base address serves both look-ups: 3 % fewer instructions on a
// dense log, with either compiler, than masking two look-ups in
// byte_classes itself.
struct sequence_checks {
    unsigned char unusual_final[256];
    unsigned char unusual_introducer[256];
};
constexpr sequence_checks build_sequence_checks() {
    sequence_checks checks{};
    for (unsigned c = 0; c < 256; ++c) {
        const unsigned bits = byte_classes.of[c];
        checks.unusual_final[c] = (bits & (plain_path_bytes | byte_class::parameter)) != 0 ? 1 : 0;
        checks.unusual_introducer[c] = (bits & plain_path_bytes) != 0 ? 1 : 0;
    }
    return checks;
}
inline constexpr sequence_checks sequence_check_table = build_sequence_checks();
inline bool unusual_sequence(const sequence_checks& checks, char introducer, char final_byte) {
    return (checks.unusual_introducer[static_cast<unsigned char>(introducer)] |
            checks.unusual_final[static_cast<unsigned char>(final_byte)]) != 0;
}

// One step of the plain path: resolves a pending CR against the byte at
// `at.cursor`, or takes that byte. chunk_ended: the step ended the chunk,
// whose "<br>" is the caller's to write.
struct plain_step {
    scan_position at;
    bool chunk_ended;
};
plain_step take_plain(scan_state& state, scan_position at);

} // namespace zirnhtml

#endif

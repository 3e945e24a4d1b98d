// Which bytes matter to the scanner: one table, and everything derived
// from it.
//
// - byte_class: the classes a byte of the log can be in, one bit each.
// - byte_classes: the class bits of every byte value; class_of,
//   is_marked and is_parameter read it, and scan_rules.h the two classes
//   that send a sequence to the plain path.
// - The search kernels test "marked" and "parameter" many bytes at a time
//   with a few range and equality tests. Their constants (signed_range,
//   angle_pair) are derived here from the same definitions as the table,
//   and a compile-time check runs each formula over all 256 values against
//   the table, so no kernel can mark a byte the table does not.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zirnhtml {

constexpr char escape_byte = 0x1B;
constexpr char end_mark = 0x1A;

namespace byte_class {
// A byte a window marks for the walk to look at: every byte that may need
// a rule (ESC, LF, CR, '&', '<', '>'), the end mark 0x1A, and the other
// control bytes between LF and ESC (0x0B, 0x0C, 0x0E to 0x19), which need
// no rule but share one range test with them.
constexpr unsigned char marked = 1;
// '0' to '9', ':' and ';': a code is a run of them and one final byte
// that is not one.
constexpr unsigned char parameter = 2;
// LF and CR, and VT and FF between them: as an introducer or a final byte
// they send a sequence to the plain path, which VT and FF are rare enough
// to share, so that one range test covers all four.
constexpr unsigned char may_end_line = 4;
// 0x1A (Ctrl-Z), which ends a text file on Windows: the log ends at the
// first one, whatever it stands in. It is a marked control byte, so the
// walk meets it without a search of its own.
constexpr unsigned char ends_log = 8;
} // namespace byte_class

// The byte ranges and single bytes behind the classes.
struct byte_range {
    unsigned char first, last;
    constexpr bool holds(unsigned char c) const { return c >= first && c <= last; }
};
constexpr byte_range marked_controls{0x0A, 0x1B}; // LF .. ESC
constexpr byte_range parameter_bytes{0x30, 0x3B}; // '0' .. ';'
constexpr byte_range line_end_bytes{0x0A, 0x0D};  // LF, VT, FF, CR
constexpr unsigned char ampersand = '&';
constexpr unsigned char angle_open = '<';
constexpr unsigned char angle_close = '>';

struct byte_class_table {
    unsigned char of[256];
};
constexpr byte_class_table build_byte_classes() {
    byte_class_table table{};
    for (unsigned c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        unsigned bits = 0;
        if (marked_controls.holds(byte) || byte == ampersand || byte == angle_open ||
            byte == angle_close)
            bits |= byte_class::marked;
        if (parameter_bytes.holds(byte)) bits |= byte_class::parameter;
        if (line_end_bytes.holds(byte)) bits |= byte_class::may_end_line;
        if (byte == static_cast<unsigned char>(end_mark)) bits |= byte_class::ends_log;
        table.of[c] = static_cast<unsigned char>(bits);
    }
    return table;
}
inline constexpr byte_class_table byte_classes = build_byte_classes();

constexpr unsigned char class_of(char c) {
    return byte_classes.of[static_cast<unsigned char>(c)];
}
constexpr bool is_marked(char c) {
    return (class_of(c) & byte_class::marked) != 0;
}
constexpr bool is_parameter(char c) {
    return (class_of(c) & byte_class::parameter) != 0;
}
static_assert(is_marked(end_mark), "the walk meets the end mark as it meets rules");

// A range test in one add and one signed compare, as vector units do it
// lane by lane: (signed char)(c + shift) < bound exactly for c in range.
struct signed_range {
    char shift;
    char bound;
};
constexpr signed_range signed_range_of(byte_range range) {
    // Moves the range's first byte to -128, the bottom of the signed bytes.
    return {static_cast<char>(0x80 - range.first),
            static_cast<char>(-128 + (range.last - range.first + 1))};
}
constexpr bool in_signed_range(char c, signed_range r) {
    return static_cast<signed char>(static_cast<unsigned char>(c + r.shift)) <
           static_cast<signed char>(r.bound);
}

// '<' and '>' differ in one bit: c | bit == value holds for both and no
// other byte.
struct angle_pair_test {
    char bit;
    char value;
};
constexpr angle_pair_test angle_pair{static_cast<char>(angle_open ^ angle_close),
                                     static_cast<char>(angle_open | angle_close)};

constexpr signed_range marked_range = signed_range_of(marked_controls);
constexpr signed_range parameter_range = signed_range_of(parameter_bytes);

// The vector kernels' formulas, one byte at a time.
constexpr bool marked_by_formula(char c) {
    return in_signed_range(c, marked_range) ||
           static_cast<char>(c | angle_pair.bit) == angle_pair.value ||
           c == static_cast<char>(ampersand);
}
constexpr bool formulas_match_table() {
    for (unsigned v = 0; v < 256; ++v) {
        const auto c = static_cast<char>(v);
        if (marked_by_formula(c) != is_marked(c)) return false;
        if (in_signed_range(c, parameter_range) != is_parameter(c)) return false;
    }
    return (angle_open ^ angle_close) != 0 &&
           ((angle_open ^ angle_close) & ((angle_open ^ angle_close) - 1)) == 0;
}
static_assert(formulas_match_table(), "the kernels' range and equality tests must mark "
                                      "exactly the bytes of byte_classes");

} // namespace zirnhtml

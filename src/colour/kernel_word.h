// The word-at-a-time kernel: 64-bit words, every byte tested exactly with
// integer arithmetic. The path of every processor without a vector unit of
// its own, and of a ZIRNHTML_PORTABLE build.
//
// Each test leaves its answer in the top bit of each byte; no carry or
// borrow ever crosses a byte, so the answers are exact, not the "may hold"
// of the usual zero-byte trick. Words are loaded first byte lowest
// (load_little_endian), so bit i of a mask is byte i on any byte order.
#pragma once

#include "byte_classes.h"
#include "compiler_devices.h"
#include "search_kernel.h"

#include <initializer_list>

namespace zirnhtml {

struct word_kernel {
    using mask = std::uint64_t;
    static constexpr std::size_t width = window_width;
    static constexpr std::uint64_t ones = 0x0101010101010101ull;
    static constexpr std::uint64_t top_bits = 0x8080808080808080ull;
    static constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7Full;

    // Every marked and parameter byte has its top bit clear, so the tests
    // work on the low 7 bits of each byte, shared by all of them, and the
    // byte's own top bit is applied once, at the end. The tests answer "not
    // in the class": then the top bit joins them with one OR, and the
    // answers of several tests join with AND, which needs no NOT.
    //
    // The repeated bytes the tests use, kept in registers: made from
    // immediates, each costs two instructions on s390x, where the barrier
    // saves GCC 12 8.3 to 18.7 % of its instructions (qemu's count). On
    // x86-64 the barrier is a no-op: there it cost GCC 12 1.8 to 3.8 %.
    struct constants {
        std::uint64_t low, below_marked, past_marked, ampersand, angle_bit, angle_value;
        std::uint64_t below_parameter, past_parameter;
    };
    // Below a range's first byte, (0x7F + first) - low has the top bit;
    // past its last, low + (0x7F - last).
    static constexpr unsigned below(byte_range range) { return 0x7Fu + range.first; }
    static constexpr unsigned past(byte_range range) { return 0x7Fu - range.last; }
    static constexpr constants exact_constants() {
        return {low_bits,
                ones * below(marked_controls),
                ones * past(marked_controls),
                ones * zirnhtml::ampersand,
                ones * static_cast<unsigned char>(angle_pair.bit),
                ones * static_cast<unsigned char>(angle_pair.value),
                ones * below(parameter_bytes),
                ones * past(parameter_bytes)};
    }
    static constants make_constants() {
        constants k = exact_constants();
        for (std::uint64_t* value :
             {&k.low, &k.below_marked, &k.past_marked, &k.ampersand, &k.angle_bit, &k.angle_value,
              &k.below_parameter, &k.past_parameter})
            ZIRNHTML_KEEP_WORD(*value);
        return k;
    }
    // Top bit of each byte set where it is not marked.
    static constexpr std::uint64_t unmarked(std::uint64_t word, const constants& k) {
        const std::uint64_t low = word & k.low;
        const std::uint64_t outside = (k.below_marked - low) | (low + k.past_marked);
        // Top bit set where the low 7 bits differ from the byte: no carry.
        const std::uint64_t not_ampersand = (low ^ k.ampersand) + k.low;
        const std::uint64_t not_angle = ((low | k.angle_bit) ^ k.angle_value) + k.low;
        return ((outside & not_ampersand & not_angle) | word) & top_bits;
    }
    // Top bit of each byte set where it is not a parameter byte.
    static constexpr std::uint64_t not_parameter(std::uint64_t word, const constants& k) {
        const std::uint64_t low = word & k.low;
        return ((k.below_parameter - low) | (low + k.past_parameter) | word) & top_bits;
    }
    // The 8 x 8 bit matrix of bytes (rows) and bits (columns) transposed:
    // bit 8r + c moves to 8c + r, in three rounds of swapping blocks.
    static constexpr std::uint64_t transpose(std::uint64_t x) {
        std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
        x ^= t ^ (t << 7);
        t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
        x ^= t ^ (t << 14);
        t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
        return x ^ t ^ (t << 28);
    }

    static std::uint64_t copy_window(char* out, const char* p, const constants& k) {
        std::memcpy(out, p, window_width);
        // Word w's answers, shifted down by 7 - w, fill bit w of each byte:
        // bit 8b + w for byte b of word w, which the transpose moves to bit
        // 8w + b. On s390x this costs half the instructions of gathering
        // each word's 8 bits by a multiply.
        std::uint64_t columns = 0;
        for (unsigned w = 0; w < window_width / 8; ++w)
            columns |= unmarked(load_little_endian(p + 8 * w), k) >> (7 - w);
        return ~transpose(columns);
    }
    static void recopy_window(char* out, const char* p) { std::memcpy(out, p, window_width); }
    static void copy_tag(char* out, const char* text) { std::memcpy(out, text, tag_store_width); }
    static std::size_t count_parameters(const char* p, const constants& k) {
        for (unsigned i = 0; i < parameter_block / 8; ++i) {
            const std::uint64_t others = not_parameter(load_little_endian(p + 8 * i), k);
            if (others != 0) return 8 * i + lowest_set_bit(others) / 8;
        }
        return parameter_block;
    }
};

// The formulas above, each byte value alone, against the table; the tests
// also try every byte among neighbours.
constexpr bool word_tests_match_table() {
    static_assert(marked_controls.first >= 1 && marked_controls.last < 0x80 &&
                      parameter_bytes.first >= 1 && parameter_bytes.last < 0x80 &&
                      ampersand < 0x80 && (angle_open | angle_close) < 0x80,
                  "the word tests hold for classes of bytes below 0x80, ranges from 1 on");
    for (unsigned v = 0; v < 256; ++v) {
        constexpr word_kernel::constants k = word_kernel::exact_constants();
        const std::uint64_t word = word_kernel::ones * v;
        const auto c = static_cast<char>(v);
        if ((word_kernel::unmarked(word, k) == 0) != is_marked(c)) return false;
        if ((word_kernel::not_parameter(word, k) == 0) != is_parameter(c)) return false;
    }
    return true;
}
static_assert(word_tests_match_table(), "the word kernel must mark exactly the bytes of "
                                        "byte_classes");

} // namespace zirnhtml

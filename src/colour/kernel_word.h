// The word-at-a-time kernel: 64-bit words, every byte tested exactly with
// integer arithmetic. The path of every processor without a vector unit of
// its own, and of a ZIRNHTML_PORTABLE build.
//
// Each test leaves its answer in the top bit of each byte; no carry or
// borrow ever crosses a byte, so the answers are exact, not the "may hold"
// of the usual zero-byte trick. Words are loaded first byte lowest
// (load_little_endian), so bit i of a mask is byte i on any byte order;
// the load is one byte-reversing load on s390x (lrvg), no dearer than a
// plain one.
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
    // On s390x (ZIRNHTML_ANGLE_BY_OPERAND) the constants of the angle test
    // stay out of the registers: each comes in where `low` is no longer
    // needed, and the instruction takes it from the constant pool. GCC 12
    // runs 2.9 to 7.6 % fewer instructions there on every kind of log
    // (plain 3.478 -> 3.215 per byte). On aarch64 (portable), whose OR and
    // XOR take them as immediates, it changed the count by 0.04 % at most;
    // on ppc64le, whose XOR takes 16 bits, angle_value alone out cost 0.2
    // to 1.6 %. The gather factor is kept in a register too: seen, GCC 12
    // on s390x makes its product three shifts and three adds.
    struct constants {
        std::uint64_t low, below_marked, past_marked, ampersand, angle_bit, angle_value;
        std::uint64_t below_parameter, past_parameter, gather;
    };
    static constexpr std::uint64_t angle_bit = ones * static_cast<unsigned char>(angle_pair.bit);
    static constexpr std::uint64_t angle_value =
        ones * static_cast<unsigned char>(angle_pair.value);
    static constexpr std::uint64_t angle_bit_of(const constants& k) {
        if constexpr (ZIRNHTML_ANGLE_BY_OPERAND) return angle_bit;
        return k.angle_bit;
    }
    static constexpr std::uint64_t angle_value_of(const constants& k) {
        if constexpr (ZIRNHTML_ANGLE_BY_OPERAND) return angle_value;
        return k.angle_value;
    }
    // Byte b's top bit, bit 8b + 7, times bit 7 (7 - b) of the factor lands
    // on bit 56 + b; every other partial product has a bit of its own
    // below bit 56 or falls off the top, so nothing carries into the top
    // byte, which holds the 8 top bits in order (gather_matches_bits).
    static constexpr std::uint64_t gather_factor = 0x0002040810204081ull;
    // Below a range's first byte, (0x7F + first) - low has the top bit;
    // past its last, low + (0x7F - last).
    static constexpr unsigned below(byte_range range) { return 0x7Fu + range.first; }
    static constexpr unsigned past(byte_range range) { return 0x7Fu - range.last; }
    static constexpr constants exact_constants() {
        return {low_bits,
                ones * below(marked_controls),
                ones * past(marked_controls),
                ones * zirnhtml::ampersand,
                angle_bit,
                angle_value,
                ones * below(parameter_bytes),
                ones * past(parameter_bytes),
                gather_factor};
    }
    static constants make_constants() {
        constants k = exact_constants();
        for (std::uint64_t* value : {&k.low, &k.below_marked, &k.past_marked, &k.ampersand})
            ZIRNHTML_KEEP_WORD(*value);
        // Only where they are used: a kept value is made even where nothing
        // reads it.
        if constexpr (!ZIRNHTML_ANGLE_BY_OPERAND) {
            ZIRNHTML_KEEP_WORD(k.angle_bit);
            ZIRNHTML_KEEP_WORD(k.angle_value);
        }
        ZIRNHTML_KEEP_WORD(k.below_parameter);
        ZIRNHTML_KEEP_WORD(k.past_parameter);
        if constexpr (ZIRNHTML_WORD_GATHER != 0) ZIRNHTML_KEEP_WORD(k.gather);
        return k;
    }
    // Top bit of each byte set where it is not marked.
    static constexpr std::uint64_t unmarked(std::uint64_t word, const constants& k) {
        const std::uint64_t low = word & k.low;
        const std::uint64_t outside = (k.below_marked - low) | (low + k.past_marked);
        // Top bit set where the low 7 bits differ from the byte: no carry.
        const std::uint64_t not_ampersand = (low ^ k.ampersand) + k.low;
        const std::uint64_t not_angle = ((low | angle_bit_of(k)) ^ angle_value_of(k)) + k.low;
        return ((outside & not_ampersand & not_angle) | word) & top_bits;
    }
    // Top bit of each byte set where it is not a parameter byte.
    static constexpr std::uint64_t not_parameter(std::uint64_t word, const constants& k) {
        const std::uint64_t low = word & k.low;
        return ((k.below_parameter - low) | (low + k.past_parameter) | word) & top_bits;
    }
    // The top bits of a word's 8 bytes, in order, in its top byte.
    static constexpr std::uint64_t gathered(std::uint64_t tops, const constants& k) {
        return tops * k.gather;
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

    // The 8 words' answers join into the mask as the processor does it in
    // fewest instructions (ZIRNHTML_WORD_GATHER). A product gathers a
    // word's 8 answers into its top byte in one multiply, where the
    // transpose costs a shift, a mask and an OR per word and 18 to 20
    // instructions per window for its rounds. Instructions per byte of GCC
    // 12 on plain and session logs, the product against the transpose:
    // s390x 3.487 -> 3.313 and 5.023 -> 4.853 (both with the order
    // barrier), x86-64's portable build 4.200 -> 4.013 and 5.744 -> 5.512
    // (cachegrind, both with it), aarch64 (portable) 3.268 -> 3.008 and
    // 4.529 -> 4.272, ppc64le 4.244 -> 3.492 and 6.362 -> 5.297 (measured
    // with the constants kept in another order; as they are kept now, 3.050
    // and 4.289 on aarch64, 3.500 and 5.303 on ppc64le). The
    // transpose stays where the product did not pay: i686 without SSE2,
    // plain 10.830 -> 10.999 (session 14.687 -> 14.655), and riscv64,
    // plain 12.345 -> 12.454 and session 22.478 -> 22.586.
    static std::uint64_t copy_window(char* out, const char* p, const constants& k) {
        std::memcpy(out, p, window_width);
        std::uint64_t unmarked_bits = 0;
        if constexpr (ZIRNHTML_WORD_GATHER == 2) {
            // Word w's gathered byte rotated to byte w and inserted: one
            // instruction on s390x (rosbg), where shifting it there took
            // two, 3.406 plain and 4.945 session, and shifting it in from
            // the top, as below, 3.422 and 4.961. x86-64 takes the same
            // form; the shifts were within 1.2 % there (3.997, 5.473).
            //
            // The order barrier: without it GCC 12 starts every word's
            // tests early and holds their products in spare registers, on
            // s390x in floating-point ones (ldgr, lgdr): 3.779 plain and
            // 5.317 session on s390x, 4.246 and 5.809 on x86-64.
            for (unsigned w = 0; w < window_width / 8; ++w) {
                const std::uint64_t top = gathered(unmarked(load_little_endian(p + 8 * w), k), k);
                const unsigned turn = 8 * w + 8;
                const std::uint64_t turned =
                    turn == 64 ? top : (top << turn) | (top >> (64 - turn));
                unmarked_bits |= turned & (std::uint64_t{0xFF} << (8 * w));
                ZIRNHTML_KEEP_ORDER(unmarked_bits);
            }
        } else if constexpr (ZIRNHTML_WORD_GATHER == 1) {
            // The last word first, each shifting the others up a byte: on
            // aarch64 (portable), where the rotation took 3.181 plain and
            // 4.499 session and shifting each byte to its place 3.191 and
            // 4.453. There the order barrier is a no-op: it cost 0.8 to
            // 1.1 % (3.041, 4.305).
            for (unsigned w = window_width / 8; w-- > 0;) {
                const std::uint64_t top = gathered(unmarked(load_little_endian(p + 8 * w), k), k);
                unmarked_bits = (unmarked_bits << 8) | (top >> 56);
                ZIRNHTML_KEEP_ORDER(unmarked_bits);
            }
        } else {
            // Word w's answers, shifted down by 7 - w, fill bit w of each
            // byte: bit 8b + w for byte b of word w, which the transpose
            // moves to bit 8w + b. No order barrier: on i686 without SSE2
            // it cost 1.7 to 1.8 % (11.011 plain, 14.950 session).
            for (unsigned w = 0; w < window_width / 8; ++w)
                unmarked_bits |= unmarked(load_little_endian(p + 8 * w), k) >> (7 - w);
            unmarked_bits = transpose(unmarked_bits);
        }
        return ~unmarked_bits;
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

// The product against every set of top bits: the top byte holds them in
// order.
constexpr bool gather_matches_bits() {
    constexpr word_kernel::constants k = word_kernel::exact_constants();
    for (unsigned bits = 0; bits < 256; ++bits) {
        std::uint64_t tops = 0;
        for (unsigned b = 0; b < 8; ++b)
            if ((bits >> b) & 1u) tops |= std::uint64_t{0x80} << (8 * b);
        if (word_kernel::gathered(tops, k) >> 56 != bits) return false;
    }
    return true;
}
static_assert(gather_matches_bits(), "the gather factor must move the 8 top bits into the top "
                                     "byte, in order");

} // namespace zirnhtml

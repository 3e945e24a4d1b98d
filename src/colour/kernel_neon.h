// The NEON kernel: 16 bytes per compare, four blocks per window, on
// AArch64, where every processor has NEON.
//
// NEON has no byte mask instruction. The window is classified as loaded
// by a de-interleaving load, block k holding bytes 4j + k, so that three
// shift-inserts put the answers of bytes 4j to 4j + 3 side by side in one
// lane and one narrowing shift makes the window's 64 bits, byte i in bit
// i: 6 instructions where weighting the lanes and three rounds of
// pairwise adds take 9. The copy is a plain load and store of its own.
#pragma once

#include "byte_classes.h"
#include "search_kernel.h"
#include "search_paths.h"

#ifdef ZIRNHTML_NEON
#include <arm_neon.h>

namespace zirnhtml {

// The marked bytes as two 16-entry tables, one per nibble, made from
// byte_classes: each high nibble whose row of marked low nibbles differs
// from the rows before it gets a bit of its own; high_row[h] holds the bit
// of h's row and low_rows[l] the bits of the rows that hold l. A byte is
// marked exactly when the two entries of its nibbles share a bit.
struct nibble_tables {
    unsigned char low_rows[16];
    unsigned char high_row[16];
    unsigned rows; // how many rows got a bit; at most 8 fit
};
constexpr nibble_tables build_nibble_tables() {
    nibble_tables t{};
    unsigned row_of[16] = {}; // the low nibbles of each row, one bit each
    for (unsigned h = 0; h < 16; ++h)
        for (unsigned l = 0; l < 16; ++l)
            if (is_marked(static_cast<char>(h << 4 | l))) row_of[h] |= 1u << l;
    for (unsigned h = 0; h < 16; ++h) {
        if (row_of[h] == 0) continue;
        unsigned bit = 0;
        for (unsigned before = 0; before < h && bit == 0; ++before)
            if (row_of[before] == row_of[h]) bit = t.high_row[before];
        if (bit == 0) bit = t.rows < 8 ? 1u << t.rows++ : (t.rows = 9, 0u);
        t.high_row[h] = static_cast<unsigned char>(bit);
        for (unsigned l = 0; l < 16; ++l)
            if (row_of[h] >> l & 1u)
                t.low_rows[l] = static_cast<unsigned char>(t.low_rows[l] | bit);
    }
    return t;
}
inline constexpr nibble_tables marked_nibbles = build_nibble_tables();
constexpr bool nibble_tables_match_table() {
    if (marked_nibbles.rows > 8) return false;
    for (unsigned v = 0; v < 256; ++v)
        if (((marked_nibbles.low_rows[v & 15] & marked_nibbles.high_row[v >> 4]) != 0) !=
            is_marked(static_cast<char>(v)))
            return false;
    return true;
}
static_assert(nibble_tables_match_table(), "the nibble tables must mark exactly the bytes of "
                                           "byte_classes");

// GCC 12 keeps the constants in registers through the walk by itself: a
// register barrier on them changed no count on aarch64.
struct neon_kernel {
    using mask = std::uint64_t;
    static constexpr std::size_t width = window_width;
    static uint8x16_t repeated(char byte) { return vdupq_n_u8(static_cast<unsigned char>(byte)); }
    static uint8x16_t load(const char* p) {
        return vld1q_u8(reinterpret_cast<const unsigned char*>(p));
    }
    static uint8x16_t table(const unsigned char (&entries)[16]) { return vld1q_u8(entries); }
    struct constants {
        uint8x16_t low_nibble, low_rows, high_row;
        uint8x16_t parameter_shift, parameter_bound;
    };
    static constants make_constants() {
        return {repeated(0x0F), table(marked_nibbles.low_rows), table(marked_nibbles.high_row),
                repeated(parameter_range.shift), repeated(parameter_range.bound)};
    }
    // A signed range test (byte_classes.h) on 16 lanes: all ones where it holds.
    static uint8x16_t in_range(uint8x16_t block, uint8x16_t shift, uint8x16_t bound) {
        return vcltq_s8(vreinterpretq_s8_u8(vaddq_u8(block, shift)), vreinterpretq_s8_u8(bound));
    }
    // All ones in the lanes of marked bytes: a look-up per nibble, which
    // takes 5 instructions per block where the range and equality tests
    // take 7.
    static uint8x16_t marked_lanes(uint8x16_t block, const constants& k) {
        return vtstq_u8(vqtbl1q_u8(k.low_rows, vandq_u8(block, k.low_nibble)),
                        vqtbl1q_u8(k.high_row, vshrq_n_u8(block, 4)));
    }
    // One load and one store of four registers: half the instructions of
    // the compiler's pairs.
    static void copy(char* out, const char* p) {
        vst1q_u8_x4(reinterpret_cast<unsigned char*>(out),
                    vld1q_u8_x4(reinterpret_cast<const unsigned char*>(p)));
    }
    static std::uint64_t copy_window(char* out, const char* p, const constants& k) {
        copy(out, p);
        // Loaded again, dealt into four: lane j of part k is byte 4j + k.
        const uint8x16x4_t part = vld4q_u8(reinterpret_cast<const unsigned char*>(p));
        const uint8x16_t m0 = marked_lanes(part.val[0], k), m1 = marked_lanes(part.val[1], k);
        const uint8x16_t m2 = marked_lanes(part.val[2], k), m3 = marked_lanes(part.val[3], k);
        // Shifting in gathers the four answers of lane j as bits 7 to 4,
        // part 3 highest, and again as bits 3 to 0; narrowing each 16-bit
        // pair by 4 bits leaves bytes 8m to 8m + 7 in bits 8m to 8m + 7.
        const uint8x16_t m01 = vsriq_n_u8(m1, m0, 1);
        const uint8x16_t m23 = vsriq_n_u8(m3, m2, 1);
        const uint8x16_t high = vsriq_n_u8(m23, m01, 2);
        const uint8x16_t both = vsriq_n_u8(high, high, 4);
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(both), 4)), 0);
    }
    static void recopy_window(char* out, const char* p) { copy(out, p); }
    static void copy_tag(char* out, const char* text) { std::memcpy(out, text, tag_store_width); }
    static std::size_t count_parameters(const char* p, const constants& k) {
        // The range test's complement in one compare, not a compare and a
        // negation.
        const uint8x16_t others =
            vcgeq_s8(vreinterpretq_s8_u8(vaddq_u8(load(p), k.parameter_shift)),
                     vreinterpretq_s8_u8(k.parameter_bound));
        // Narrowing each 16-bit pair of lanes by 4 bits keeps 4 bits per
        // lane, lane i in bits 4i to 4i + 3.
        const std::uint64_t nibbles =
            vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(others), 4)), 0);
        return nibbles == 0 ? parameter_block : lowest_set_bit(nibbles) / 4;
    }
};
static_assert(parameter_block == 16, "count_parameters tests one 16-byte block");
static_assert(window_width == 64, "copy_window folds four 16-byte blocks");

} // namespace zirnhtml
#endif

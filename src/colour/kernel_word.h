// The word-at-a-time kernel: 64-bit words, every byte tested exactly with
// integer arithmetic. The path of every processor without a vector unit of
// its own, and of a ZIRNHTML_PORTABLE build.
//
// Each test leaves its answer in the top bit of each byte; no carry ever
// crosses a byte, so the answers are exact, not the "may hold" of the
// usual zero-byte trick. Words are loaded first byte lowest
// (load_little_endian), so bit i of a mask is byte i on any byte order.
#pragma once

#include "byte_classes.h"
#include "search_kernel.h"

namespace zirnhtml {

struct word_kernel {
    static constexpr std::uint64_t ones = 0x0101010101010101ull;
    static constexpr std::uint64_t top_bits = 0x8080808080808080ull;
    static constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7Full;

    // Top bit of each byte set where it lies in `range`.
    static constexpr std::uint64_t in_range(std::uint64_t word, byte_range range) {
        // On the low 7 bits, adding 0x80 - first sets the top bit from
        // `first` on, adding 0x7F - last from past `last` on; the byte's
        // own top bit must be clear.
        const std::uint64_t low = word & low_bits;
        const std::uint64_t from_first = low + ones * (0x80u - range.first);
        const std::uint64_t past_last = low + ones * (0x7Fu - range.last);
        return from_first & ~past_last & ~word & top_bits;
    }
    // Top bit of each byte set where it is 0.
    static constexpr std::uint64_t zero_bytes(std::uint64_t word) {
        return ~(((word & low_bits) + low_bits) | word) & top_bits;
    }
    // The top bits of the 8 bytes as bits 0 to 7: each byte's bit is
    // multiplied into bit 56 + i, and no two products meet.
    static constexpr unsigned gather(std::uint64_t top) {
        return static_cast<unsigned>(((top >> 7) * 0x0102040810204080ull) >> 56);
    }
    static constexpr std::uint64_t marked(std::uint64_t word) {
        return in_range(word, marked_controls) | zero_bytes(word ^ (ones * ampersand)) |
               zero_bytes((word | ones * static_cast<unsigned char>(angle_pair.bit)) ^
                          (ones * static_cast<unsigned char>(angle_pair.value)));
    }

    struct constants {};
    static constants make_constants() { return {}; }
    static std::uint64_t copy_window(char* out, const char* p, const constants&) {
        std::memcpy(out, p, window_width);
        std::uint64_t mask = 0;
        for (unsigned i = 0; i < window_width / 8; ++i)
            mask |= std::uint64_t{gather(marked(load_little_endian(p + 8 * i)))} << (8 * i);
        return mask;
    }
    static void recopy_window(char* out, const char* p) { std::memcpy(out, p, window_width); }
    static void copy_tag(char* out, const char* text) { std::memcpy(out, text, tag_store_width); }
    static std::size_t count_parameters(const char* p, const constants&) {
        for (unsigned i = 0; i < parameter_block / 8; ++i) {
            const std::uint64_t others =
                ~in_range(load_little_endian(p + 8 * i), parameter_bytes) & top_bits;
            if (others != 0) return 8 * i + lowest_set_bit(others) / 8;
        }
        return parameter_block;
    }
};

} // namespace zirnhtml

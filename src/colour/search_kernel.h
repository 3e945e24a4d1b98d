// What every search kernel offers, and the widths it works in.
//
// A kernel is a struct of static functions, one per search path
// (search_paths.h), each in a header of its own:
// - constants, make_constants(): whatever the kernel keeps at hand while a
//   slice is scanned, made once per call of the scanner.
// - copy_window(out, p, k): copies window_width bytes from p to out and
//   returns one bit per byte, bit i for byte i, set exactly where
//   is_marked (byte_classes.h) holds.
// - count_parameters(p, k): how many of the parameter_block bytes from p,
//   from the first on, are parameter bytes before the first that is not
//   (parameter_block when all are).
// - recopy_window(out, p): the copy alone, for the window's rest behind a
//   rule's bytes; copy_tag(out, text): tag_store_width bytes of a tag.
//   Where the compiler's own copy is as good, they are memcpy; on x86 the
//   compiler splits a 32-byte memcpy into 16-byte moves, and the kernel's
//   own loads and stores save 0.5 instructions per byte of a chat log.
// Kernels read and write whole widths, never less; log_scanner.h turns
// the widths into the padding behind the log and the slack behind the
// page that its callers keep. Bytes are loaded in one place per kernel,
// where a big-endian processor's order is taken care of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zirnhtml {

constexpr std::size_t window_width = 64;
constexpr std::size_t parameter_block = 16;
constexpr std::size_t tag_store_width = 32;

// The index of the lowest set bit; `mask` is not 0.
inline unsigned lowest_set_bit(std::uint64_t mask) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctzll(mask));
#else
    unsigned index = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++index;
    }
    return index;
#endif
}

// Eight bytes from p as one integer, the first byte lowest, whatever the
// processor's byte order: on a big-endian one the compiler makes this one
// byte-reversing load.
inline std::uint64_t load_little_endian(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

} // namespace zirnhtml

// Vector constants are made once per call of the scanner and hidden from
// the optimiser, which would otherwise rebuild them from immediates inside
// the walk's loop: on x86-64, GCC then runs 9 % more instructions on a
// recorded log and 12 % more on a dense one (clang keeps them in
// registers either way).
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define ZIRNHTML_KEEP_IN_REGISTER(value) __asm__("" : "+x"(value))
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
#define ZIRNHTML_KEEP_IN_REGISTER(value) __asm__("" : "+w"(value))
#else
#define ZIRNHTML_KEEP_IN_REGISTER(value) (void)(value)
#endif

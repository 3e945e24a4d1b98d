// What every search kernel offers, and the widths it works in.
//
// A kernel is a struct of static functions, one per search path
// (search_paths.h), each in a header of its own:
// - constants, make_constants(): whatever the kernel keeps at hand while a
//   slice is scanned, made once per call of the scanner.
// - width, mask: the bytes of the kernel's window, at most window_width,
//   and the integer that holds one bit for each.
// - copy_window(out, p, k): copies `width` bytes from p to out and returns
//   one bit per byte, bit i for byte i, set exactly where is_marked
//   (byte_classes.h) holds.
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
// page that its callers keep. A kernel that tests words loads them with
// load_little_endian, so that bit i of a mask is byte i on any byte order;
// vector loads keep the bytes' order by themselves.
#pragma once

#include "compiler_devices.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zirnhtml {

// The widest window a kernel walks.
constexpr std::size_t window_width = 64;
constexpr std::size_t parameter_block = 16;
constexpr std::size_t tag_store_width = 32;

// Eight bytes from p (four, for a 32-bit word) as one integer, the first
// byte lowest, whatever the processor's byte order: on a big-endian one the
// compiler makes this one byte-reversing load.
template <class word_type = std::uint64_t> inline word_type load_little_endian(const char* p) {
    static_assert(sizeof(word_type) == 8 || sizeof(word_type) == 4, "a 64-bit or 32-bit word");
    word_type word;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (sizeof(word_type) == 8)
        word = __builtin_bswap64(word);
    else
        word = __builtin_bswap32(word);
#endif
    return word;
}

// Whether the walk on `kernel` loads a code's key as two 32-bit words
// (code_key, colour_tag.h), which only a processor with 32-bit registers
// may gain from; a kernel that does says so where it is defined.
template <class kernel> inline constexpr bool key_in_words = false;

// Whether the walk on `kernel` keeps the page's end as its distance from
// the cursor (walk_position, window_walk.h), which pays only where
// registers are few; a kernel that does says so where it is defined.
template <class kernel> inline constexpr bool page_by_lag = false;

} // namespace zirnhtml

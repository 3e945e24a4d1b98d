// Classifying the log many bytes at a time.
//
// - copy_window: copies window_width (64) bytes and returns one bit per
//   byte that may need a rule (ESC, CR, LF, '&', '<', '>', and the control
//   bytes 0x0B to 0x1A, which share a range with them and need none).
// - count_parameters: how many of parameter_block (16) bytes in a row are
//   parameter bytes before the first that is not.
// - load_code_key: the first 8 bytes of a code as one integer.
// Each reads and writes whole widths; log_scanner.h derives from these
// widths the padding its callers keep behind the log and the page.
//
// SSE2 where the compiler offers it (always on x86-64), unless the build
// asks for the portable path (ZIRNHTML_PORTABLE); both give the same
// answers, and CI runs the suite on each.
#pragma once

#include "colour_table.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(ZIRNHTML_PORTABLE) &&                                                                 \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define ZIRNHTML_SSE2 1
#endif

namespace zirnhtml {

constexpr std::size_t window_width = 64;
constexpr std::size_t parameter_block = 16;
constexpr std::size_t code_key_width = 8;

constexpr char escape_byte = 0x1B;

// The bytes copy_window marks: every byte that needs a rule (ESC, CR, LF,
// '&', '<', '>') and the other control bytes from 0x0B to 0x1A.
constexpr bool may_need_rule(char c) {
    return (c >= 0x0A && c <= escape_byte) || c == '&' || c == '<' || c == '>';
}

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

#ifdef ZIRNHTML_SSE2
namespace byte_search_detail {

// LF, CR and ESC lie in 0x0A..0x1B: adding 0x76 moves that range to the
// bottom of the signed bytes, so one signed compare finds all three. '<'
// (0x3C) and '>' (0x3E) differ only in bit 1.
inline std::uint32_t rule_bits(__m128i block) {
    const __m128i control = _mm_cmplt_epi8(_mm_add_epi8(block, _mm_set1_epi8(0x76)),
                                           _mm_set1_epi8(static_cast<char>(-128 + 0x12)));
    const __m128i angle =
        _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E));
    const __m128i amp = _mm_cmpeq_epi8(block, _mm_set1_epi8('&'));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(angle, amp))));
}

inline __m128i load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(char* out, __m128i block) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
}

} // namespace byte_search_detail
#endif

// Copies window_width bytes from `p` to `out`; bit i of the result is set
// when may_need_rule(p[i]). One load serves both the copy and the search.
inline std::uint64_t copy_window(char* out, const char* p) {
#ifdef ZIRNHTML_SSE2
    namespace detail = byte_search_detail;
    const __m128i a = detail::load(p);
    const __m128i b = detail::load(p + 16);
    const __m128i c = detail::load(p + 32);
    const __m128i d = detail::load(p + 48);
    detail::store(out, a);
    detail::store(out + 16, b);
    detail::store(out + 32, c);
    detail::store(out + 48, d);
    const std::uint64_t low = detail::rule_bits(a) | detail::rule_bits(b) << 16;
    const std::uint64_t high = detail::rule_bits(c) | detail::rule_bits(d) << 16;
    return low | high << 32;
#else
    std::memcpy(out, p, window_width);
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < window_width; ++i)
        if (may_need_rule(p[i])) mask |= std::uint64_t{1} << i;
    return mask;
#endif
}

// Copies window_width bytes from `p` to `out`, as copy_window does, for a
// window whose bits are already known.
inline void recopy_window(char* out, const char* p) {
#ifdef ZIRNHTML_SSE2
    namespace detail = byte_search_detail;
    const __m128i a = detail::load(p);
    const __m128i b = detail::load(p + 16);
    const __m128i c = detail::load(p + 32);
    const __m128i d = detail::load(p + 48);
    detail::store(out, a);
    detail::store(out + 16, b);
    detail::store(out + 32, c);
    detail::store(out + 48, d);
#else
    std::memcpy(out, p, window_width);
#endif
}

// How many of the parameter_block bytes from `p` on, counted from the
// first, are parameter bytes before the first one that is not (all 16
// when all are).
inline unsigned count_parameters(const char* p) {
#ifdef ZIRNHTML_SSE2
    // Parameter bytes are 0x30..0x3B: adding 0x50 moves them to the bottom
    // of the signed bytes.
    const __m128i inside =
        _mm_cmplt_epi8(_mm_add_epi8(byte_search_detail::load(p), _mm_set1_epi8(0x50)),
                       _mm_set1_epi8(static_cast<char>(-128 + 0x0C)));
    // Adding 1 to the run of low set bits carries into the first clear one
    // (bit 16 when all 16 bytes are parameter bytes).
    return lowest_set_bit(static_cast<std::uint32_t>(_mm_movemask_epi8(inside)) + 1u);
#else
    unsigned count = 0;
    while (count < parameter_block && is_parameter(p[count]))
        ++count;
    return count;
#endif
}

// The code_key_width bytes from `p` as one integer, first byte lowest.
inline std::uint64_t load_code_key(const char* p) {
#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_WIN32)
    std::uint64_t key;
    std::memcpy(&key, p, sizeof key);
    return key;
#else
    std::uint64_t key = 0;
    for (unsigned i = 0; i < code_key_width; ++i)
        key |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return key;
#endif
}

} // namespace zirnhtml

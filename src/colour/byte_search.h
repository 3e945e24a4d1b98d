// Finding the few bytes that need a rule, many bytes at a time.
//
// - copy_text_block: copies 32 bytes and says which of them may need a rule
//   (ESC, CR, LF, '&', '<', '>', and a few control bytes that do not).
// - count_parameters: how many of 16 bytes in a row are parameter bytes.
// Both read whole blocks, so callers keep search_overread bytes of readable
// padding behind their data and store_slack bytes of room behind their
// output. SSE2 where the compiler offers it (always on x86-64), a portable
// byte loop elsewhere; both give the same answers.
#pragma once

#include "colour_table.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ZIRNHTML_SSE2 1
#endif

namespace zirnhtml {

constexpr std::size_t search_overread = 64;

// The index of the lowest set bit; `mask` is not 0.
inline unsigned lowest_set_bit(std::uint32_t mask) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctz(mask));
#else
    unsigned index = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++index;
    }
    return index;
#endif
}

constexpr char escape_byte = 0x1B;

// The bytes copy_text_block marks: every byte that needs a rule (ESC, CR,
// LF, '&', '<', '>') and the other control bytes from 0x0B to 0x1A, which
// need none but share a range with LF, CR and ESC.
constexpr bool may_need_rule(char c) {
    return (c >= 0x0A && c <= escape_byte) || c == '&' || c == '<' || c == '>';
}

// Copies 32 bytes from `p` to `out` and returns bit i set for each p[i]
// for which may_need_rule holds. One load serves both the copy and the search.
inline std::uint32_t copy_text_block(char* out, const char* p) {
#ifdef ZIRNHTML_SSE2
    auto hits = [](__m128i block) {
        // LF, CR and ESC lie in 0x0A..0x1B: one range check finds all three
        // (and the rare other control bytes there, which the caller passes
        // on as text). '<' (0x3C) and '>' (0x3E) differ only in bit 1.
        const __m128i offset = _mm_sub_epi8(block, _mm_set1_epi8(0x0A));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(0x11)), offset);
        const __m128i angle =
            _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E));
        const __m128i amp = _mm_cmpeq_epi8(block, _mm_set1_epi8('&'));
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(angle, amp))));
    };
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), high);
    return hits(low) | hits(high) << 16;
#else
    std::memcpy(out, p, 32);
    std::uint32_t mask = 0;
    for (unsigned i = 0; i < 32; ++i)
        if (may_need_rule(p[i])) mask |= std::uint32_t{1} << i;
    return mask;
#endif
}

// How many of the 16 bytes from `p` on, counted from the first, are
// parameter bytes before the first one that is not (16 when all are).
inline std::size_t count_parameters(const char* p) {
#ifdef ZIRNHTML_SSE2
    const __m128i offset =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(0x30));
    // Unsigned offset <= 0x0B: a parameter byte.
    const __m128i inside = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(0x0B)), offset);
    // Adding 1 to the run of low set bits carries into the first clear one
    // (bit 16 when all 16 bytes are parameter bytes).
    return lowest_set_bit(static_cast<std::uint32_t>(_mm_movemask_epi8(inside)) + 1u);
#else
    std::size_t count = 0;
    while (count < 16 && is_parameter(p[count]))
        ++count;
    return count;
#endif
}

} // namespace zirnhtml

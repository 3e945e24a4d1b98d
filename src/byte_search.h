// Finding the few bytes that need work, many bytes at a time.
//
// - find_line_end: the first LF or 0x1A (the log's end-of-text byte).
// - copy_text_block: copies 32 bytes and says which are ESC, '&', '<', '>'.
// - find_parameters_end: the first byte that is not a parameter byte.
// All three read whole blocks and may look up to 63 bytes past `end`; callers
// keep search_overread bytes of readable padding behind their data. Bytes past
// `end` never change a result. SSE2 where the compiler offers it (always on
// x86-64), a portable byte loop elsewhere.
#pragma once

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

// Returns the first LF or 0x1A in [p, end), or `end` when there is none.
// Looks at 64 bytes a step: lines are long enough for that to pay.
inline const char* find_line_end(const char* p, const char* end) {
#ifdef ZIRNHTML_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i sub = _mm_set1_epi8(0x1A);
    auto hits = [&](const char* at) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, sub)))));
    };
    for (; p < end; p += 64) {
        const std::uint64_t mask =
            hits(p) | hits(p + 16) << 16 | hits(p + 32) << 32 | hits(p + 48) << 48;
        if (mask != 0) {
            const char* hit = p + lowest_set_bit(mask);
            return hit < end ? hit : end;
        }
    }
    return end;
#else
    for (; p < end; ++p)
        if (*p == '\n' || *p == 0x1A) return p;
    return end;
#endif
}

// Returns the first byte in [p, end) that is not a parameter byte ('0' to
// '9', ':' and ';', which are exactly 0x30 to 0x3B), or `end`.
inline const char* find_parameters_end(const char* p, const char* end) {
#ifdef ZIRNHTML_SSE2
    const __m128i base = _mm_set1_epi8(0x30);
    const __m128i last = _mm_set1_epi8(0x0B);
    for (;; p += 16) {
        const __m128i offset =
            _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), base);
        // Unsigned offset <= 0x0B: a parameter byte.
        const __m128i inside = _mm_cmpeq_epi8(_mm_min_epu8(offset, last), offset);
        const unsigned outside = ~static_cast<unsigned>(_mm_movemask_epi8(inside)) & 0xFFFFu;
        if (outside != 0) {
            const char* hit = p + lowest_set_bit(outside);
            return hit < end ? hit : end;
        }
        if (end - p <= 16) return end;
    }
#else
    while (p < end && static_cast<unsigned char>(*p - 0x30) <= 0x0B)
        ++p;
    return p;
#endif
}

// Copies 32 bytes from `p` to `out` (the destination may run past the
// bytes that count) and returns which of them are ESC, '&', '<' or '>':
// bit i for p[i]. One load serves both the copy and the search.
inline std::uint32_t copy_text_block(char* out, const char* p) {
#ifdef ZIRNHTML_SSE2
    auto hits = [](__m128i block) {
        // '<' (0x3C) and '>' (0x3E) differ only in bit 1: one compare finds both.
        const __m128i angle =
            _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E));
        const __m128i esc = _mm_cmpeq_epi8(block, _mm_set1_epi8(0x1B));
        const __m128i amp = _mm_cmpeq_epi8(block, _mm_set1_epi8('&'));
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(angle, _mm_or_si128(esc, amp))));
    };
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), high);
    return hits(low) | hits(high) << 16;
#else
    std::memcpy(out, p, 32);
    std::uint32_t mask = 0;
    for (unsigned i = 0; i < 32; ++i) {
        const char c = p[i];
        if (c == 0x1B || c == '&' || c == '<' || c == '>') mask |= std::uint32_t{1} << i;
    }
    return mask;
#endif
}

} // namespace zirnhtml

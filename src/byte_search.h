// Finding the few bytes that need work, many bytes at a time.
//
// - find_line_end: the first LF or 0x1A (the log's end-of-text byte).
// - scan_text_block: which of 16 bytes are ESC, '&', '<' or '>'.
// Both read whole 16-byte blocks and may look up to 15 bytes past `end`;
// callers keep that much readable padding behind their data. Bytes past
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

constexpr std::size_t search_overread = 16;

inline unsigned lowest_set_bit(unsigned mask) {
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

// Returns the first LF or 0x1A in [p, end), or `end` when there is none.
inline const char* find_line_end(const char* p, const char* end) {
#ifdef ZIRNHTML_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i sub = _mm_set1_epi8(0x1A);
    for (; p < end; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, sub))));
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

// Bit i is set when p[i] is ESC, '&', '<' or '>'.
inline unsigned scan_text_block(const char* p) {
#ifdef ZIRNHTML_SSE2
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // '<' (0x3C) and '>' (0x3E) differ only in bit 1: one compare finds both.
    const __m128i angle =
        _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E));
    const __m128i esc = _mm_cmpeq_epi8(block, _mm_set1_epi8(0x1B));
    const __m128i amp = _mm_cmpeq_epi8(block, _mm_set1_epi8('&'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(angle, _mm_or_si128(esc, amp))));
#else
    unsigned mask = 0;
    for (unsigned i = 0; i < 16; ++i) {
        const char c = p[i];
        if (c == 0x1B || c == '&' || c == '<' || c == '>') mask |= 1u << i;
    }
    return mask;
#endif
}

// Copies 16 bytes; the destination may run past the bytes that count.
inline void copy_block(char* out, const char* p) {
#ifdef ZIRNHTML_SSE2
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
#else
    std::memcpy(out, p, 16);
#endif
}

} // namespace zirnhtml

// The SSE2 kernel: 16 bytes per compare, four blocks per window on x86-64
// and two on 32-bit x86, whose windows of 32 bytes have masks that fit its
// registers: 64-bit masks split across two registers cost it 32 to 55 %
// more instructions (qemu's count on the bench logs, GCC 12). Every x86-64
// has SSE2, and 32-bit x86 built with it.
#pragma once

#include "byte_classes.h"
#include "compiler_devices.h"
#include "search_kernel.h"
#include "search_paths.h"

#ifdef ZIRNHTML_SSE2
#include <emmintrin.h>

namespace zirnhtml {

// The mask of an x86 kernel's window, SSE2's and AVX2's alike: 64 bytes on
// x86-64; 32 bytes on 32-bit x86, whose masks then fit its registers.
#if defined(__x86_64__) || defined(_M_X64)
using x86_window_mask = std::uint64_t;
#else
using x86_window_mask = std::uint32_t;
#endif

struct sse2_kernel {
    using mask = x86_window_mask;
    static constexpr std::size_t width = 8 * sizeof(mask);
    static __m128i load(const char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    // The constants are made once per walk and kept in their registers:
    // GCC 12 otherwise makes them again from immediates inside the walk's
    // loop, 7.4 to 14.9 % more instructions on x86-64 logs with sequences
    // (0.4 % fewer on a plain one), 0.5 to 0.8 % on i686 with the 64-byte
    // windows it had then. The barrier is a no-op for clang 14, which keeps
    // them either way.
    static __m128i repeated(char byte) {
        __m128i value = _mm_set1_epi8(byte);
        ZIRNHTML_KEEP_VECTOR(value);
        return value;
    }
    struct constants {
        __m128i marked_shift, marked_bound, angle_bit, angle_value, ampersand;
        __m128i parameter_shift, parameter_bound;
    };
    static constants make_constants() {
        return {repeated(marked_range.shift),
                repeated(marked_range.bound),
                repeated(angle_pair.bit),
                repeated(angle_pair.value),
                repeated(static_cast<char>(zirnhtml::ampersand)),
                repeated(parameter_range.shift),
                repeated(parameter_range.bound)};
    }
    static std::uint32_t marked_bits(__m128i block, const constants& k) {
        const __m128i control = _mm_cmplt_epi8(_mm_add_epi8(block, k.marked_shift), k.marked_bound);
        const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(block, k.angle_bit), k.angle_value);
        const __m128i amp = _mm_cmpeq_epi8(block, k.ampersand);
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(angle, amp))));
    }
    static void store(char* out, __m128i block) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    }
    // A window's bytes, loaded once for both the copy and the search.
    struct window_blocks {
        __m128i block[width / 16];
    };
    static window_blocks copy_blocks(char* out, const char* p) {
        window_blocks w;
        for (unsigned i = 0; i < width / 16; ++i)
            w.block[i] = load(p + 16 * i);
        for (unsigned i = 0; i < width / 16; ++i)
            store(out + 16 * i, w.block[i]);
        return w;
    }
    static void recopy_window(char* out, const char* p) { copy_blocks(out, p); }
    static void copy_tag(char* out, const char* text) {
        store(out, load(text));
        store(out + 16, load(text + 16));
    }
    static mask copy_window(char* out, const char* p, const constants& k) {
        const window_blocks w = copy_blocks(out, p);
        mask bits = 0;
        for (unsigned i = 0; i < width / 16; ++i)
            bits |= static_cast<mask>(mask{marked_bits(w.block[i], k)} << (16 * i));
        return bits;
    }
    // The run of parameter bytes that starts `block`.
    static std::size_t parameter_run(__m128i block, __m128i shift, __m128i bound) {
        const __m128i inside = _mm_cmplt_epi8(_mm_add_epi8(block, shift), bound);
        // Adding 1 to the run of low set bits carries into the first clear
        // one (bit 16 when all 16 bytes are parameter bytes).
        return lowest_set_bit(static_cast<std::uint32_t>(_mm_movemask_epi8(inside)) + 1u);
    }
    static std::size_t count_parameters(const char* p, const constants& k) {
        return parameter_run(load(p), k.parameter_shift, k.parameter_bound);
    }
};
static_assert(parameter_block == 16, "count_parameters tests one 16-byte block");

// On 32-bit x86 the key in two words: GCC 12 otherwise loads and masks it
// in a vector register and moves it out through memory, and the SSE2 path
// runs 3.4 to 6.2 % more instructions on logs with sequences (plain 0.6 %).
// The AVX2 path, its registers pressed harder, runs 3.1 to 8.2 % more that
// way, and keeps the one load.
template <> inline constexpr bool key_in_words<sse2_kernel> = ZIRNHTML_FOLDED_HASH != 0;

// On 32-bit x86 the page's end as its distance from the cursor, which
// passing text leaves as it is: GCC 12, 7 registers short for the walk's
// positions, otherwise kept the window's start in memory and moved the
// page's end with the cursor at every marked byte. The SSE2 path runs 1.1
// to 6.7 % fewer instructions on chat, session and plain logs (plain
// 2.326 -> 2.171 per byte, session 3.720 -> 3.662), 0.4 % more on real
// output and 3.2 % more on a dense log (9.204 -> 9.496), where each
// sequence's rule adds its tag less its length. The AVX2 path would run
// 1.7 % more on real output and 5.8 % more on a dense log that way, the
// word path 0.6 to 2.6 % more on every kind but plain: they keep the
// page's end.
#if defined(__x86_64__) || defined(_M_X64)
template <> inline constexpr bool page_by_lag<sse2_kernel> = false;
#else
template <> inline constexpr bool page_by_lag<sse2_kernel> = true;
#endif

} // namespace zirnhtml
#endif

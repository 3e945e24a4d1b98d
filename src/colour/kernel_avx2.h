// The AVX2 kernel: 32 bytes per compare, two blocks per window on x86-64
// and one on 32-bit x86 (a window of 32 bytes, as sse2_kernel has there).
// Its functions are compiled for AVX2 and run only where the processor has
// it (search_path_runs).
#pragma once

#include "byte_classes.h"
#include "compiler_devices.h"
#include "kernel_sse2.h"
#include "search_kernel.h"
#include "search_paths.h"

#ifdef ZIRNHTML_AVX2
#include <immintrin.h>

namespace zirnhtml {

struct avx2_kernel {
    using mask = x86_window_mask;
    static constexpr std::size_t width = 8 * sizeof(mask);
    ZIRNHTML_AVX2_TARGET static __m256i load(const char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    // Kept in their registers, as sse2_kernel's are: without the barrier
    // GCC 12 runs 2.4 to 4.1 % more on logs with sequences (0.3 % fewer on
    // a plain one).
    ZIRNHTML_AVX2_TARGET static __m256i repeated(char byte) {
        __m256i value = _mm256_set1_epi8(byte);
        ZIRNHTML_KEEP_VECTOR(value);
        return value;
    }
    struct constants {
        __m256i marked_shift, marked_bound, angle_bit, angle_value, ampersand;
        // The parameters are counted 16 bytes at a time, as sse2_kernel does.
        __m128i parameter_shift, parameter_bound;
    };
    ZIRNHTML_AVX2_TARGET static constants make_constants() {
        return {repeated(marked_range.shift),
                repeated(marked_range.bound),
                repeated(angle_pair.bit),
                repeated(angle_pair.value),
                repeated(static_cast<char>(zirnhtml::ampersand)),
                sse2_kernel::repeated(parameter_range.shift),
                sse2_kernel::repeated(parameter_range.bound)};
    }
    ZIRNHTML_AVX2_TARGET static std::uint64_t marked_bits(__m256i block, const constants& k) {
        const __m256i control =
            _mm256_cmpgt_epi8(k.marked_bound, _mm256_add_epi8(block, k.marked_shift));
        const __m256i angle = _mm256_cmpeq_epi8(_mm256_or_si256(block, k.angle_bit), k.angle_value);
        const __m256i amp = _mm256_cmpeq_epi8(block, k.ampersand);
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(control, _mm256_or_si256(angle, amp))));
    }
    ZIRNHTML_AVX2_TARGET static void store(char* out, __m256i block) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), block);
    }
    // A window's two halves, loaded once for both the copy and the search.
    struct window_halves {
        __m256i low, high;
    };
    ZIRNHTML_AVX2_TARGET static window_halves copy_halves(char* out, const char* p) {
        const window_halves w{load(p), load(p + 32)};
        store(out, w.low);
        store(out + 32, w.high);
        return w;
    }
#if defined(__x86_64__) || defined(_M_X64)
    ZIRNHTML_AVX2_TARGET static mask copy_window(char* out, const char* p, const constants& k) {
        const window_halves w = copy_halves(out, p);
        return marked_bits(w.low, k) | marked_bits(w.high, k) << 32;
    }
    ZIRNHTML_AVX2_TARGET static void recopy_window(char* out, const char* p) {
        copy_halves(out, p);
    }
#else
    ZIRNHTML_AVX2_TARGET static mask copy_window(char* out, const char* p, const constants& k) {
        const __m256i block = load(p);
        store(out, block);
        return static_cast<mask>(marked_bits(block, k));
    }
    ZIRNHTML_AVX2_TARGET static void recopy_window(char* out, const char* p) {
        store(out, load(p));
    }
#endif
    ZIRNHTML_AVX2_TARGET static void copy_tag(char* out, const char* text) {
        store(out, load(text));
    }
    ZIRNHTML_AVX2_TARGET static std::size_t count_parameters(const char* p, const constants& k) {
        return sse2_kernel::parameter_run(sse2_kernel::load(p), k.parameter_shift,
                                          k.parameter_bound);
    }
};

} // namespace zirnhtml
#endif

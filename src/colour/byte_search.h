// Classifying the log many bytes at a time, once per instruction set.
//
// Each search path offers the same four steps, with the same answers:
// - copy_window: copies window_width (64) bytes and returns one bit per
//   byte that may need a rule (ESC, CR, LF, '&', '<', '>', and the control
//   bytes 0x0B to 0x1A, which share a range with them and need none).
// - recopy_window: the same copy, for a window whose bits are known.
// - count_parameters: how many of parameter_block (16) bytes in a row are
//   parameter bytes before the first that is not.
// - copy_tag: tag_store_width (32) bytes of a tag's text.
// Each reads and writes whole widths; log_scanner.h derives from these
// widths the padding its callers keep behind the log and the page.
//
// Paths: portable_search (a byte loop), sse2_search (every x86-64 has it)
// and avx2_search (chosen at run time when the processor has AVX2). A
// ZIRNHTML_PORTABLE build compiles the byte loop alone. The scanner picks
// a path per run (scan_state::path); tests run every path the build has.
#pragma once

#include "colour_table.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(ZIRNHTML_PORTABLE) &&                                                                 \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define ZIRNHTML_SSE2 1
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define ZIRNHTML_AVX2 1
#define ZIRNHTML_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))
#endif
#endif

namespace zirnhtml {

constexpr std::size_t window_width = 64;
constexpr std::size_t parameter_block = 16;
constexpr std::size_t code_key_width = 8;
constexpr std::size_t tag_store_width = 32;

constexpr char escape_byte = 0x1B;

// The search paths this build holds, slowest first.
enum class search_path : unsigned char { portable, sse2, avx2 };

// The bytes copy_window marks: every byte that needs a rule (ESC, CR, LF,
// '&', '<', '>') and the other control bytes from 0x0B to 0x1A.
constexpr bool may_need_rule(char c) {
    return (c >= 0x0A && c <= escape_byte) || c == '&' || c == '<' || c == '>';
}

// The index of the lowest set bit; `mask` is not 0.
inline std::size_t lowest_set_bit(std::uint64_t mask) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctzll(mask));
#else
    std::size_t index = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++index;
    }
    return index;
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

struct portable_search {
    struct constants {};
    static constants make_constants() { return {}; }
    static std::uint64_t copy_window(char* out, const char* p, const constants&) {
        std::memcpy(out, p, window_width);
        std::uint64_t mask = 0;
        for (unsigned i = 0; i < window_width; ++i)
            if (may_need_rule(p[i])) mask |= std::uint64_t{1} << i;
        return mask;
    }
    static void recopy_window(char* out, const char* p) { std::memcpy(out, p, window_width); }
    static std::size_t count_parameters(const char* p, const constants&) {
        std::size_t count = 0;
        while (count < parameter_block && is_parameter(p[count]))
            ++count;
        return count;
    }
    static void copy_tag(char* out, const char* text) { std::memcpy(out, text, tag_store_width); }
};

// Vector constants are made once per call of the scanner and hidden from
// the optimiser (keep_in_register), which would otherwise rebuild them from
// immediates on every turn of the scanner's loop.
#if defined(__GNUC__) || defined(__clang__)
#define ZIRNHTML_KEEP_IN_REGISTER(value) __asm__("" : "+x"(value))
#else
#define ZIRNHTML_KEEP_IN_REGISTER(value) (void)(value)
#endif

#ifdef ZIRNHTML_SSE2
struct sse2_search {
    static __m128i load(const char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void store(char* out, __m128i block) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    }
    // LF, CR and ESC lie in 0x0A..0x1B: adding 0x76 moves that range to
    // the bottom of the signed bytes, so one signed compare finds all
    // three. '<' (0x3C) and '>' (0x3E) differ only in bit 1.
    struct constants {
        __m128i control_shift, control_bound, angle_bit, angle_value, ampersand;
        __m128i parameter_shift, parameter_bound;
    };
    static __m128i repeated(char byte) {
        __m128i value = _mm_set1_epi8(byte);
        ZIRNHTML_KEEP_IN_REGISTER(value);
        return value;
    }
    static constants make_constants() {
        return {repeated(0x76),
                repeated(static_cast<char>(-128 + 0x12)),
                repeated(0x02),
                repeated(0x3E),
                repeated('&'),
                repeated(0x50),
                repeated(static_cast<char>(-128 + 0x0C))};
    }
    static std::uint32_t rule_bits(__m128i block, const constants& k) {
        const __m128i control =
            _mm_cmplt_epi8(_mm_add_epi8(block, k.control_shift), k.control_bound);
        const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(block, k.angle_bit), k.angle_value);
        const __m128i amp = _mm_cmpeq_epi8(block, k.ampersand);
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(angle, amp))));
    }
    // A window's bytes, loaded once for both the copy and the search.
    struct window_blocks {
        __m128i block[window_width / 16];
    };
    static window_blocks copy_blocks(char* out, const char* p) {
        window_blocks w;
        for (unsigned i = 0; i < window_width / 16; ++i)
            w.block[i] = load(p + 16 * i);
        for (unsigned i = 0; i < window_width / 16; ++i)
            store(out + 16 * i, w.block[i]);
        return w;
    }
    static std::uint64_t copy_window(char* out, const char* p, const constants& k) {
        const window_blocks w = copy_blocks(out, p);
        std::uint64_t mask = 0;
        for (unsigned i = 0; i < window_width / 16; ++i)
            mask |= std::uint64_t{rule_bits(w.block[i], k)} << (16 * i);
        return mask;
    }
    static void recopy_window(char* out, const char* p) { copy_blocks(out, p); }
    static std::size_t count_parameters(const char* p, const constants& k) {
        // Parameter bytes are 0x30..0x3B: adding 0x50 moves them to the
        // bottom of the signed bytes.
        const __m128i inside =
            _mm_cmplt_epi8(_mm_add_epi8(load(p), k.parameter_shift), k.parameter_bound);
        // Adding 1 to the run of low set bits carries into the first clear
        // one (bit 16 when all 16 bytes are parameter bytes).
        return lowest_set_bit(static_cast<std::uint32_t>(_mm_movemask_epi8(inside)) + 1u);
    }
    static void copy_tag(char* out, const char* text) {
        store(out, load(text));
        store(out + 16, load(text + 16));
    }
};
#endif

#ifdef ZIRNHTML_AVX2
// The same steps 32 bytes at a time; its functions are compiled for AVX2
// and only run where the processor has it.
struct avx2_search {
    ZIRNHTML_AVX2_TARGET static __m256i load(const char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    ZIRNHTML_AVX2_TARGET static void store(char* out, __m256i block) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), block);
    }
    struct constants {
        __m256i control_shift, control_bound, angle_bit, angle_value, ampersand;
        __m128i parameter_shift, parameter_bound;
    };
    ZIRNHTML_AVX2_TARGET static __m256i repeated(char byte) {
        __m256i value = _mm256_set1_epi8(byte);
        ZIRNHTML_KEEP_IN_REGISTER(value);
        return value;
    }
    ZIRNHTML_AVX2_TARGET static constants make_constants() {
        return {repeated(0x76),
                repeated(static_cast<char>(-128 + 0x12)),
                repeated(0x02),
                repeated(0x3E),
                repeated('&'),
                sse2_search::repeated(0x50),
                sse2_search::repeated(static_cast<char>(-128 + 0x0C))};
    }
    ZIRNHTML_AVX2_TARGET static std::uint64_t rule_bits(__m256i block, const constants& k) {
        const __m256i control =
            _mm256_cmpgt_epi8(k.control_bound, _mm256_add_epi8(block, k.control_shift));
        const __m256i angle = _mm256_cmpeq_epi8(_mm256_or_si256(block, k.angle_bit), k.angle_value);
        const __m256i amp = _mm256_cmpeq_epi8(block, k.ampersand);
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(control, _mm256_or_si256(angle, amp))));
    }
    ZIRNHTML_AVX2_TARGET static std::uint64_t copy_window(char* out, const char* p,
                                                          const constants& k) {
        const __m256i low = load(p);
        const __m256i high = load(p + 32);
        store(out, low);
        store(out + 32, high);
        return rule_bits(low, k) | rule_bits(high, k) << 32;
    }
    ZIRNHTML_AVX2_TARGET static void recopy_window(char* out, const char* p) {
        const __m256i low = load(p);
        const __m256i high = load(p + 32);
        store(out, low);
        store(out + 32, high);
    }
    ZIRNHTML_AVX2_TARGET static std::size_t count_parameters(const char* p, const constants& k) {
        const __m128i inside = _mm_cmplt_epi8(
            _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k.parameter_shift),
            k.parameter_bound);
        return lowest_set_bit(static_cast<std::uint32_t>(_mm_movemask_epi8(inside)) + 1u);
    }
    ZIRNHTML_AVX2_TARGET static void copy_tag(char* out, const char* text) {
        store(out, load(text));
    }
};
#endif

// The fastest path this build holds that the processor can run.
inline search_path best_search_path() {
#ifdef ZIRNHTML_AVX2
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2"))
        return search_path::avx2;
#endif
#ifdef ZIRNHTML_SSE2
    return search_path::sse2;
#else
    return search_path::portable;
#endif
}

// Whether this build holds `path` and the processor can run it.
inline bool search_path_runs(search_path path) {
    return path <= best_search_path();
}

} // namespace zirnhtml

// The search paths: which instruction set classifies the log's windows.
//
// - search_path: every path there is. A build holds those its processor
//   family has (held_search_paths); a run takes the best one the processor
//   can run (best_search_path), unless a test asks for another.
// - word: 64-bit words, on every processor; the only path of processors
//   without a vector unit of their own and of a ZIRNHTML_PORTABLE build.
// - sse2: every x86-64, and 32-bit x86 built with SSE2.
// - avx2: x86 with AVX2 (and the BMI1 and BMI2 that come with it), chosen
//   at run time.
// - neon: AArch64, where NEON is always there.
// Each path gives the same page; they differ in speed only.
#pragma once

#include "compiler_devices.h"

#include <cstddef>

#if !defined(ZIRNHTML_PORTABLE)
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ZIRNHTML_SSE2 1
#if ZIRNHTML_TARGET_REGIONS
#define ZIRNHTML_AVX2 1
#endif
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#define ZIRNHTML_NEON 1
#endif
#endif

namespace zirnhtml {

enum class search_path : unsigned char { word, sse2, avx2, neon };

// The paths this build holds, and how many.
constexpr search_path held_search_paths[] = {
    search_path::word,
#ifdef ZIRNHTML_SSE2
    search_path::sse2,
#endif
#ifdef ZIRNHTML_AVX2
    search_path::avx2,
#endif
#ifdef ZIRNHTML_NEON
    search_path::neon,
#endif
};
constexpr std::size_t held_search_path_count = sizeof held_search_paths / sizeof(search_path);

constexpr const char* search_path_name(search_path path) {
    switch (path) {
    case search_path::word:
        return "word";
    case search_path::sse2:
        return "sse2";
    case search_path::avx2:
        return "avx2";
    case search_path::neon:
        return "neon";
    }
    return "unknown";
}

// Whether this build holds `path` and the processor has what it needs.
inline bool search_path_runs(search_path path) {
    switch (path) {
    case search_path::word:
        return true;
    case search_path::sse2:
#ifdef ZIRNHTML_SSE2
        return true;
#else
        return false;
#endif
    case search_path::avx2:
#ifdef ZIRNHTML_AVX2
        // BMI1 and BMI2 come with AVX2 on every processor that has it; the
        // walk's bit steps are compiled for them too.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2");
#else
        return false;
#endif
    case search_path::neon:
#ifdef ZIRNHTML_NEON
        return true;
#else
        return false;
#endif
    }
    return false;
}

// The fastest path this build holds that the processor can run.
inline search_path best_search_path() {
    for (std::size_t i = held_search_path_count; i-- > 0;)
        if (search_path_runs(held_search_paths[i])) return held_search_paths[i];
    return search_path::word;
}

} // namespace zirnhtml

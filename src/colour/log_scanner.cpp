// The fast path compiled once per search path, and the choice between
// them. Each copy of window_walk.h lives in a namespace of its own with
// its kernel, compiled for the instructions that kernel needs.
#include "log_scanner.h"

#include "kernel_avx2.h"
#include "kernel_neon.h"
#include "kernel_sse2.h"
#include "kernel_word.h"
#include "scan_rules.h"

#include <cstdint>
#include <cstring>

namespace zirnhtml {
namespace {

namespace word_path {
#include "window_walk.h"
} // namespace word_path

#ifdef ZIRNHTML_SSE2
namespace sse2_path {
#include "window_walk.h"
} // namespace sse2_path
#endif

#ifdef ZIRNHTML_AVX2
// Every function of this copy is compiled for AVX2, so that the kernel's
// steps inline into it; it runs only where the processor has AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
#endif
namespace avx2_path {
#include "window_walk.h"
} // namespace avx2_path
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#ifdef ZIRNHTML_NEON
namespace neon_path {
#include "window_walk.h"
} // namespace neon_path
#endif

} // namespace

scan_position convert_slice(scan_state& state, scan_position from, const char* end) {
    switch (state.path) {
#ifdef ZIRNHTML_AVX2
    case search_path::avx2:
        return avx2_path::convert_slice_with<avx2_kernel>(state, from, end);
#endif
#ifdef ZIRNHTML_SSE2
    case search_path::sse2:
        return sse2_path::convert_slice_with<sse2_kernel>(state, from, end);
#endif
#ifdef ZIRNHTML_NEON
    case search_path::neon:
        return neon_path::convert_slice_with<neon_kernel>(state, from, end);
#endif
    default:
        return word_path::convert_slice_with<word_kernel>(state, from, end);
    }
}

} // namespace zirnhtml

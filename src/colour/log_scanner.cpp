// convert_slice: the choice of search path, made once per run and kept in
// the scanner's state (best_search_path, or the path a test asks for).
#include "log_scanner.h"

namespace zirnhtml {

scan_position convert_slice(scan_state& state, scan_position from, const char* end) {
    switch (state.path) {
#ifdef ZIRNHTML_AVX2
    case search_path::avx2:
        return convert_slice_on_avx2(state, from, end);
#endif
#ifdef ZIRNHTML_SSE2
    case search_path::sse2:
        return convert_slice_on_sse2(state, from, end);
#endif
#ifdef ZIRNHTML_NEON
    case search_path::neon:
        return convert_slice_on_neon(state, from, end);
#endif
    default:
        return convert_slice_on_word(state, from, end);
    }
}

} // namespace zirnhtml

// The fast path on the SSE2 path (kernel_sse2.h): every x86-64, and 32-bit
// x86 built with SSE2.
#include "kernel_sse2.h"
#include "window_walk.h"

#ifdef ZIRNHTML_SSE2
namespace zirnhtml {

scan_position convert_slice_on_sse2(scan_state& state, scan_position from, const char* end) {
    return convert_slice_with<sse2_kernel>(state, from, end);
}

} // namespace zirnhtml
#endif

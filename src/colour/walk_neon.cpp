// The fast path on the NEON path (kernel_neon.h): AArch64.
#include "kernel_neon.h"
#include "window_walk.h"

#ifdef ZIRNHTML_NEON
namespace zirnhtml {

scan_position convert_slice_on_neon(scan_state& state, scan_position from, const char* end) {
    return convert_slice_with<neon_kernel>(state, from, end);
}

} // namespace zirnhtml
#endif

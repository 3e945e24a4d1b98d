// The fast path on the AVX2 path (kernel_avx2.h), compiled for AVX2 with
// BMI1 and BMI2 in a build for every x86 processor: it runs only where the
// processor has them (search_path_runs).
//
// Everything the walk uses but does not define is included before the
// region, so that it is compiled as every other file has it: an inline
// function compiled for AVX2 here could stand in for theirs at link time.
// The walk itself (window_walk.h) is compiled inside the region, where its
// templates, and with them the kernel's steps inlined into them, get the
// AVX2 instructions: a template defined outside the region would not,
// since clang applies no region to a template instantiated inside it.
#include "compiler_devices.h"
#include "kernel_avx2.h"
#include "scan_rules.h"

#ifdef ZIRNHTML_AVX2
ZIRNHTML_AVX2_REGION_BEGIN
#include "window_walk.h"

namespace zirnhtml {

scan_position convert_slice_on_avx2(scan_state& state, scan_position from, const char* end) {
    return convert_slice_with<avx2_kernel>(state, from, end);
}

} // namespace zirnhtml
ZIRNHTML_AVX2_REGION_END
#endif

// The fast path on the word path (kernel_word.h): the path of every
// processor without a vector unit of its own and of a ZIRNHTML_PORTABLE
// build, and the fallback of every other.
#include "kernel_word.h"
#include "window_walk.h"

namespace zirnhtml {

scan_position convert_slice_on_word(scan_state& state, scan_position from, const char* end) {
    return convert_slice_with<word_kernel>(state, from, end);
}

} // namespace zirnhtml

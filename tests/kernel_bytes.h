// The byte-at-a-time kernel: the plain definition of the search steps,
// which the tests compare every other kernel with. No processor runs it.
#pragma once

#include "colour/byte_classes.h"
#include "colour/search_kernel.h"

#include <cstring>

namespace zirnhtml {

struct bytes_kernel {
    struct constants {};
    static constants make_constants() { return {}; }
    static std::uint64_t copy_window(char* out, const char* p, const constants&) {
        std::memcpy(out, p, window_width);
        std::uint64_t mask = 0;
        for (unsigned i = 0; i < window_width; ++i)
            if (is_marked(p[i])) mask |= std::uint64_t{1} << i;
        return mask;
    }
    static void recopy_window(char* out, const char* p) { std::memcpy(out, p, window_width); }
    static void copy_tag(char* out, const char* text) { std::memcpy(out, text, tag_store_width); }
    static std::size_t count_parameters(const char* p, const constants&) {
        std::size_t count = 0;
        while (count < parameter_block && is_parameter(p[count]))
            ++count;
        return count;
    }
};

} // namespace zirnhtml

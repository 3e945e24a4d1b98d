// Device numbers as Linux hands them to programs: in the kernel's own
// encoding (a loop device's status) and as "major:minor" text (sysfs).
// Plain functions of their input, so that every edge can be tried alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zirnhtml {

struct device_number {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

// The kernel's encoding (new_encode_dev): the minor's low 8 bits, then the
// 12-bit major, then the minor's upper 12 bits.
constexpr device_number decode_kernel_device(std::uint64_t encoded) {
    return {static_cast<std::uint32_t>((encoded & 0xfff00U) >> 8),
            static_cast<std::uint32_t>((encoded & 0xffU) | ((encoded >> 12) & 0xfff00U))};
}

// "major:minor", then at most a line feed, as a sysfs `dev` file holds it;
// false for anything else, a number past 32 bits included.
constexpr bool parse_device_text(const char* text, std::size_t size, device_number* number) {
    std::uint64_t parts[2] = {0, 0};
    std::size_t part = 0;
    std::size_t digits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            parts[part] = parts[part] * 10 + static_cast<std::uint64_t>(c - '0');
            if (parts[part] > 0xffffffffU) return false;
            ++digits;
        } else if (c == ':' && part == 0 && digits > 0) {
            part = 1;
            digits = 0;
        } else if (c == '\n' && i + 1 == size) {
            break;
        } else {
            return false;
        }
    }
    if (part != 1 || digits == 0) return false;
    number->major = static_cast<std::uint32_t>(parts[0]);
    number->minor = static_cast<std::uint32_t>(parts[1]);
    return true;
}

} // namespace zirnhtml

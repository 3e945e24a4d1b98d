// The NEON kernel: 16 bytes per compare, four blocks per window, on
// AArch64, where every processor has NEON.
//
// NEON has no byte mask instruction: each compare's lanes are kept as one
// bit of their own weight (1, 2, 4, ... 128 in each half) and three rounds
// of pairwise adds fold the four blocks into the window's 64 bits, byte i
// of the window into bit i.
#pragma once

#include "byte_classes.h"
#include "search_kernel.h"
#include "search_paths.h"

#ifdef ZIRNHTML_NEON
#include <arm_neon.h>

namespace zirnhtml {

struct neon_kernel {
    static uint8x16_t repeated(char byte) {
        uint8x16_t value = vdupq_n_u8(static_cast<unsigned char>(byte));
        ZIRNHTML_KEEP_IN_REGISTER(value);
        return value;
    }
    static uint8x16_t load(const char* p) {
        return vld1q_u8(reinterpret_cast<const unsigned char*>(p));
    }
    struct constants {
        uint8x16_t marked_shift, marked_bound, angle_bit, angle_value, ampersand;
        uint8x16_t parameter_shift, parameter_bound, lane_weight;
    };
    static constants make_constants() {
        static constexpr unsigned char weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                      1, 2, 4, 8, 16, 32, 64, 128};
        uint8x16_t lane_weight = vld1q_u8(weights);
        ZIRNHTML_KEEP_IN_REGISTER(lane_weight);
        return {repeated(marked_range.shift),
                repeated(marked_range.bound),
                repeated(angle_pair.bit),
                repeated(angle_pair.value),
                repeated(static_cast<char>(zirnhtml::ampersand)),
                repeated(parameter_range.shift),
                repeated(parameter_range.bound),
                lane_weight};
    }
    // A signed range test (byte_classes.h) on 16 lanes: all ones where it holds.
    static uint8x16_t in_range(uint8x16_t block, uint8x16_t shift, uint8x16_t bound) {
        return vcltq_s8(vreinterpretq_s8_u8(vaddq_u8(block, shift)), vreinterpretq_s8_u8(bound));
    }
    static uint8x16_t marked_lanes(uint8x16_t block, const constants& k) {
        const uint8x16_t control = in_range(block, k.marked_shift, k.marked_bound);
        const uint8x16_t angle = vceqq_u8(vorrq_u8(block, k.angle_bit), k.angle_value);
        const uint8x16_t amp = vceqq_u8(block, k.ampersand);
        return vandq_u8(vorrq_u8(control, vorrq_u8(angle, amp)), k.lane_weight);
    }
    static std::uint64_t copy_window(char* out, const char* p, const constants& k) {
        uint8x16_t block[window_width / 16];
        for (unsigned i = 0; i < window_width / 16; ++i)
            block[i] = load(p + 16 * i);
        for (unsigned i = 0; i < window_width / 16; ++i)
            vst1q_u8(reinterpret_cast<unsigned char*>(out + 16 * i), block[i]);
        const uint8x16_t pair01 = vpaddq_u8(marked_lanes(block[0], k), marked_lanes(block[1], k));
        const uint8x16_t pair23 = vpaddq_u8(marked_lanes(block[2], k), marked_lanes(block[3], k));
        const uint8x16_t quad = vpaddq_u8(pair01, pair23);
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quad, quad)), 0);
    }
    static void recopy_window(char* out, const char* p) { std::memcpy(out, p, window_width); }
    static void copy_tag(char* out, const char* text) { std::memcpy(out, text, tag_store_width); }
    static std::size_t count_parameters(const char* p, const constants& k) {
        const uint8x16_t others = vmvnq_u8(in_range(load(p), k.parameter_shift, k.parameter_bound));
        // Narrowing each 16-bit pair of lanes by 4 bits keeps 4 bits per
        // lane, lane i in bits 4i to 4i + 3.
        const std::uint64_t nibbles =
            vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(others), 4)), 0);
        return nibbles == 0 ? parameter_block : lowest_set_bit(nibbles) / 4;
    }
};
static_assert(parameter_block == 16, "count_parameters tests one 16-byte block");
static_assert(window_width == 64, "copy_window folds four 16-byte blocks");

} // namespace zirnhtml
#endif

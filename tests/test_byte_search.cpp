// The byte search, on whichever path the build took: that path is the one
// it was configured for, and it answers as the plain definitions of the
// bytes do (may_need_rule, is_parameter), at every position of its width.
#include "colour/byte_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

#ifdef ZIRNHTML_SSE2
constexpr bool sse2_search = true;
#else
constexpr bool sse2_search = false;
#endif

TEST(ByteSearch, BuildTakesTheConfiguredPath) {
    if (ZIRNHTML_CONFIGURED_PORTABLE) {
        EXPECT_FALSE(sse2_search) << "configured with ZIRNHTML_PORTABLE, but the search uses SSE2";
        return;
    }
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_TRUE(sse2_search) << "every x86-64 processor has SSE2, but the search does not use it";
#else
    GTEST_SKIP() << "no SSE2 on this processor: the portable path is the only one";
#endif
}

TEST(ByteSearch, WindowMarksExactlyTheBytesThatMayNeedARule) {
    for (unsigned value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        for (unsigned at = 0; at < zirnhtml::window_width; ++at) {
            std::string log(zirnhtml::window_width, 'x');
            log[at] = byte;
            char page[zirnhtml::window_width] = {};
            const std::uint64_t mask = zirnhtml::copy_window(page, log.data());
            const std::uint64_t expected =
                zirnhtml::may_need_rule(byte) ? std::uint64_t{1} << at : 0;
            EXPECT_EQ(mask, expected) << "byte " << value << " at " << at;
            EXPECT_EQ(std::string(page, sizeof page), log) << "byte " << value << " at " << at;
        }
    }
}

TEST(ByteSearch, ParameterCountStopsAtTheFirstOtherByte) {
    const std::string parameters = "0123456789:;0123456789:;";
    for (unsigned run = 0; run <= zirnhtml::parameter_block; ++run) {
        for (unsigned value = 0; value < 256; ++value) {
            const char byte = static_cast<char>(value);
            // `run` parameter bytes, then `byte`, then bytes that are none.
            std::string code = parameters.substr(0, run) + byte;
            code.resize(2 * zirnhtml::parameter_block, 'x');
            const unsigned counted = run + (zirnhtml::is_parameter(byte) ? 1u : 0u);
            const unsigned expected =
                counted < zirnhtml::parameter_block ? counted : unsigned{zirnhtml::parameter_block};
            EXPECT_EQ(zirnhtml::count_parameters(code.data()), expected)
                << run << " parameter bytes, then byte " << value;
        }
    }
}

TEST(ByteSearch, CodeKeyHoldsTheFirstByteLowest) {
    const char code[] = "0;1;31m\x80z";
    std::uint64_t expected = 0;
    for (unsigned i = 0; i < zirnhtml::code_key_width; ++i)
        expected |= std::uint64_t{static_cast<unsigned char>(code[i])} << (8 * i);
    EXPECT_EQ(zirnhtml::load_code_key(code), expected);
}

} // namespace

// The byte search on every path the build holds: the build holds the paths
// it was configured for, and each answers as the plain definitions of the
// bytes do (may_need_rule, is_parameter), at every position of its width.
#include "colour/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>

namespace {

TEST(ByteSearch, BuildHoldsTheConfiguredPaths) {
    const zirnhtml::search_path best = zirnhtml::best_search_path();
    // The path a run takes is one the tests run, and the byte loop runs anywhere.
    EXPECT_TRUE(zirnhtml::search_path_runs(best));
    EXPECT_TRUE(zirnhtml::search_path_runs(zirnhtml::search_path::portable));
    if (ZIRNHTML_CONFIGURED_PORTABLE) {
        EXPECT_EQ(best, zirnhtml::search_path::portable)
            << "configured with ZIRNHTML_PORTABLE, but the search uses vector instructions";
        return;
    }
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_NE(best, zirnhtml::search_path::portable)
        << "every x86-64 processor has SSE2, but the search does not use it";
#else
    GTEST_SKIP() << "no SSE2 on this processor: the portable path is the only one";
#endif
}

template <class search> class ByteSearch : public ::testing::Test {};

#if defined(ZIRNHTML_AVX2)
using search_paths =
    ::testing::Types<zirnhtml::portable_search, zirnhtml::sse2_search, zirnhtml::avx2_search>;
#elif defined(ZIRNHTML_SSE2)
using search_paths = ::testing::Types<zirnhtml::portable_search, zirnhtml::sse2_search>;
#else
using search_paths = ::testing::Types<zirnhtml::portable_search>;
#endif
TYPED_TEST_SUITE(ByteSearch, search_paths, );

// The path a search struct stands for, to skip one this processor lacks.
template <class search> bool runs_here() {
#ifdef ZIRNHTML_AVX2
    if (std::is_same<search, zirnhtml::avx2_search>::value)
        return zirnhtml::search_path_runs(zirnhtml::search_path::avx2);
#endif
    return true;
}

TYPED_TEST(ByteSearch, WindowMarksExactlyTheBytesThatMayNeedARule) {
    if (!runs_here<TypeParam>()) GTEST_SKIP() << "this processor lacks the instructions";
    const typename TypeParam::constants k = TypeParam::make_constants();
    for (unsigned value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        for (unsigned at = 0; at < zirnhtml::window_width; ++at) {
            std::string log(zirnhtml::window_width, 'x');
            log[at] = byte;
            char page[zirnhtml::window_width] = {};
            const std::uint64_t mask = TypeParam::copy_window(page, log.data(), k);
            const std::uint64_t expected =
                zirnhtml::may_need_rule(byte) ? std::uint64_t{1} << at : 0;
            EXPECT_EQ(mask, expected) << "byte " << value << " at " << at;
            EXPECT_EQ(std::string(page, sizeof page), log) << "byte " << value << " at " << at;
            std::fill(page, page + sizeof page, '\0');
            TypeParam::recopy_window(page, log.data());
            EXPECT_EQ(std::string(page, sizeof page), log) << "recopy, byte " << value;
        }
    }
}

TYPED_TEST(ByteSearch, ParameterCountStopsAtTheFirstOtherByte) {
    if (!runs_here<TypeParam>()) GTEST_SKIP() << "this processor lacks the instructions";
    const typename TypeParam::constants k = TypeParam::make_constants();
    const std::string parameters = "0123456789:;0123456789:;";
    for (unsigned run = 0; run <= zirnhtml::parameter_block; ++run) {
        for (unsigned value = 0; value < 256; ++value) {
            const char byte = static_cast<char>(value);
            // `run` parameter bytes, then `byte`, then bytes that are none.
            std::string code = parameters.substr(0, run) + byte;
            code.resize(2 * zirnhtml::parameter_block, 'x');
            const std::size_t counted = run + (zirnhtml::is_parameter(byte) ? 1u : 0u);
            const std::size_t expected =
                counted < zirnhtml::parameter_block ? counted : zirnhtml::parameter_block;
            EXPECT_EQ(TypeParam::count_parameters(code.data(), k), expected)
                << run << " parameter bytes, then byte " << value;
        }
    }
}

TYPED_TEST(ByteSearch, TagCopyTakesItsWholeWidth) {
    if (!runs_here<TypeParam>()) GTEST_SKIP() << "this processor lacks the instructions";
    std::string text(zirnhtml::tag_store_width, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('A' + i);
    char out[zirnhtml::tag_store_width + 1] = {};
    TypeParam::copy_tag(out, text.data());
    EXPECT_EQ(std::string(out, zirnhtml::tag_store_width), text);
    EXPECT_EQ(out[zirnhtml::tag_store_width], '\0') << "stored past its width";
}

TEST(ByteSearch, CodeKeyHoldsTheFirstByteLowest) {
    const char code[] = "0;1;31m\x80z";
    std::uint64_t expected = 0;
    for (unsigned i = 0; i < zirnhtml::code_key_width; ++i)
        expected |= std::uint64_t{static_cast<unsigned char>(code[i])} << (8 * i);
    EXPECT_EQ(zirnhtml::load_code_key(code), expected);
}

} // namespace

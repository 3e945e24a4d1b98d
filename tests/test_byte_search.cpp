// The search kernels: the build holds the paths it was configured for, and
// every kernel it holds answers as the byte-at-a-time definition
// (kernel_bytes.h, from byte_classes.h) does, at every position of its
// width and among any neighbours.
#include "colour/kernel_avx2.h"
#include "colour/kernel_bytes.h"
#include "colour/kernel_neon.h"
#include "colour/kernel_sse2.h"
#include "colour/kernel_word.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using zirnhtml::search_path;

// What each kind of build must hold, from the compiler's own view of the
// target, apart from the macros the kernels are chosen by.
std::vector<search_path> configured_paths() {
    if (ZIRNHTML_CONFIGURED_PORTABLE) return {search_path::word};
#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2__))
    return {search_path::word, search_path::sse2, search_path::avx2};
#elif defined(__aarch64__)
    return {search_path::word, search_path::neon};
#else
    return {search_path::word};
#endif
}

TEST(ByteSearch, BuildHoldsTheConfiguredPaths) {
    const std::vector<search_path> held(std::begin(zirnhtml::held_search_paths),
                                        std::end(zirnhtml::held_search_paths));
    std::string names;
    for (const search_path path : held)
        names += std::string(" ") + zirnhtml::search_path_name(path);
    EXPECT_EQ(held, configured_paths()) << "this build holds:" << names;
    // The path a run takes is one the tests run; the word path runs anywhere.
    EXPECT_TRUE(zirnhtml::search_path_runs(zirnhtml::best_search_path()));
    EXPECT_TRUE(zirnhtml::search_path_runs(search_path::word));
    EXPECT_NE(std::find(held.begin(), held.end(), zirnhtml::best_search_path()), held.end());
    // A vector path is never passed over where it runs.
    for (const search_path path : {search_path::sse2, search_path::neon})
        if (zirnhtml::search_path_runs(path)) {
            EXPECT_NE(zirnhtml::best_search_path(), search_path::word)
                << zirnhtml::search_path_name(path) << " runs, yet the run takes the word path";
        }
}

template <class kernel> struct kernel_path;
template <> struct kernel_path<zirnhtml::word_kernel> {
    static constexpr search_path path = search_path::word;
};
#ifdef ZIRNHTML_SSE2
template <> struct kernel_path<zirnhtml::sse2_kernel> {
    static constexpr search_path path = search_path::sse2;
};
#endif
#ifdef ZIRNHTML_AVX2
template <> struct kernel_path<zirnhtml::avx2_kernel> {
    static constexpr search_path path = search_path::avx2;
};
#endif
#ifdef ZIRNHTML_NEON
template <> struct kernel_path<zirnhtml::neon_kernel> {
    static constexpr search_path path = search_path::neon;
};
#endif

template <class kernel> class SearchKernel : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!zirnhtml::search_path_runs(kernel_path<kernel>::path))
            GTEST_SKIP() << "this processor lacks the instructions of "
                         << zirnhtml::search_path_name(kernel_path<kernel>::path);
    }
};

using held_kernels = ::testing::Types<zirnhtml::word_kernel
#ifdef ZIRNHTML_SSE2
                                      ,
                                      zirnhtml::sse2_kernel
#endif
#ifdef ZIRNHTML_AVX2
                                      ,
                                      zirnhtml::avx2_kernel
#endif
#ifdef ZIRNHTML_NEON
                                      ,
                                      zirnhtml::neon_kernel
#endif
                                      >;
struct kernel_names {
    template <class kernel> static std::string GetName(int) {
        return zirnhtml::search_path_name(kernel_path<kernel>::path);
    }
};
TYPED_TEST_SUITE(SearchKernel, held_kernels, kernel_names);

using zirnhtml::bytes_kernel;
using zirnhtml::window_width;

// The mask and the copy of one window, against the plain definition.
template <class kernel> void expect_window_as_defined(const std::string& window, const char* what) {
    const typename kernel::constants k = kernel::make_constants();
    char page[window_width] = {};
    const std::uint64_t mask = kernel::copy_window(page, window.data(), k);
    char plain_page[window_width] = {};
    const std::uint64_t expected =
        bytes_kernel::copy_window(plain_page, window.data(), bytes_kernel::constants{});
    EXPECT_EQ(mask, expected) << what;
    EXPECT_EQ(std::string(page, sizeof page), window) << what << ": the copy";
}

TYPED_TEST(SearchKernel, WindowMarksEveryByteAtEveryPositionAsDefined) {
    for (const char background : {'x', '\0', '\x7f', '\x80', '\xff', '&', '\x1b'}) {
        for (unsigned value = 0; value < 256; ++value) {
            for (unsigned at = 0; at < window_width; ++at) {
                std::string window(window_width, background);
                window[at] = static_cast<char>(value);
                const std::string what = "byte " + std::to_string(value) + " at " +
                                         std::to_string(at) + " among byte " +
                                         std::to_string(static_cast<unsigned char>(background));
                expect_window_as_defined<TypeParam>(window, what.c_str());
                if (this->HasFailure()) return;
            }
        }
    }
}

TYPED_TEST(SearchKernel, WindowOfAnyBytesIsMarkedAsDefined) {
    // Neighbours of every value: a word kernel whose carry crossed a byte
    // would mark a byte by the one beside it.
    std::mt19937 random(18);
    for (int round = 0; round < 20000; ++round) {
        std::string window(window_width, '\0');
        for (char& c : window)
            c = static_cast<char>(random() & 0xFF);
        expect_window_as_defined<TypeParam>(window, ("round " + std::to_string(round)).c_str());
        if (this->HasFailure()) return;
    }
}

TYPED_TEST(SearchKernel, ParameterCountStopsAtTheFirstOtherByte) {
    const typename TypeParam::constants k = TypeParam::make_constants();
    const std::string parameters = "0123456789:;0123456789:;";
    for (unsigned run = 0; run <= zirnhtml::parameter_block; ++run) {
        for (unsigned value = 0; value < 256; ++value) {
            for (const char after : {'x', '0', '\xb0'}) {
                // `run` parameter bytes, then `byte`, then `after`.
                std::string code = parameters.substr(0, run) + static_cast<char>(value);
                code.resize(2 * zirnhtml::parameter_block, after);
                EXPECT_EQ(TypeParam::count_parameters(code.data(), k),
                          bytes_kernel::count_parameters(code.data(), bytes_kernel::constants{}))
                    << run << " parameter bytes, then byte " << value << ", then "
                    << static_cast<int>(static_cast<unsigned char>(after));
            }
        }
    }
}

} // namespace

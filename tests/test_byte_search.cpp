// The search kernels: the build holds the paths whose walks it compiled,
// each runs exactly where the processor has its instructions, and every
// kernel it holds answers as the byte-at-a-time definition (kernel_bytes.h,
// from byte_classes.h) does, at every position of its width and among any
// neighbours.
#include "colour/kernel_avx2.h"
#include "colour/kernel_neon.h"
#include "colour/kernel_sse2.h"
#include "colour/kernel_word.h"
#include "kernel_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#ifdef ZIRNHTML_AVX2
#include <cpuid.h>
#endif

namespace {

using zirnhtml::search_path;

const search_path every_path[] = {search_path::word, search_path::sse2, search_path::avx2,
                                  search_path::neon};

bool held(search_path path) {
    return std::find(std::begin(zirnhtml::held_search_paths), std::end(zirnhtml::held_search_paths),
                     path) != std::end(zirnhtml::held_search_paths);
}

#ifdef ZIRNHTML_AVX2
// AVX2 with BMI1 and BMI2, asked of the processor itself: its feature bits,
// and the system's saving of the 256-bit registers.
bool processor_has_avx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    unsigned saved = 0, saved_high = 0;
    __asm__("xgetbv" : "=a"(saved), "=d"(saved_high) : "c"(0));
    if ((saved & 6u) != 6u) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & bit_AVX2) != 0 && (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
}
#endif

// Whether the processor has what a held path needs: the word path and the
// paths of the build's own target always, AVX2 as the processor says.
bool processor_has(search_path path) {
#ifdef ZIRNHTML_AVX2
    if (path == search_path::avx2) return processor_has_avx2();
#endif
    return held(path);
}

TEST(ByteSearch, BuildHoldsThePathsItCompiled) {
    std::string names;
    for (const search_path path : zirnhtml::held_search_paths)
        names += (names.empty() ? "" : " ") + std::string(zirnhtml::search_path_name(path));
    // The build's list: the walks CMake compiled into the core, in order.
    EXPECT_EQ(names, ZIRNHTML_BUILT_PATHS);
}

TEST(ByteSearch, EveryPathRunsExactlyWhereTheProcessorHasIt) {
    for (const search_path path : every_path)
        EXPECT_EQ(zirnhtml::search_path_runs(path), held(path) && processor_has(path))
            << zirnhtml::search_path_name(path);
    // The run takes the last of the held paths, fastest last, that the
    // processor has: none is passed over.
    search_path best = search_path::word;
    for (const search_path path : zirnhtml::held_search_paths)
        if (processor_has(path)) best = path;
    EXPECT_EQ(zirnhtml::best_search_path(), best)
        << "the run takes " << zirnhtml::search_path_name(zirnhtml::best_search_path());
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

// The mask and the copy of the kernel's window at the start of `window`
// (window_width bytes), against the plain definition.
template <class kernel> void expect_window_as_defined(const std::string& window, const char* what) {
    static_assert(kernel::width <= window_width &&
                      kernel::width == 8 * sizeof(typename kernel::mask),
                  "one mask bit per byte of the kernel's window");
    const typename kernel::constants k = kernel::make_constants();
    char page[window_width] = {};
    const std::uint64_t mask = kernel::copy_window(page, window.data(), k);
    char plain_page[window_width] = {};
    const std::uint64_t all =
        bytes_kernel::copy_window(plain_page, window.data(), bytes_kernel::constants{});
    const std::uint64_t expected =
        kernel::width == 64 ? all : all & ((std::uint64_t{1} << (kernel::width % 64)) - 1);
    EXPECT_EQ(mask, expected) << what;
    EXPECT_EQ(std::string(page, kernel::width), window.substr(0, kernel::width))
        << what << ": the copy";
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

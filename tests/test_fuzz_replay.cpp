// Every saved fuzz input (seed corpus and found faults) through the same
// check as the fuzzer, in an ordinary build, on every search path this
// processor runs.
#include "fuzz_check.h"
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(FuzzReplay, SavedInputsAgreeWithTheModel) {
    int replayed = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        const std::filesystem::path dir = std::filesystem::path(ZIRNHTML_FUZZ_DIR) / folder;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
            const std::string bytes = zirnhtml_test::read_file(entry.path().string());
            for (const zirnhtml::search_path path : zirnhtml_test::runnable_search_paths()) {
                const std::string difference = zirnhtml_fuzz::check_fuzz_input(
                    reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), path);
                EXPECT_EQ(difference, "") << entry.path().string();
            }
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0) << "no saved fuzz inputs found under " << ZIRNHTML_FUZZ_DIR;
}

TEST(FuzzReplay, SliceSelectorsStayWithinTheFuzzRunsLength) {
    // .ci/run's max_len lets an input reach past two slices of every length
    // but the program's own, which saved inputs select with 0xA0.
    std::size_t longest = 0;
    for (unsigned selector = 0; selector < 256; ++selector) {
        const std::size_t slice =
            zirnhtml_fuzz::slice_length_for(static_cast<std::uint8_t>(selector));
        EXPECT_LE(slice, zirnhtml_fuzz::longest_small_slice) << "selector " << selector;
        if (slice > longest) longest = slice;
    }
    EXPECT_EQ(longest, zirnhtml_fuzz::longest_small_slice);
    EXPECT_EQ(zirnhtml_fuzz::slice_length_for(0xA0), 0u);
}

TEST(FuzzReplay, InputLengthsReachEveryRunnablePath) {
    const std::vector<zirnhtml::search_path>& paths = zirnhtml_test::runnable_search_paths();
    for (const zirnhtml::search_path path : paths) {
        bool reached = false;
        for (std::size_t size = 0; size < 64 && !reached; ++size)
            reached = zirnhtml_fuzz::search_path_for(size) == path;
        EXPECT_TRUE(reached) << zirnhtml::search_path_name(path) << " is never fuzzed";
    }
}

} // namespace

// Every saved fuzz input (seed corpus and found faults) through the same
// check as the fuzzer, in an ordinary build.
#include "fuzz_check.h"
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(FuzzReplay, SavedInputsAgreeWithTheModel) {
    int replayed = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        const std::filesystem::path dir = std::filesystem::path(ZIRNHTML_FUZZ_DIR) / folder;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
            const std::string bytes = zirnhtml_test::read_file(entry.path().string());
            const std::string difference = zirnhtml_fuzz::check_fuzz_input(
                reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            EXPECT_EQ(difference, "") << entry.path().string();
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0) << "no saved fuzz inputs found under " << ZIRNHTML_FUZZ_DIR;
}

} // namespace

// libFuzzer target: any bytes through the converter, checked by the model.
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string difference = zirnhtml_fuzz::check_fuzz_input(data, size);
    if (!difference.empty()) {
        std::fprintf(stderr, "converter and model disagree: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}

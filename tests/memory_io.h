// Running the real conversion on bytes in memory, for tests and the fuzzer.
#pragma once

#include "convert_log.h"

#include <cstddef>
#include <string>

namespace zirnhtml_test {

// Converts `log` in memory, reading it `block_size` bytes at a time.
std::string convert_in_memory(const std::string& log, std::size_t block_size,
                              zirnhtml::conversion_result* result = nullptr);

} // namespace zirnhtml_test

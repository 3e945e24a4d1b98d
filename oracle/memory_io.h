// Running the real conversion on bytes in memory, for tests and the fuzzer.
#pragma once

#include "colour/search_paths.h"
#include "convert_log.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zirnhtml_test {

// Converts `log` in memory, reading it `block_size` bytes at a time and
// converting each read block in slices of `slice_length` bytes (0: the
// program's own, max_slice_length).
// `path` chooses the search's instructions (every path gives one page).
std::string convert_in_memory(const std::string& log, std::size_t block_size,
                              std::size_t slice_length = 0,
                              zirnhtml::conversion_result* result = nullptr,
                              zirnhtml::search_path path = zirnhtml::best_search_path());

// Converts the log that `reads` make up, each read returning exactly one of
// them, whatever the block size: the edges fall where the test says.
std::string convert_in_reads(const std::vector<std::string>& reads,
                             zirnhtml::search_path path = zirnhtml::best_search_path());

// The search paths this build holds that this processor runs, for the
// tests that compare them.
const std::vector<zirnhtml::search_path>& runnable_search_paths();
using zirnhtml::search_path_name;

} // namespace zirnhtml_test

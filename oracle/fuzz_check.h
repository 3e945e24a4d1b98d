// One fuzz input through the real conversion and the model.
//
// An input is laid out as
//   byte 0     picks the read-block size (block_size_for),
//   byte 1     picks the slice length (slice_length_for),
//   the rest   is the log,
// and the input's length picks the search path (search_path_for), among
// those the build holds and the processor runs, so that every path is
// fuzzed on every machine. Inputs explore read-block and slice edges, the
// paths and the content. An
// input of one byte is an empty log in the default slices. Shared by the
// libFuzzer target and the replay test, so a saved input fails the same
// way in both.
#pragma once

#include "colour/search_paths.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zirnhtml_fuzz {

// The read-block size that an input's first byte selects.
std::size_t block_size_for(std::uint8_t selector);

// The slice length that an input's second byte selects, as convert_log
// takes it: 0 is the program's own, max_slice_length. 160 (0xA0) selects 0.
std::size_t slice_length_for(std::uint8_t selector);

// The longest slice short of the default that slice_length_for selects:
// an input reaches past two of them with 2 * longest_small_slice + 2 bytes.
constexpr std::size_t longest_small_slice = 4096;

// The search path an input of `size` bytes runs on.
zirnhtml::search_path search_path_for(std::size_t size);

// Empty when the converter, on the input's own search path or on `path`,
// and the model agree; otherwise what differs.
std::string check_fuzz_input(const std::uint8_t* data, std::size_t size);
std::string check_fuzz_input(const std::uint8_t* data, std::size_t size,
                             zirnhtml::search_path path);

} // namespace zirnhtml_fuzz

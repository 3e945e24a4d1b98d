// One fuzz input through the real conversion and the model.
//
// The first byte picks the read-block size, so inputs explore block edges
// as well as content; the rest is the log. Shared by the libFuzzer target
// and the replay test, so a saved input fails the same way in both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zirnhtml_fuzz {

// The read-block size that an input's first byte selects.
std::size_t block_size_for(std::uint8_t selector);

// Empty when the converter and the model agree; otherwise what differs.
std::string check_fuzz_input(const std::uint8_t* data, std::size_t size);

} // namespace zirnhtml_fuzz

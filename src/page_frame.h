// The whole conversion of a log into a page, independent of files.
//
// - convert_log: writes the fixed frame, every chunk of the log converted
//   and followed by "<br>", and the closing pieces, in that order.
// - The page's bytes depend only on the log's bytes, never on block_size.
// - It reports, not hides, a failed read (the page still gets its closing
//   pieces) and a failed write (it stops converting at once).
#pragma once

#include "byte_stream.h"
#include "log_reader.h"

#include <cstddef>

namespace zirnhtml {

constexpr std::size_t page_buffer_size = std::size_t{256} * 1024;

struct conversion_result {
    bool read_failed = false;
    bool write_failed = false;
};

conversion_result convert_log(byte_source log, byte_sink page,
                              std::size_t block_size = default_block_size);

} // namespace zirnhtml

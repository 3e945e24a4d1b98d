// The whole conversion of a log into a page, independent of files.
//
// - convert_log: the page frame's head, the log converted chunk by chunk
//   (each chunk followed by "<br>"), and the frame's tail, in that order.
// - The page's bytes depend only on the log's bytes, never on block_size or
//   on how many bytes each read returns.
// - After a read that returns no bytes the log is not read again.
// - It reports, not hides, a failed read (the page still gets its closing
//   pieces) and a failed write (it stops converting at once).
// - Memory is two fixed buffers, allocated once: a read block and the page
//   buffer. Without them nothing is written and the write counts as failed.
//   A caller that must not touch its page before the run can go on takes
//   them first, as conversion_buffers, and hands them in.
// - Before a read that the log says would wait, the page gathered so far is
//   handed to the sink, so a log that grows slowly shows in the page as it
//   comes.
#pragma once

#include "byte_stream.h"
#include "colour/search_paths.h"
#include "fixed_buffer.h"

#include <cstddef>

namespace zirnhtml {

// Read blocks of 64 KiB stay in the processor core's own cache between the
// kernel's copy into them and the scan; larger ones measured up to a fifth
// more CPU time. The page goes out in writes of up to 1 MiB.
constexpr std::size_t default_block_size = std::size_t{64} * 1024;
constexpr std::size_t page_buffer_size = std::size_t{1024} * 1024;

struct conversion_result {
    bool read_failed = false;
    bool write_failed = false;
};

// The read block (`block_size` bytes and the scanner's look past them) and
// the page buffer, taken together from the heap. Not `ready` when memory is
// short for either.
struct conversion_buffers {
    explicit conversion_buffers(std::size_t block_size = default_block_size);
    bool ready() const { return block.data() != nullptr && page.data() != nullptr; }

    std::size_t block_size;
    fixed_buffer block;
    fixed_buffer page;
};

// `slice_length` (at most max_slice_length, log_scanner.h; 0 means that)
// and `path` (one that search_path_runs, else the best) only move the slice
// edges and choose the instructions; the page stays the same. They are
// here, and search_paths.h with them, because the tests and the fuzzer
// must drive every path through this same entry, not a copy of it.
conversion_result convert_log(byte_source log, byte_sink page, const conversion_buffers& buffers,
                              std::size_t slice_length = 0, search_path path = best_search_path());

// Takes its own buffers for the one conversion.
conversion_result convert_log(byte_source log, byte_sink page,
                              std::size_t block_size = default_block_size,
                              std::size_t slice_length = 0, search_path path = best_search_path());

} // namespace zirnhtml

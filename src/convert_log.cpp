// Reading the log in large blocks and feeding them through the scanner into
// the page buffer.
#include "convert_log.h"

#include "colour/log_scanner.h"
#include "fixed_buffer.h"
#include "page_frame.h"
#include "page_writer.h"

namespace zirnhtml {
namespace {

// The room checked for a slice's worst case, and the scanner's stores
// past it, fit the page buffer, so that no slice can overflow it.
static_assert(max_slice_output + scan_output_slack <= page_buffer_size,
              "a slice's worst case must fit the page buffer");

} // namespace

// Zeroed once, so the scanner's look past the data never meets
// uninitialised memory.
conversion_buffers::conversion_buffers(std::size_t size)
    : block_size(size < 1 ? 1 : size), block(block_size + scan_input_padding),
      page(page_buffer_size) {}

conversion_result convert_log(byte_source log, byte_sink page_sink, std::size_t block_size,
                              std::size_t slice_length, search_path path) {
    const conversion_buffers buffers(block_size);
    return convert_log(log, page_sink, buffers, slice_length, path);
}

conversion_result convert_log(byte_source log, byte_sink page_sink,
                              const conversion_buffers& buffers, std::size_t slice_length,
                              search_path path) {
    if (slice_length < 1 || slice_length > max_slice_length) slice_length = max_slice_length;
    // Without its two buffers there is no page to write.
    if (!buffers.ready()) return {false, true};
    const std::size_t block_size = buffers.block_size;
    const fixed_buffer& block = buffers.block;
    page_writer page(page_sink, buffers.page.data(), page_buffer_size, scan_output_slack);
    write_page_head(page);

    scan_state state;
    if (search_path_runs(path)) state.path = path;
    bool read_failed = false;
    // The first 0x1A ends the log (state.log_ended): nothing from it on is read.
    while (!state.log_ended && !page.failed()) {
        // A log fed as it goes: show what it has given so far, not only
        // once the page buffer is full.
        if (log.would_wait != nullptr && log.would_wait(log.context)) page.flush();
        bool failed = false;
        const std::size_t got = log.read(log.context, block.data(), block_size, &failed);
        if (got == 0) {
            read_failed = failed;
            break;
        }
        const char* const end = block.data() + got;
        scan_position at{block.data(), nullptr};
        while (at.cursor < end && !state.log_ended && !page.failed()) {
            const std::size_t left = static_cast<std::size_t>(end - at.cursor);
            const std::size_t slice = left < slice_length ? left : slice_length;
            at.out = page.reserve(max_output_per_byte * slice + max_output_extra);
            at = convert_slice(state, at, at.cursor + slice);
            page.commit(at.out);
        }
    }
    page.commit(finish_log(state, page.reserve(max_output_extra)));
    write_page_tail(page);
    page.flush();
    return {read_failed, page.failed()};
}

} // namespace zirnhtml

// The page stream: a large output buffer in front of a byte_sink.
//
// - Bytes are gathered and handed to the sink in blocks of `capacity`, so a
//   page costs one sink call per block, not one per tag or text run.
// - `reserve` checks room once for a whole chunk's worst-case output; the
//   writes that follow it go straight into the buffer without checks.
// - The page's line-end rule (LF stored as CR LF) is applied by the writers:
//   `put_literal` expands it, the hot paths write CR LF themselves.
// - A sink failure is sticky: later output is dropped and `failed` stays set.
// - The buffer is the caller's: `capacity` bytes and store_slack past them.
#pragma once

#include "byte_stream.h"
#include "colour/log_scanner.h"

#include <cassert>
#include <cstddef>
#include <cstring>

namespace zirnhtml {

class page_writer {
  public:
    // Room that the writers may use past `reserve`d bytes: the scanner's
    // stores spill over a run's end without a length check.
    static constexpr std::size_t store_slack = scan_output_slack;

    page_writer(byte_sink sink, char* buffer, std::size_t capacity);

    // Makes room for `size` more bytes (plus store_slack) and returns where
    // they go. Callers write there and then call `commit` with the new end.
    char* reserve(std::size_t size) {
        assert(size + store_slack <= capacity_ && "a reservation must fit the empty buffer");
        if (capacity_ - used_ < size + store_slack) flush_buffer();
        return buffer_ + used_;
    }
    void commit(char* new_end) { used_ = static_cast<std::size_t>(new_end - buffer_); }

    // Appends a fixed text, writing each LF in it as CR LF.
    void put_literal(const char* text);

    // Hands everything gathered so far to the sink.
    void flush() { flush_buffer(); }

    bool failed() const { return failed_; }

  private:
    void flush_buffer();

    byte_sink sink_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    bool failed_ = false;
    char* buffer_;
};

} // namespace zirnhtml

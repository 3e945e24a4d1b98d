// The page stream: a large output buffer in front of a byte_sink.
//
// - Bytes are gathered and handed to the sink in blocks of up to
//   `capacity`, so a page costs one sink call per block, not one per tag or
//   text run.
// - `reserve` checks room once for a stretch of output of known worst case
//   (the converter reserves once per slice); the writes that follow it go
//   straight into the buffer without checks.
// - `commit` checks that the writes kept to the room reserved: a page whose
//   end went past it is a failed page (and, where assertions are on, a
//   stop), never a page written from past its buffer.
// - The page's line-end rule (LF stored as CR LF) is applied by the writers:
//   `put_literal` expands it, the hot paths write CR LF themselves.
// - A sink failure is sticky: later output is dropped and `failed` stays set.
// - The buffer is the caller's, `capacity` bytes; the `slack` that the
//   writers' stores may spill past a reservation is kept inside them.
#pragma once

#include "byte_stream.h"

#include <cassert>
#include <cstddef>
#include <cstring>

namespace zirnhtml {

class page_writer {
  public:
    // `slack`: the bytes past a reservation that its writers may store to
    // without a length check, never counted in the page.
    page_writer(byte_sink sink, char* buffer, std::size_t capacity, std::size_t slack);

    // Makes room for `size` more bytes (and the slack behind them) and
    // returns where they go. Callers write there and then call `commit`
    // with the new end.
    char* reserve(std::size_t size) {
        assert(size + slack_ <= capacity_ && "a reservation must fit the empty buffer");
        if (capacity_ - used_ < size + slack_) flush_buffer();
        room_end_ = buffer_ + used_ + size;
        return buffer_ + used_;
    }
    void commit(char* new_end) {
        assert(new_end <= room_end_ && "the page's end must stay within the room reserved");
        if (new_end > room_end_) {
            // Bytes written past the room may have gone past the buffer:
            // none of them goes out.
            failed_ = true;
            used_ = 0;
            return;
        }
        used_ = static_cast<std::size_t>(new_end - buffer_);
    }

    // Appends a fixed text, writing each LF in it as CR LF.
    void put_literal(const char* text);

    // Hands everything gathered so far to the sink.
    void flush() { flush_buffer(); }

    bool failed() const { return failed_; }

  private:
    void flush_buffer();

    byte_sink sink_;
    std::size_t capacity_;
    std::size_t slack_;
    std::size_t used_ = 0;
    bool failed_ = false;
    char* buffer_;
    char* room_end_; // the end of the last reservation
};

} // namespace zirnhtml

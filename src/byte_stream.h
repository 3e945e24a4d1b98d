// The two narrow ends of a conversion: where log bytes come from and where
// page bytes go. The converter core talks to files, memory or a fuzzer only
// through these, so every caller runs exactly the same conversion code.
#pragma once

#include <cstddef>

namespace zirnhtml {

// Fills `buffer` with up to `capacity` bytes and returns how many it gave.
// A return of 0 means the log has no more bytes; if that is because reading
// failed, the source also sets `*failed` to true.
//
// `would_wait`, where the source has one, tells whether the next read would
// wait for bytes that have not come yet (a pipe, FIFO or terminal fed as it
// goes); the converter then hands on the page it holds before waiting. A
// source whose reads never wait (a file, memory) leaves it null.
struct byte_source {
    std::size_t (*read)(void* context, char* buffer, std::size_t capacity, bool* failed);
    void* context;
    bool (*would_wait)(void* context) = nullptr;
};

// Takes all `size` bytes or reports false; after a false the sink is not
// called again.
struct byte_sink {
    bool (*write)(void* context, const char* data, std::size_t size);
    void* context;
};

} // namespace zirnhtml

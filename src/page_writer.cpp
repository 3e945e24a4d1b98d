// Output buffering and the page's CR LF rule for fixed texts.
#include "page_writer.h"

namespace zirnhtml {

page_writer::page_writer(byte_sink sink, char* buffer, std::size_t capacity, std::size_t slack)
    : sink_(sink), capacity_(capacity), slack_(slack), buffer_(buffer), room_end_(buffer) {}

void page_writer::put_literal(const char* text) {
    const std::size_t length = std::strlen(text);
    // Every byte may turn into two (LF into CR LF).
    char* out = reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') *out++ = '\r';
        *out++ = text[i];
    }
    commit(out);
}

void page_writer::flush_buffer() {
    if (used_ > 0 && !failed_) failed_ = !sink_.write(sink_.context, buffer_, used_);
    used_ = 0;
}

} // namespace zirnhtml

// Cutting chunks out of read blocks under the log's reading rules.
#include "log_reader.h"

#include "byte_search.h"

#include <cstring>

namespace zirnhtml {
namespace {
constexpr char end_of_text = 0x1A;
}

log_reader::log_reader(byte_source source, std::size_t block_size)
    : source_(source), block_size_(block_size < 1 ? 1 : block_size),
      // Zeroed once, so the searches' look past the data never meets
      // uninitialised memory.
      storage_(new char[chunk_buffer_size + block_size_ + search_overread]()),
      chunk_buffer_(storage_.get()), block_(chunk_buffer_ + chunk_buffer_size), begin_(block_),
      end_(block_) {}

void log_reader::refill() {
    // Fewer than 1023 bytes are left: move them into chunk_buffer, right in
    // front of the block, so the chunk they start reads on into the block.
    const std::size_t left = static_cast<std::size_t>(end_ - begin_);
    char* head = chunk_buffer_ + (chunk_buffer_size - left);
    std::memmove(head, begin_, left);
    bool failed = false;
    const std::size_t got = source_.read(source_.context, block_, block_size_, &failed);
    if (got == 0) {
        source_done_ = true;
        read_failed_ = failed;
    }
    begin_ = head;
    end_ = block_ + got;
}

bool log_reader::read_chunk(chunk& next) {
    while (!text_ended_) {
        const std::size_t available = static_cast<std::size_t>(end_ - begin_);
        // 1023 bytes decide a chunk: a CR LF pair there reads as one byte.
        const std::size_t window =
            available < max_chunk_length + 1 ? available : max_chunk_length + 1;
        const char* hit = find_line_end(begin_, begin_ + window);
        if (hit != begin_ + window) {
            const std::size_t before = static_cast<std::size_t>(hit - begin_);
            if (*hit == end_of_text) {
                text_ended_ = true;
                if (before == 0) return false;
                next = {begin_, before, false};
                begin_ = hit;
                return true;
            }
            if (before > 0 && hit[-1] == '\r') {
                next = {begin_, before - 1, true};
                begin_ = hit + 1;
                return true;
            }
            if (before < max_chunk_length) {
                next = {begin_, before, true};
                begin_ = hit + 1;
                return true;
            }
            // The LF would be byte 1023: it starts the next chunk.
            next = {begin_, max_chunk_length, false};
            begin_ += max_chunk_length;
            return true;
        }
        if (available > max_chunk_length) {
            next = {begin_, max_chunk_length, false};
            begin_ += max_chunk_length;
            return true;
        }
        if (source_done_) {
            if (available == 0) return false;
            next = {begin_, available, false};
            begin_ = end_;
            return true;
        }
        refill();
    }
    return false;
}

} // namespace zirnhtml

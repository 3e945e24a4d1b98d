// The log stream: reading rules and chunk cutting, straight out of large
// read blocks.
//
// - Reading rules: CR LF reads as LF, any other CR stays; the first 0x1A
//   ends the input and nothing after it is read; every other byte, NUL
//   included, is read as it is.
// - Chunks: up to 1022 bytes of the read text, ending after a LF, at the
//   1022nd byte or at the end of the input; a long line gives several.
// - A chunk is a view into the block, valid until the next read_chunk. Its
//   head may sit in `chunk_buffer` in front of the block, where the unread
//   rest of the previous block is moved so a chunk never straddles a read.
// - A failed read ends the input like the end of the file, and is kept in
//   read_failed().
#pragma once

#include "byte_stream.h"
#include "colour/log_scanner.h"

#include <cstddef>
#include <memory>

namespace zirnhtml {

constexpr std::size_t max_chunk_length = 1022;
constexpr std::size_t chunk_buffer_size = 1024;
constexpr std::size_t default_block_size = std::size_t{256} * 1024;

class log_reader {
  public:
    // `block_size` is how many bytes one read asks for (at least 1).
    log_reader(byte_source source, std::size_t block_size);

    // Cuts the next chunk; false when the input has ended.
    bool read_chunk(chunk& next);

    bool read_failed() const { return read_failed_; }

  private:
    void refill();

    byte_source source_;
    std::size_t block_size_;
    // chunk_buffer, then the block, then padding for the byte searches.
    std::unique_ptr<char[]> storage_;
    char* chunk_buffer_; // the head of a chunk that the last read cut off
    char* block_;
    const char* begin_; // first unread byte
    const char* end_;   // end of the bytes read so far
    bool source_done_ = false;
    bool text_ended_ = false; // 0x1A seen
    bool read_failed_ = false;
};

} // namespace zirnhtml

// The log scanner: the log's text in, page text out, in one pass that
// resumes at any byte.
//
// - The reading rules: CR LF reads as one LF, any other CR stays; every
//   other byte, NUL included, is read as it is. (The first 0x1A, which ends
//   the log, is cut off by the caller before the scanner sees it.)
// - Chunks: up to 1022 bytes of the read text, ending after a LF or at the
//   1022nd byte, each followed by "<br>"; a long line gives several. The
//   chunk's end is a position known ahead, not a count kept per byte.
// - Text: '&', '<' and '>' become character references; runs of other bytes
//   are copied as they are, many bytes at a time.
// - Escape sequences are removed from ESC to their final byte; known colour
//   codes become tags (colour_tag.h). A sequence that a block edge or the
//   1022-byte limit cuts goes on in the next block or chunk; a LF, which ends
//   every chunk, or the end of the log drops it.
// Every piece of state that crosses a block edge is in scan_state, so the
// page does not depend on where the blocks end.
#pragma once

#include <cstddef>

namespace zirnhtml {

constexpr std::size_t max_chunk_length = 1022;

// The most page bytes a stretch of n log bytes can cost is
// max_output_per_byte * n + max_output_extra: a 4-byte sequence gives a
// 30-byte tag, and a sequence begun in an earlier stretch may end in this one.
constexpr std::size_t max_output_per_byte = 8;
constexpr std::size_t max_output_extra = 256;

// What the scanner knows between blocks.
struct scan_state {
    enum class phase : unsigned char { text, after_escape, in_parameters };
    phase at = phase::text;
    bool first_tag = true;       // no colour tag written yet in this run
    bool cr_pending = false;     // a block ended in CR: half of a CR LF pair, or a CR on its own
    std::size_t chunk_used = 0;  // bytes of the current chunk converted so far
    std::size_t code_length = 0; // bytes of the pending code, counted up to 8: no row is longer
    char code_buffer[16] = {};   // the pending code; write_colour_tag loads 8 bytes
};

// Where the scanner stands: `cursor` in the log, from which text is still to
// be written, and `out` in the page. Passed by value so that both stay in
// registers through the loops.
struct scan_position {
    const char* cursor;
    char* out;
};

// Converts [at.cursor, end) whole, chunk by chunk, with "<br>" after each
// chunk that ends. Reads up to search_overread bytes past `end` and writes
// past the returned end into the caller's slack; needs room for
// max_output_per_byte * (end - at.cursor) + max_output_extra bytes.
scan_position convert_block(scan_state& state, scan_position at, const char* end);

// The end of the log: a pending CR is a CR of its own, a pending sequence is
// dropped and a chunk that has bytes gets its "<br>".
char* finish_log(scan_state& state, char* out);

} // namespace zirnhtml

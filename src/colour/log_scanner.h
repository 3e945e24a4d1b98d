// The log scanner: one chunk of the log in, page text out.
//
// - convert_chunk: writes a chunk's text with escape sequences removed and
//   known colour codes turned into tags; a sequence cut short by the chunk's
//   1022-byte limit is carried in scan_state and completed in the next chunk.
// - write_text: writes a stretch of text up to the next ESC, with '&', '<'
//   and '>' as character references; runs of other bytes go out as they are.
// Output goes to a raw pointer with room already reserved; both functions
// read up to search_overread bytes past a chunk's end (see byte_search.h).
#pragma once

#include <cstddef>

namespace zirnhtml {

// One chunk as the log reader cuts it: `length` bytes of text and, when the
// chunk ends a line, its LF (kept apart so that a CR LF pair in the log can
// stay in place: the text never holds the chunk's final LF).
struct chunk {
    const char* text;
    std::size_t length;
    bool line_end;
};

// The most bytes a chunk of up to 1022 bytes can cost: a 3-byte sequence
// gives a 30-byte tag, so 10 page bytes per log byte, plus a carried tag and
// the line end.
constexpr std::size_t max_chunk_output = 10 * 1022 + 64;

// What the scanner knows between chunks: the first-tag flag of the run and
// a sequence that the end of a chunk cut short.
struct scan_state {
    enum class phase : unsigned char { text, after_escape, in_parameters };
    phase at = phase::text;
    bool first_tag = true;
    std::size_t code_length = 0; // bytes of the pending code, even past 127
    char code_buffer[128] = {};
};

// Converts `piece` and returns the new end of the output at `out`, which has
// room for max_chunk_output bytes.
char* convert_chunk(scan_state& state, const chunk& piece, char* out);

// Where the scanner stands: `cursor` in the chunk, from which text is still
// to be written, and `out` in the page. Passed by value so that both stay
// in registers through the scanner's loop.
struct scan_position {
    const char* cursor;
    char* out;
};

// Writes the text from `at.cursor` up to the first ESC or `end`; returns
// where it stopped (the ESC, or `end`) and the new end of the output.
scan_position write_text(scan_position at, const char* end);

} // namespace zirnhtml

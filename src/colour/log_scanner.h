// The log scanner's interface: the edge contract of a slice, the state
// that crosses slices, convert_slice and finish_log. The road from the
// read block to the page, and the words used here (rule, text, marked,
// key, fence, page room, padding, slack, ...), are in docs/scanner.md.
//
// The rules, which the plain path (plain_path.cpp) defines one byte at a
// time and the fast path (window_walk.h) follows a window at a time:
// - Reading: CR LF reads as one LF, any other CR stays; every other byte,
//   NUL included, is read as it is. The first 0x1A, the end mark, ends the
//   log: the scanner stops there and sets log_ended, and nothing after it
//   is read.
// - Text: '&', '<' and '>' become character references; other bytes are
//   copied as they are; LF is stored as CR LF.
// - Escape sequences (ESC, any introducer, parameter bytes, any final
//   byte) are removed; known colour codes become tags (colour_tag.h). A
//   sequence that a slice edge or the 1022-byte limit cuts goes on in the
//   next slice or chunk; a LF, which ends every chunk, or the end of the
//   log drops it.
// Every piece of state that crosses a slice edge is in scan_state, so the
// page does not depend on where reads or slices end.
#pragma once

#include "colour_tag.h"
#include "search_kernel.h"
#include "search_paths.h"

#include <cstddef>

namespace zirnhtml {

constexpr std::size_t max_chunk_length = 1022;

// The edge contract. Behind the end of every slice, scan_input_padding
// bytes must be readable: a window is loaded from any position before the
// fence, the bytes behind a rule are copied from a position at most at
// the fence, and a sequence's parameters and key are loaded from at most 2
// bytes past an ESC before the fence. Behind the page room reserved for a
// slice, scan_output_slack bytes must be writable: the window's rest is
// stored after each rule, a tag is stored whole, and a line end or
// reference takes one 8-byte store.
constexpr std::size_t line_store_width = 8;
constexpr std::size_t scan_input_padding = window_width;
constexpr std::size_t scan_output_slack = window_width;
static_assert(scan_input_padding >= window_width, "a window is loaded whole");
static_assert(scan_input_padding >= 2 + parameter_block && scan_input_padding >= 2 + code_key_width,
              "a code's parameters and key are loaded from 2 bytes past its ESC");
static_assert(scan_output_slack >= window_width && scan_output_slack >= tag_store_width &&
                  scan_output_slack >= line_store_width,
              "the widest store behind the page's end must fit");

// The page room a slice of n log bytes may need: max_output_per_byte * n +
// max_output_extra. "ESC[0m" costs 30 bytes of tag for 4 of log; a LF
// costs CR LF and "<br>"; a sequence begun in an earlier slice may end in
// this one with a tag, and the log's end writes a "<br>".
constexpr std::size_t max_output_per_byte = 8;
constexpr std::size_t max_output_extra = 256;
static_assert(4 * max_output_per_byte >= max_colour_tag && max_output_per_byte >= 6 &&
                  max_output_extra >= max_colour_tag + 4 + 2,
              "the room reserved must cover a slice's worst case");

// The largest slice: its worst case and the slack must fit the page buffer
// (convert_log.cpp checks it against its own size).
constexpr std::size_t max_slice_length = std::size_t{32} * 1024;
constexpr std::size_t max_slice_output = max_output_per_byte * max_slice_length + max_output_extra;

enum class scan_phase : unsigned char { text, after_escape, in_parameters };

// What the scanner knows between slices.
struct scan_state {
    search_path path = best_search_path(); // the same for the whole run
    scan_phase phase = scan_phase::text;
    bool first_tag = true;      // no colour tag written yet in this run
    bool cr_pending = false;    // a slice ended in CR: half of a CR LF pair, or a CR on its own
    bool log_ended = false;     // the end mark came: nothing from it on is read
    std::size_t chunk_used = 0; // bytes of the current chunk converted so far
    // The pending code, its first code_length bytes; a code longer than
    // any row's is kept only to that length, and then never looked up.
    std::size_t code_length = 0;
    char code_buffer[max_packed_code] = {};
};

// Where the scanner stands: `cursor` in the log, from which text is still to
// be written, and `out` in the page, its end.
struct scan_position {
    const char* cursor;
    char* out;
};

// Converts the slice [from.cursor, end) whole, chunk by chunk, with "<br>"
// after each chunk that ends, or up to the end mark, where it sets
// state.log_ended and returns with the cursor on it; end - from.cursor is
// at most max_slice_length. Reads up to scan_input_padding bytes past
// `end` and writes up to scan_output_slack bytes past its page room, which
// is max_output_per_byte * (end - from.cursor) + max_output_extra bytes.
// It takes the search path of state.path (log_scanner.cpp).
scan_position convert_slice(scan_state& state, scan_position from, const char* end);

// convert_slice on each search path the build holds, one walk_<path>.cpp
// each, compiled for that path's instructions.
scan_position convert_slice_on_word(scan_state& state, scan_position from, const char* end);
#ifdef ZIRNHTML_SSE2
scan_position convert_slice_on_sse2(scan_state& state, scan_position from, const char* end);
#endif
#ifdef ZIRNHTML_AVX2
scan_position convert_slice_on_avx2(scan_state& state, scan_position from, const char* end);
#endif
#ifdef ZIRNHTML_NEON
scan_position convert_slice_on_neon(scan_state& state, scan_position from, const char* end);
#endif

// The end of the log: a pending CR is a CR of its own, a pending sequence is
// dropped and a chunk that has bytes gets its "<br>".
char* finish_log(scan_state& state, char* out);

} // namespace zirnhtml

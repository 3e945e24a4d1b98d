// The log scanner: the log's text in, page text out, in one pass that
// resumes at any byte.
//
// Words used here and in log_scanner.cpp:
// - read block: the bytes one read of the log returned (convert_log.cpp).
// - slice: the stretch of a read block converted against one reservation
//   of page room, at most max_slice_length bytes. Bytes of the read block
//   may follow its end; they belong to the next slice.
// - chunk: up to 1022 bytes of the read text (CR LF read as one LF),
//   ending after a LF or at the 1022nd byte, each followed by "<br>"; a
//   long line gives several. Its end is a position known ahead, not a
//   count kept per byte.
// - window: window_width bytes of the log classified at once, one bit per
//   byte that may need a rule; the bits are walked lowest first.
// - stop: where the slice or the chunk ends, whichever comes first; it is
//   a bit of its own in the window that holds it.
// - search path: the instruction set that classifies windows
//   (byte_search.h); each gives the same page.
// - fast path and plain path: the fast path takes whole sequences and CR
//   LF pairs out of a window; the plain path (take_folded) is the
//   byte-at-a-time definition of every rule, and takes what only it can: a
//   sequence or a CR LF pair cut by a slice or chunk edge, and LF or CR as
//   a sequence's introducer or final byte.
//
// The rules:
// - Reading: CR LF reads as one LF, any other CR stays; every other byte,
//   NUL included, is read as it is. (The first 0x1A, which ends the log,
//   is cut off by the caller before the scanner sees it.)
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

#include "byte_search.h"
#include "colour_tag.h"

#include <cstddef>

namespace zirnhtml {

constexpr std::size_t max_chunk_length = 1022;

// The edge contract. Behind the end of every slice, scan_input_padding
// bytes must be readable: a window is loaded from any position before the
// stop, the bytes behind a rule are copied from a position at most at
// the stop, and a sequence's parameters are counted from at most 2 bytes
// past an ESC before the stop. Behind the page room reserved for a slice,
// scan_output_slack bytes must be writable: the window's rest is stored
// after each rule, a tag is stored whole, and a line end or reference
// takes one 8-byte store.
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
    bool first_tag = true;       // no colour tag written yet in this run
    bool cr_pending = false;     // a slice ended in CR: half of a CR LF pair, or a CR on its own
    std::size_t chunk_used = 0;  // bytes of the current chunk converted so far
    std::size_t code_length = 0; // bytes of the pending code, counted up to 8: no row is longer
    char code_buffer[16] = {};   // the pending code, its first code_length bytes
};

// Where the scanner stands: `cursor` in the log, from which text is still to
// be written, and `out` in the page. Passed by value so that both stay in
// registers through the loops.
struct scan_position {
    const char* cursor;
    char* out;
};

// Converts the slice [from.cursor, end) whole, chunk by chunk, with "<br>"
// after each chunk that ends; end - from.cursor is at most
// max_slice_length. Reads up to scan_input_padding bytes past `end` and
// writes up to scan_output_slack bytes past the room it may use, which is
// max_output_per_byte * (end - from.cursor) + max_output_extra bytes.
scan_position convert_slice(scan_state& state, scan_position from, const char* end);

// The end of the log: a pending CR is a CR of its own, a pending sequence is
// dropped and a chunk that has bytes gets its "<br>".
char* finish_log(scan_state& state, char* out);

} // namespace zirnhtml

// The log scanner: the log's text in, page text out, in one pass that
// resumes at any byte.
//
// The road of one sequence, "ESC[1;32m" in a line of text:
// 1. window_walk.h, scan_windows: open_window has the kernel's
//    copy_window (kernel_*.h) copy 64 bytes to the page and mark the ESC
//    (byte_classes.h says which bytes are marked).
// 2. next_marked finds the ESC's bit; pass_text moves the page's end over
//    the text before it, already copied.
// 3. scan_windows, at the ESC: the kernel's count_parameters finds the
//    final 'm'; unusual_sequence (scan_rules.h) checks that neither the
//    introducer nor the final byte is for the plain path.
// 4. code_key (colour_tag.h) keeps the code's bytes "1;32m" as one key.
// 5. tag_for_key (colour_tag.h) finds its slot in the perfect hash; the
//    kernel's copy_tag stores the tag's text on the page, and its
//    recopy_window the window's rest behind it.
// Anything the walk cannot take goes to the plain path (plain_path.cpp,
// take_plain), one byte at a time, which defines every rule. Five rules
// are carried by both, and each place says so: CR LF folding, the chunk's
// count, the line end with its "<br>", the code's key, the first tag.
//
// Words used here:
// - read block: the bytes one read of the log returned (convert_log.cpp).
// - slice: the stretch of a read block converted against one reservation
//   of page room, at most max_slice_length bytes. Bytes of the read block
//   may follow its end; they belong to the next slice.
// - chunk: up to 1022 bytes of the read text (CR LF read as one LF),
//   ending after a LF or at the 1022nd byte, each followed by "<br>"; a
//   long line gives several.
// - window: window_width bytes of the log classified at once, one bit per
//   marked byte; the bits are walked lowest first.
// - stop: where the slice or the chunk ends, whichever comes first. A
//   window's bits from the stop on are cleared, so the walk meets the stop
//   when a window runs out.
// - search path: the kernel that classifies windows (search_paths.h);
//   each gives the same page.
// - fast path (window_walk.h) and plain path (plain_path.cpp): the fast
//   path takes whole sequences and CR LF pairs out of a window; the plain
//   path takes what only it can: a sequence or a CR LF pair cut by a slice
//   or chunk edge, and LF, VT, FF or CR as a sequence's introducer or
//   final byte.
//
// The rules:
// - Reading: CR LF reads as one LF, any other CR stays; every other byte,
//   NUL included, is read as it is. The first 0x1A ends the log: the
//   scanner stops there and sets text_ended, and nothing after it is read.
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
// stop, the bytes behind a rule are copied from a position at most at
// the stop, and a sequence's parameters and key are loaded from at most 2
// bytes past an ESC before the stop. Behind the page room reserved for a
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
    bool text_ended = false;    // the first 0x1A came: nothing from it on is read
    std::size_t chunk_used = 0; // bytes of the current chunk converted so far
    // The pending code, its first code_length bytes; a code longer than
    // any row's is kept only to that length, and then never looked up.
    std::size_t code_length = 0;
    char code_buffer[max_packed_code] = {};
};

// Where the scanner stands: `cursor` in the log, from which text is still to
// be written, and `out` in the page. Passed by value so that both stay in
// registers through the loops.
struct scan_position {
    const char* cursor;
    char* out;
};

// Converts the slice [from.cursor, end) whole, chunk by chunk, with "<br>"
// after each chunk that ends, or up to the first 0x1A, where it sets
// state.text_ended and returns with the cursor on it; end - from.cursor is at most
// max_slice_length. Reads up to scan_input_padding bytes past `end` and
// writes up to scan_output_slack bytes past the room it may use, which is
// max_output_per_byte * (end - from.cursor) + max_output_extra bytes.
scan_position convert_slice(scan_state& state, scan_position from, const char* end);

// The end of the log: a pending CR is a CR of its own, a pending sequence is
// dropped and a chunk that has bytes gets its "<br>".
char* finish_log(scan_state& state, char* out);

} // namespace zirnhtml

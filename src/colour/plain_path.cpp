// The plain path: every rule of the scanner, one byte of the log at a
// time. The fast path (window_walk.h) hands it what it cannot take and
// gets the scan back as soon as the scanner is in text again.
#include "scan_rules.h"

namespace zirnhtml {
namespace {

// No row's code is longer than max_packed_code: a code that does not fit
// is never looked up, so its bytes past that length need no keeping.
constexpr std::size_t longest_kept_code = max_packed_code;
static_assert(sizeof scan_state::code_buffer >= longest_kept_code, "the pending code fits");

// One byte of log text on the page. The only text the plain path takes is
// a CR that a slice edge left pending: a CR of its own, or the LF of a
// pair. '&', '<' and '>' never come here (write_reference is the fast
// path's), and the differential tests would show one that did.
char* write_text(char c, char* out) {
    if (c == '\n') return write_line_end(out);
    *out = c;
    return out + 1;
}

// One read byte (a CR LF pair already folded into LF) through
// the rules. Returns true when the byte ended the chunk.
bool take_read_byte(scan_state& state, char c, char*& out) {
    switch (state.phase) {
    case scan_phase::text:
        if (c == escape_byte)
            state.phase = scan_phase::after_escape;
        else
            out = write_text(c, out);
        break;
    case scan_phase::after_escape:
        // Any byte is the introducer. A LF ends the line and with it the
        // sequence, which is dropped.
        state.phase = c == '\n' ? scan_phase::text : scan_phase::in_parameters;
        state.code_length = 0;
        break;
    case scan_phase::in_parameters:
        if (is_parameter(c)) {
            if (state.code_length < longest_kept_code) state.code_buffer[state.code_length++] = c;
            break;
        }
        // The final byte. A LF ends the line; no code ending in LF is in
        // the table, so the sequence writes nothing. The code is looked up
        // by its bytes here, by its key on the fast path (scan_windows).
        state.phase = scan_phase::text;
        if (c != '\n' && state.code_length < longest_kept_code) {
            state.code_buffer[state.code_length++] = c;
            // The run's first tag is told by the flag here; the fast path
            // carries it as scan_windows' template argument.
            out = write_colour_tag(state.code_buffer, state.code_length, state.first_tag, out);
        }
        break;
    }
    // The chunk's count, byte by byte; the fast path counts by position
    // (window_walk.h, used_up_to).
    if (c == '\n' || ++state.chunk_used == max_chunk_length) {
        state.chunk_used = 0;
        return true;
    }
    return false;
}

} // namespace

plain_step take_plain(scan_state& state, scan_position at) {
    // CR LF folding, a byte at a time: a CR waits for the byte after it.
    // The fast path folds a pair that lies whole in its slice (scan_windows).
    const char* p = at.cursor;
    char* o = at.out;
    // The first 0x1A ends the log: nothing from it on is read, and
    // finish_log settles a pending CR or sequence as the log's end does.
    if (*p == end_mark) {
        state.log_ended = true;
        return {at, false};
    }
    if (state.cr_pending) {
        state.cr_pending = false;
        if (*p == '\n') {
            const bool ended = take_read_byte(state, '\n', o);
            return {{p + 1, o}, ended};
        }
        // A CR on its own; the byte at p is taken next, maybe in a new chunk.
        const bool ended = take_read_byte(state, '\r', o);
        return {{p, o}, ended};
    }
    const char c = *p++;
    if (c == '\r') {
        state.cr_pending = true; // what it is depends on the next byte
        return {{p, o}, false};
    }
    const bool ended = take_read_byte(state, c, o);
    return {{p, o}, ended};
}

char* finish_log(scan_state& state, char* out) {
    bool chunk_ended = false;
    if (state.cr_pending) {
        state.cr_pending = false;
        chunk_ended = take_read_byte(state, '\r', out);
    }
    // A sequence the log's end cut short is dropped: nothing of it is written.
    if (chunk_ended || state.chunk_used > 0) out = write_line_break(out);
    return out;
}

} // namespace zirnhtml

// The one pass over the log: reading rules, chunks, escape sequences,
// character references and colour tags.
//
// Two paths produce the same bytes. take_folded is the plain definition:
// one byte of the read text at a time, with every rule stated. The fast
// path in convert_chunk copies runs of ordinary text many bytes at a time
// and takes a whole sequence of the usual shape (ESC '[', up to 13
// parameter bytes and a final byte, within one block and one chunk) at
// once; anything else at all goes to the plain path, which hands back as
// soon as the scanner is in text again.
#include "log_scanner.h"

#include "byte_search.h"
#include "colour_tag.h"

#include <cstdint>
#include <cstring>

namespace zirnhtml {
namespace {

constexpr char line_break[] = "<br>";
constexpr std::size_t line_break_length = sizeof line_break - 1;
// Codes longer than this match no row; their length is kept only up to here.
constexpr std::size_t longest_kept_code = max_packed_code + 1;

struct character_reference {
    char text[8]; // stored whole, counted by length
    std::size_t length;
};
constexpr character_reference ampersand{"&amp;", 5};
constexpr character_reference less_than{"&lt;", 4};
constexpr character_reference greater_than{"&gt;", 4};

inline char* write_reference(char c, char* out) {
    const character_reference& reference = c == '&'   ? ampersand
                                           : c == '<' ? less_than
                                                      : greater_than;
    std::memcpy(out, reference.text, sizeof reference.text);
    return out + reference.length;
}

// LF and CR, and VT and FF between them, which are rare enough to leave to
// the plain path too: one compare instead of two.
constexpr bool may_end_line(char c) {
    return static_cast<unsigned char>(c - '\n') <= '\r' - '\n';
}

inline char* write_line_end(char* out) {
    std::memcpy(out, "\r\n", 2); // the page stores LF as CR LF
    return out + 2;
}

// The "<br>" that follows every chunk.
inline char* write_line_break(char* out) {
    std::memcpy(out, line_break, line_break_length);
    return out + line_break_length;
}

// One byte of the read text (a CR LF pair already folded into LF) through
// the rules, the plain way. Returns true when the byte ended the chunk.
bool take_folded(scan_state& state, char c, char*& out) {
    using phase = scan_state::phase;
    switch (state.at) {
    case phase::text:
        if (c == escape_byte)
            state.at = phase::after_escape;
        else if (c == '\n')
            out = write_line_end(out);
        else if (c == '&' || c == '<' || c == '>')
            out = write_reference(c, out);
        else
            *out++ = c;
        break;
    case phase::after_escape:
        // Any byte is the introducer. A LF ends the line and with it the
        // sequence, which is dropped.
        state.at = c == '\n' ? phase::text : phase::in_parameters;
        state.code_length = 0;
        break;
    case phase::in_parameters:
        if (is_parameter(c)) {
            if (state.code_length < longest_kept_code) state.code_buffer[state.code_length++] = c;
            break;
        }
        // The final byte. A LF ends the line; no code ending in LF is in
        // the table, so the sequence writes nothing.
        state.at = phase::text;
        if (c != '\n' && state.code_length < longest_kept_code) {
            state.code_buffer[state.code_length++] = c;
            out = write_colour_tag(state.code_buffer, state.code_length, state.first_tag, out);
        }
        break;
    }
    if (c == '\n' || ++state.chunk_used == max_chunk_length) {
        state.chunk_used = 0;
        return true;
    }
    return false;
}

// One step of the plain path: resolves a pending CR against the byte at
// `at.cursor`, or takes that byte.
struct slow_step {
    scan_position at;
    bool chunk_ended;
};
slow_step take_slow(scan_state& state, scan_position at) {
    const char* p = at.cursor;
    char* o = at.out;
    if (state.cr_pending) {
        state.cr_pending = false;
        if (*p == '\n') {
            const bool ended = take_folded(state, '\n', o);
            return {{p + 1, o}, ended};
        }
        // A CR on its own; the byte at p is taken next, maybe in a new chunk.
        const bool ended = take_folded(state, '\r', o);
        return {{p, o}, ended};
    }
    const char c = *p++;
    if (c == '\r') {
        state.cr_pending = true; // what it is depends on the next byte
        return {{p, o}, false};
    }
    const bool ended = take_folded(state, c, o);
    return {{p, o}, ended};
}

// What write_text knows ahead: `mask` marks the bytes of the 32 from
// `start` on that need a rule, and the bytes from the cursor to the
// window's end are already copied at the output end. Bits for bytes before
// the cursor are stale and shifted out. The cursor is never more than 32
// bytes past `start` when write_text runs (resume_text sees to it), and the
// shift is done in 64 bits, so it is defined even at 32.
struct text_window {
    const char* start;
    std::uint64_t mask;
};

// Writes text from `at.cursor` up to `limit` or to the first byte that
// needs a rule, whichever comes first; returns where it stopped. Copies run
// past the bytes that count; the output end moves only as far as they do,
// so later writes replace the rest.
inline scan_position write_text(scan_position at, const char* limit, text_window& window) {
    std::uint64_t ahead = window.mask >> (at.cursor - window.start);
    for (;;) {
        const char* const next = ahead != 0
                                     ? at.cursor + lowest_set_bit(static_cast<std::uint32_t>(ahead))
                                     : window.start + 32;
        if (next >= limit) return {limit, at.out + (limit - at.cursor)};
        at.out += next - at.cursor;
        at.cursor = next;
        if (ahead != 0) return at;
        window = {next, copy_text_block(at.out, next)};
        ahead = window.mask;
    }
}

// After a rule's bytes: the text from `at.cursor` on goes on at `at.out`.
// Copy it there, or look at a new window when the cursor has left this one.
inline void resume_text(scan_position at, text_window& window) {
    if (at.cursor - window.start < 32)
        std::memcpy(at.out, at.cursor, 32);
    else
        window = {at.cursor, copy_text_block(at.out, at.cursor)};
}

// Converts the log from `at.cursor` to the end of the current chunk or to
// `end`, whichever comes first; sets `chunk_ended` when the chunk ended.
// `window` goes on from one chunk to the next within a block.
scan_position convert_chunk(scan_state& state, scan_position at, const char* end,
                            text_window& window, bool& chunk_ended) {
    chunk_ended = false;
    for (;;) {
        while (state.at != scan_state::phase::text || state.cr_pending) {
            if (at.cursor == end) return at;
            const slow_step step = take_slow(state, at);
            at = step.at;
            if (step.chunk_ended) {
                chunk_ended = true;
                return at;
            }
        }
        // The end of the chunk is known ahead: text is never counted byte by
        // byte, it stops there.
        const char* const chunk_end = at.cursor + (max_chunk_length - state.chunk_used);
        const char* const limit = end < chunk_end ? end : chunk_end;
        resume_text(at, window);
        for (;;) {
            at = write_text(at, limit, window);
            const char* const p = at.cursor;
            if (p == limit) {
                chunk_ended = p == chunk_end;
                state.chunk_used =
                    chunk_ended ? 0 : max_chunk_length - static_cast<std::size_t>(chunk_end - p);
                return at;
            }
            const char c = *p;
            if (c == escape_byte && p[1] == '[') {
                // ESC '[' parameters final. The search may read past `end`
                // (into padding or the rest of the block); a final byte found
                // before `limit` means every byte it took is in this block and
                // this chunk, so no edge can cut the sequence.
                const char* const code = p + 2;
                const std::size_t parameters = count_parameters(code);
                const char* const final_byte = code + parameters;
                // A final LF or CR ends a line or may start a CR LF pair: the
                // plain path. A code longer than any row's is skipped without
                // a look-up.
                if (final_byte < limit && !may_end_line(*final_byte)) {
                    if (parameters < max_packed_code) {
                        at.out =
                            write_short_colour_tag(code, parameters + 1, state.first_tag, at.out);
                        at.cursor = final_byte + 1;
                        resume_text(at, window);
                        continue;
                    }
                    if (parameters < 16) {
                        at.cursor = final_byte + 1;
                        resume_text(at, window);
                        continue;
                    }
                }
            } else if (c == '\n' || (c == '\r' && p + 1 < end && p[1] == '\n')) {
                at.out = write_line_end(at.out);
                at.cursor += c == '\n' ? 1 : 2;
                state.chunk_used = 0;
                chunk_ended = true;
                return at;
            } else if (c == '&' || c == '<' || c == '>') {
                at.out = write_reference(c, at.out);
                ++at.cursor;
                resume_text(at, window);
                continue;
            } else if (c != escape_byte && (c != '\r' || p + 1 < end)) {
                // A CR not followed by LF (seen above), or another control
                // byte: text, already copied.
                ++at.out;
                ++at.cursor;
                continue;
            }
            // ESC of any other shape, or a CR at the block's end: the plain
            // path, from this byte on.
            state.chunk_used = max_chunk_length - static_cast<std::size_t>(chunk_end - p);
            break;
        }
        const slow_step step = take_slow(state, at);
        at = step.at;
        if (step.chunk_ended) {
            chunk_ended = true;
            return at;
        }
    }
}

} // namespace

scan_position convert_block(scan_state& state, scan_position at, const char* end) {
    text_window window{at.cursor, copy_text_block(at.out, at.cursor)};
    while (at.cursor < end) {
        bool chunk_ended = false;
        at = convert_chunk(state, at, end, window, chunk_ended);
        if (chunk_ended) at.out = write_line_break(at.out);
    }
    return at;
}

char* finish_log(scan_state& state, char* out) {
    bool chunk_ended = false;
    if (state.cr_pending) {
        state.cr_pending = false;
        chunk_ended = take_folded(state, '\r', out);
    }
    if (chunk_ended || state.chunk_used > 0) out = write_line_break(out);
    state.chunk_used = 0;
    state.at = scan_state::phase::text; // a sequence the log's end cut short is dropped
    return out;
}

} // namespace zirnhtml

// The one pass over the log: reading rules, chunks, escape sequences,
// character references and colour tags.
//
// Two paths produce the same bytes. take_folded is the plain definition:
// one byte of the read text at a time, with every rule stated. The fast
// path in convert_chunk copies runs of ordinary text many bytes at a time
// and takes a whole sequence of the usual shape (ESC '[' up to seven
// parameter bytes and a final byte) at once; anything else at all goes to
// the plain path, which hands back as soon as the scanner is in text again.
#include "log_scanner.h"

#include "byte_search.h"
#include "colour_table.h"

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

inline char* write_line_end(char* out) {
    std::memcpy(out, "\r\n", 2); // the page stores LF as CR LF
    return out + 2;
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
// `p`, or takes that byte. Returns true when the chunk ended.
bool take_slow(scan_state& state, const char*& p, char*& out) {
    if (state.cr_pending) {
        state.cr_pending = false;
        if (*p == '\n') {
            ++p;
            return take_folded(state, '\n', out);
        }
        // A CR on its own; the byte at p is taken next, maybe in a new chunk.
        return take_folded(state, '\r', out);
    }
    const char c = *p++;
    if (c == '\r') {
        state.cr_pending = true; // what it is depends on the next byte
        return false;
    }
    return take_folded(state, c, out);
}

} // namespace

scan_position write_text(scan_position at, const char* limit) {
    const char* p = at.cursor;
    char* o = at.out;
    while (p < limit) {
        // All 32 bytes are stored; only those before the first byte that
        // needs a rule (or before `limit`) are kept, because the output end
        // moves only that far and later writes overwrite the rest.
        const std::uint32_t mask = copy_text_block(o, p);
        const std::size_t left = static_cast<std::size_t>(limit - p);
        const std::size_t ordinary = mask == 0 ? 32 : lowest_set_bit(mask);
        if (ordinary >= left) return {limit, o + left};
        if (ordinary < 32) return {p + ordinary, o + ordinary};
        p += 32;
        o += 32;
    }
    return {p, o};
}

scan_position convert_chunk(scan_state& state, scan_position at, const char* end,
                            bool& chunk_ended) {
    const char* p = at.cursor;
    char* o = at.out;
    chunk_ended = false;
    for (;;) {
        while (state.at != scan_state::phase::text || state.cr_pending) {
            if (p == end) return {p, o};
            if (take_slow(state, p, o)) {
                chunk_ended = true;
                return {p, o};
            }
        }
        // The end of the chunk is known ahead: the run of text below never
        // counts bytes, it stops there.
        const char* const chunk_end = p + (max_chunk_length - state.chunk_used);
        const char* const limit = end < chunk_end ? end : chunk_end;
        for (;;) {
            const scan_position text = write_text({p, o}, limit);
            p = text.cursor;
            o = text.out;
            if (p == limit) {
                chunk_ended = p == chunk_end;
                state.chunk_used =
                    chunk_ended ? 0 : max_chunk_length - static_cast<std::size_t>(chunk_end - p);
                return {p, o};
            }
            const char c = *p;
            if (c == '\n' || (c == '\r' && p + 1 < end && p[1] == '\n')) {
                o = write_line_end(o);
                p += c == '\n' ? 1 : 2;
                state.chunk_used = 0;
                chunk_ended = true;
                return {p, o};
            }
            if (c == escape_byte && end - p >= 16 && p[1] == '[') {
                // ESC '[' parameters final: the bytes it needs are all in
                // this block (16 are), so no edge can cut it.
                const char* const code = p + 2;
                const unsigned parameters = count_parameters(code);
                const char* const final_byte = code + parameters;
                if (parameters < max_packed_code && final_byte < limit && *final_byte != '\r' &&
                    *final_byte != '\n') {
                    o = write_colour_tag(code, parameters + std::size_t{1}, state.first_tag, o);
                    p = final_byte + 1;
                    continue;
                }
            }
            if (c == '&' || c == '<' || c == '>') {
                o = write_reference(c, o);
                ++p;
                continue;
            }
            if (c == '\r' && p + 1 < end) {
                *o++ = c; // not followed by LF (seen above): a CR on its own
                ++p;
                continue;
            }
            // ESC of any other shape, or a CR at the block's end: the plain
            // path, from this byte on.
            state.chunk_used = max_chunk_length - static_cast<std::size_t>(chunk_end - p);
            break;
        }
        if (take_slow(state, p, o)) {
            chunk_ended = true;
            return {p, o};
        }
    }
}

scan_position convert_block(scan_state& state, scan_position at, const char* end) {
    while (at.cursor < end) {
        bool chunk_ended = false;
        at = convert_chunk(state, at, end, chunk_ended);
        if (chunk_ended) {
            std::memcpy(at.out, line_break, line_break_length);
            at.out += line_break_length;
        }
    }
    return at;
}

char* finish_log(scan_state& state, char* out) {
    bool chunk_ended = false;
    if (state.cr_pending) {
        state.cr_pending = false;
        chunk_ended = take_folded(state, '\r', out);
    }
    if (chunk_ended || state.chunk_used > 0) {
        std::memcpy(out, line_break, line_break_length);
        out += line_break_length;
    }
    state.chunk_used = 0;
    state.at = scan_state::phase::text; // a sequence the log's end cut short is dropped
    return out;
}

} // namespace zirnhtml

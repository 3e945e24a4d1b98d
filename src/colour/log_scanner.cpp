// The one pass over the log: reading rules, chunks, escape sequences,
// character references and colour tags.
//
// Two paths produce the same bytes. take_folded is the plain definition:
// one byte of the read text at a time, with every rule stated. The fast
// path (scan_windows) copies each window of the log to the page as it
// classifies it, and then walks the window's bits: each rule writes its
// bytes and copies the rest of the window behind them, so text costs no
// work of its own. It takes every sequence whose bytes lie before the stop
// and whose introducer and final byte are neither LF nor CR, whatever its
// introducer and however long its parameters; anything else goes to the
// plain path, which hands back as soon as the scanner is in text again.
#include "log_scanner.h"

#include <cstdint>
#include <cstring>

namespace zirnhtml {
namespace {

constexpr char line_break[] = "<br>";
constexpr std::size_t line_break_length = sizeof line_break - 1;
// Codes longer than this match no row; their length is kept only up to here.
constexpr std::size_t longest_kept_code = max_packed_code + 1;

struct character_reference {
    char text[line_store_width]; // stored whole, counted by length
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

// A LF that ends a chunk, with the chunk's "<br>", in one store.
inline char* write_line_end_and_break(char* out) {
    std::memcpy(out, "\r\n<br>\0", line_store_width);
    return out + 2 + line_break_length;
}

// One byte of the read text (a CR LF pair already folded into LF) through
// the rules, the plain way. Returns true when the byte ended the chunk.
bool take_folded(scan_state& state, char c, char*& out) {
    switch (state.phase) {
    case scan_phase::text:
        if (c == escape_byte)
            state.phase = scan_phase::after_escape;
        else if (c == '\n')
            out = write_line_end(out);
        else if (c == '&' || c == '<' || c == '>')
            out = write_reference(c, out);
        else
            *out++ = c;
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
        // the table, so the sequence writes nothing.
        state.phase = scan_phase::text;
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

// The window being walked: `mask` marks, from `start` on, the bytes that
// may need a rule and the stop; bits below the cursor are spent. The bytes
// from the cursor to the window's end are already copied at the page's end.
struct text_window {
    const char* start;
    std::uint64_t mask;
};

// Why scan_windows handed back.
enum class scan_exit : unsigned char {
    slice_ended, // the cursor is at the slice's end, inside a chunk
    chunk_ended, // the 1022-byte limit ended the chunk; "<br>" is due
    first_tag,   // the run's first tag is written: go on without its special case
    needs_plain, // the byte at the cursor is for the plain path
};

// The stop of the current chunk within a slice, kept as a count so that no
// pointer is formed past the slice.
struct chunk_stop {
    const char* stop;
    bool chunk_ends; // the stop is the chunk's end (also when it is the slice's too)
};

inline chunk_stop find_stop(std::size_t chunk_used, const char* cursor, const char* end) {
    const std::size_t chunk_left = max_chunk_length - chunk_used;
    const std::size_t slice_left = static_cast<std::size_t>(end - cursor);
    if (chunk_left <= slice_left) return {cursor + chunk_left, true};
    return {end, false};
}

// Marks the stop in the window when it falls inside it.
inline std::uint64_t stop_bit(const text_window& window, const char* stop) {
    const std::size_t offset = static_cast<std::size_t>(stop - window.start);
    return offset < window_width ? std::uint64_t{1} << offset : 0;
}

// After a rule's bytes: the text from `at.cursor` on goes on at `at.out`.
// Copy the window's rest there and spend the bits before the cursor; a
// cursor past the window leaves no bits, and the next window opens there.
inline void resume_window(text_window& window, scan_position at) {
    recopy_window(at.out, at.cursor);
    const std::size_t spent = static_cast<std::size_t>(at.cursor - window.start);
    window.mask = spent < window_width ? window.mask >> spent << spent : 0;
}

// write_text: writes the text from `at.cursor` to the next marked byte,
// opening windows as the cursor leaves them, and returns that byte's
// position. The text is already copied; only the page's end moves.
inline scan_position write_text(scan_position at, text_window& window, const char* stop) {
    while (window.mask == 0) {
        const char* const next = window.start + window_width;
        if (at.cursor < next) {
            at.out += next - at.cursor;
            at.cursor = next;
        }
        window = {at.cursor, copy_window(at.out, at.cursor)};
        window.mask |= stop_bit(window, stop);
    }
    const char* const marked = window.start + lowest_set_bit(window.mask);
    at.out += marked - at.cursor;
    at.cursor = marked;
    return at;
}

// The fast path from `at` on, chunk after chunk, until it must hand back.
// With first_tag_pending the run has written no tag yet; it hands back at
// its first tag so that the loop after it carries no such case.
template <bool first_tag_pending>
scan_exit scan_windows(scan_state& state, scan_position& where, const char* end,
                       text_window& current) {
    // Local copies: the page's bytes are stored through char pointers, which
    // may alias anything, and would make the compiler reload these after
    // every store.
    scan_position at = where;
    text_window window = current;
    scan_exit exit = scan_exit::needs_plain;
    // Bytes of the chunk before `entry`; counted on from there, since the
    // chunk may have begun in an earlier slice.
    const char* entry = at.cursor;
    std::size_t used_before = state.chunk_used;
    auto used_up_to = [&](const char* q) {
        return used_before + static_cast<std::size_t>(q - entry);
    };
    chunk_stop limit = find_stop(used_before, at.cursor, end);
    resume_window(window, at);
    window.mask |= stop_bit(window, limit.stop);
    for (;;) {
        at = write_text(at, window, limit.stop);
        const char* const p = at.cursor;
        if (p == limit.stop) {
            if (limit.chunk_ends) {
                state.chunk_used = 0;
                exit = scan_exit::chunk_ended;
            } else {
                state.chunk_used = used_up_to(p);
                exit = scan_exit::slice_ended;
            }
            break;
        }
        const char c = *p;
        if (c == escape_byte) {
            // ESC, an introducer, parameters, a final byte. The counting may
            // read past the stop (into padding or the next slice); a final
            // byte before the stop means every byte it took is in this slice
            // and this chunk, so no edge cuts the sequence.
            const char* const code = p + 2;
            unsigned run = count_parameters(code);
            const std::uint64_t key = load_code_key(code) & code_key_mask.by_parameters[run];
            const char* final_byte = code + run;
            while (run == parameter_block && final_byte < limit.stop) {
                run = count_parameters(final_byte);
                final_byte += run;
            }
            // A LF or CR as introducer or final byte ends a line or may
            // start a CR LF pair: the plain path.
            if (final_byte >= limit.stop || may_end_line(p[1]) || may_end_line(*final_byte)) {
                state.chunk_used = used_up_to(p);
                break;
            }
            char* const tag_end = write_tag_for_key<first_tag_pending>(key, at.out);
            at.cursor = final_byte + 1;
            if (first_tag_pending && tag_end != at.out) {
                at.out = tag_end;
                state.first_tag = false;
                state.chunk_used = used_up_to(at.cursor);
                exit = scan_exit::first_tag;
                break;
            }
            at.out = tag_end;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && !(p + 1 < end && p[1] == '\n')) {
                if (p + 1 == end) { // half of a pair, maybe: the next slice tells
                    state.chunk_used = used_up_to(p);
                    break;
                }
                // A CR on its own is text, already copied.
                window.mask &= window.mask - 1;
                continue;
            }
            // The line, and with it the chunk, ends: its "<br>" follows, and
            // the next chunk starts behind the LF.
            at.out = write_line_end_and_break(at.out);
            at.cursor = p + (c == '\n' ? 1 : 2);
            entry = at.cursor;
            used_before = 0;
            limit = find_stop(0, at.cursor, end);
            window.mask |= stop_bit(window, limit.stop);
        } else if (c == '&' || c == '<' || c == '>') {
            at.out = write_reference(c, at.out);
            at.cursor = p + 1;
        } else {
            // A control byte that needs no rule, or a stop that has moved
            // on: text, already copied.
            window.mask &= window.mask - 1;
            continue;
        }
        resume_window(window, at);
    }
    where = at;
    current = window;
    return exit;
}

// Converts the log from `at.cursor` to the end of the current chunk or to
// `end`, whichever comes first; sets `chunk_ended` when the chunk ended.
// `window` goes on from one chunk to the next within a slice.
scan_position convert_chunk(scan_state& state, scan_position at, const char* end,
                            text_window& window, bool& chunk_ended) {
    chunk_ended = false;
    for (;;) {
        while (state.phase != scan_phase::text || state.cr_pending) {
            if (at.cursor == end) return at;
            const slow_step step = take_slow(state, at);
            at = step.at;
            if (step.chunk_ended) {
                chunk_ended = true;
                return at;
            }
        }
        const scan_exit exit = state.first_tag ? scan_windows<true>(state, at, end, window)
                                               : scan_windows<false>(state, at, end, window);
        switch (exit) {
        case scan_exit::slice_ended:
            return at;
        case scan_exit::chunk_ended:
            chunk_ended = true;
            return at;
        case scan_exit::first_tag:
            continue;
        case scan_exit::needs_plain:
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

scan_position convert_slice(scan_state& state, scan_position from, const char* end) {
    scan_position at = from;
    text_window window{at.cursor, copy_window(at.out, at.cursor)};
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
    state.phase = scan_phase::text; // a sequence the log's end cut short is dropped
    return out;
}

} // namespace zirnhtml

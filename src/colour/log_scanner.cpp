// The one pass over the log: reading rules, chunks, escape sequences,
// character references and colour tags.
//
// Two paths produce the same bytes. take_folded is the plain definition:
// one byte of the read text at a time, with every rule stated. The fast
// path (window_walk.h, compiled here once per search path) takes whole
// windows, sequences and line ends, and hands what it cannot take to the
// plain one.
#include "log_scanner.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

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

// One look-up for a sequence that the fast path may not take as it
// stands: an introducer that may end a line, or a byte where the final byte
// should be that may end a line or is still a parameter byte (the run of
// parameters filled its first parameter_block and goes on). Both halves sit
// in one table so that one base address serves both.
struct sequence_bytes {
    unsigned char unusual_final[256];
    unsigned char unusual_introducer[256];
};
constexpr sequence_bytes build_sequence_bytes() {
    sequence_bytes table{};
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        table.unusual_final[c] = may_end_line(byte) || is_parameter(byte) ? 1 : 0;
        table.unusual_introducer[c] = may_end_line(byte) ? 1 : 0;
    }
    return table;
}
inline constexpr sequence_bytes sequence_table = build_sequence_bytes();
inline bool unusual_sequence(char introducer, char final_byte) {
    return (sequence_table.unusual_introducer[static_cast<unsigned char>(introducer)] |
            sequence_table.unusual_final[static_cast<unsigned char>(final_byte)]) != 0;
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

namespace portable_path {
using search = portable_search;
#include "window_walk.h"
} // namespace portable_path

#ifdef ZIRNHTML_SSE2
namespace sse2_path {
using search = sse2_search;
#include "window_walk.h"
} // namespace sse2_path
#endif

#ifdef ZIRNHTML_AVX2
// Every function of this copy is compiled for AVX2, so that the search's
// steps inline into it; it runs only where the processor has AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
#endif
namespace avx2_path {
using search = avx2_search;
#include "window_walk.h"
} // namespace avx2_path
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

} // namespace

scan_position convert_slice(scan_state& state, scan_position from, const char* end) {
    switch (state.path) {
#ifdef ZIRNHTML_AVX2
    case search_path::avx2:
        return avx2_path::convert_slice_here(state, from, end);
#endif
#ifdef ZIRNHTML_SSE2
    case search_path::sse2:
        return sse2_path::convert_slice_here(state, from, end);
#endif
    default:
        return portable_path::convert_slice_here(state, from, end);
    }
}

char* finish_log(scan_state& state, char* out) {
    bool chunk_ended = false;
    if (state.cr_pending) {
        state.cr_pending = false;
        chunk_ended = take_folded(state, '\r', out);
    }
    // A sequence the log's end cut short is dropped: nothing of it is written.
    if (chunk_ended || state.chunk_used > 0) out = write_line_break(out);
    return out;
}

} // namespace zirnhtml

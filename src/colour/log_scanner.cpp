// Escape-sequence removal, colour tags and HTML escaping for one chunk.
#include "log_scanner.h"

#include "../byte_search.h"
#include "colour_table.h"

#include <cstring>

namespace zirnhtml {
namespace {

constexpr char escape = 0x1B;
constexpr std::size_t code_capacity = sizeof(scan_state{}.code_buffer) - 1;

inline bool is_parameter(char c) {
    return (c >= '0' && c <= '9') || c == ';' || c == ':';
}

const char* skip_parameters(const char* p, const char* end) {
    while (p < end && is_parameter(*p))
        ++p;
    return p;
}

// Appends to the pending code; bytes past the first 127 are counted only.
void append_code(scan_state& state, const char* from, const char* to) {
    const std::size_t size = static_cast<std::size_t>(to - from);
    if (state.code_length < code_capacity) {
        const std::size_t room = code_capacity - state.code_length;
        const std::size_t kept = size < room ? size : room;
        std::memcpy(state.code_buffer + state.code_length, from, kept);
        state.code_buffer[state.code_length + kept] = '\0';
    }
    state.code_length += size;
}

char* finish_sequence(scan_state& state, char* out) {
    state.at = scan_state::phase::text;
    const std::size_t kept = state.code_length < code_capacity ? state.code_length : code_capacity;
    return write_colour_tag(state.code_buffer, kept, state.first_tag, out);
}

// Goes on with a sequence the previous chunk cut short; returns where the
// chunk's text resumes.
const char* resume_sequence(scan_state& state, const char* p, const char* end, char*& out) {
    if (state.at == scan_state::phase::after_escape) {
        if (p == end) return p;
        ++p; // the introducer, whatever it is
        state.at = scan_state::phase::in_parameters;
        state.code_length = 0;
    }
    const char* final_byte = skip_parameters(p, end);
    if (final_byte == end) {
        append_code(state, p, end);
        return end;
    }
    append_code(state, p, final_byte + 1);
    out = finish_sequence(state, out);
    return final_byte + 1;
}

// Handles the sequence starting at the ESC at `p`; returns where text
// resumes, or `end` when the chunk cuts the sequence short.
const char* take_sequence(scan_state& state, const char* p, const char* end, char*& out) {
    const char* introducer = p + 1;
    if (introducer == end) {
        state.at = scan_state::phase::after_escape;
        return end;
    }
    const char* parameters = introducer + 1;
    const char* final_byte = skip_parameters(parameters, end);
    state.code_length = 0;
    if (final_byte == end) {
        state.at = scan_state::phase::in_parameters;
        append_code(state, parameters, end);
        return end;
    }
    const std::size_t length = static_cast<std::size_t>(final_byte + 1 - parameters);
    // A code of 128 bytes or more is cut to 127; no such code is in the table.
    out = write_colour_tag(parameters, length < code_capacity ? length : code_capacity,
                           state.first_tag, out);
    return final_byte + 1;
}

// The chunk's LF, seen by whatever the scanner is in the middle of.
char* end_line(scan_state& state, char* out) {
    switch (state.at) {
    case scan_state::phase::text:
        *out++ = '\r';
        *out++ = '\n';
        break;
    case scan_state::phase::after_escape:
        // The LF is the introducer and the line ends the sequence: dropped.
        state.at = scan_state::phase::text;
        break;
    case scan_state::phase::in_parameters: {
        const char lf = '\n';
        append_code(state, &lf, &lf + 1); // the LF is the final byte
        out = finish_sequence(state, out);
        break;
    }
    }
    return out;
}

constexpr const char* reference_for(char c) {
    return c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
}

} // namespace

const char* write_text(const char* from, const char* end, char*& out) {
    const char* p = from;
    char* o = out;
    while (p < end) {
        // Copy 16 bytes on spec; only the ordinary ones before a hit count.
        copy_block(o, p);
        const unsigned mask = scan_text_block(p);
        if (mask == 0) {
            const std::size_t step = end - p < 16 ? static_cast<std::size_t>(end - p) : 16;
            p += step;
            o += step;
            continue;
        }
        const unsigned offset = lowest_set_bit(mask);
        if (p + offset >= end) {
            o += end - p;
            p = end;
            break;
        }
        p += offset;
        o += offset;
        if (*p == escape) break;
        const char* reference = reference_for(*p);
        const std::size_t size = std::strlen(reference);
        std::memcpy(o, reference, size);
        o += size;
        ++p;
    }
    out = o;
    return p;
}

char* convert_chunk(scan_state& state, const chunk& piece, char* out) {
    const char* cursor = piece.text;
    const char* const end = piece.text + piece.length;
    if (state.at != scan_state::phase::text) cursor = resume_sequence(state, cursor, end, out);
    while (cursor < end) {
        const char* stop = write_text(cursor, end, out);
        if (stop == end) break;
        cursor = take_sequence(state, stop, end, out);
    }
    if (piece.line_end) out = end_line(state, out);
    return out;
}

} // namespace zirnhtml

// Escape-sequence removal, colour tags and HTML escaping for one chunk.
#include "log_scanner.h"

#include "../byte_search.h"
#include "colour_table.h"

#include <cstdint>
#include <cstring>

namespace zirnhtml {
namespace {

constexpr char escape = 0x1B;
constexpr std::size_t code_capacity = sizeof(scan_state{}.code_buffer) - 1;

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
    const char* final_byte = find_parameters_end(p, end);
    if (final_byte == end) {
        append_code(state, p, end);
        return end;
    }
    append_code(state, p, final_byte + 1);
    out = finish_sequence(state, out);
    return final_byte + 1;
}

// Handles the sequence starting at the ESC at `at.cursor`; text resumes after
// it, or at `end` when the chunk cuts the sequence short.
inline scan_position take_sequence(scan_state& state, scan_position at, const char* end) {
    const char* introducer = at.cursor + 1;
    if (introducer == end) {
        state.at = scan_state::phase::after_escape;
        return {end, at.out};
    }
    const char* parameters = introducer + 1;
    const char* final_byte = find_parameters_end(parameters, end);
    if (final_byte == end) {
        state.at = scan_state::phase::in_parameters;
        state.code_length = 0;
        append_code(state, parameters, end);
        return {end, at.out};
    }
    const std::size_t length = static_cast<std::size_t>(final_byte + 1 - parameters);
    // A code of 128 bytes or more is cut to 127; no such code is in the table.
    char* out = write_colour_tag(parameters, length < code_capacity ? length : code_capacity,
                                 state.first_tag, at.out);
    return {final_byte + 1, out};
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

struct character_reference {
    char text[8]; // written whole, counted by length
    std::size_t length;
};
constexpr character_reference ampersand{"&amp;", 5};
constexpr character_reference less_than{"&lt;", 4};
constexpr character_reference greater_than{"&gt;", 4};

constexpr const character_reference& reference_for(char c) {
    return c == '&' ? ampersand : c == '<' ? less_than : greater_than;
}

} // namespace

// 32 bytes are copied at a time; only the ordinary ones before a hit count.
scan_position write_text(scan_position at, const char* end) {
    const char* p = at.cursor;
    char* o = at.out;
    while (p < end) {
        const std::uint32_t mask = copy_text_block(o, p);
        const std::size_t left = static_cast<std::size_t>(end - p);
        if (mask == 0) {
            const std::size_t step = left < 32 ? left : 32;
            p += step;
            o += step;
            continue;
        }
        const std::size_t offset = lowest_set_bit(mask);
        if (offset >= left) {
            o += left;
            p = end;
            break;
        }
        p += offset;
        o += offset;
        if (*p == escape) break;
        const character_reference& reference = reference_for(*p);
        std::memcpy(o, reference.text, sizeof reference.text);
        o += reference.length;
        ++p;
    }
    return {p, o};
}

char* convert_chunk(scan_state& state, const chunk& piece, char* out) {
    const char* const end = piece.text + piece.length;
    scan_position at{piece.text, out};
    if (state.at != scan_state::phase::text)
        at.cursor = resume_sequence(state, at.cursor, end, at.out);
    while (at.cursor < end) {
        at = write_text(at, end);
        if (at.cursor == end) break;
        at = take_sequence(state, at, end);
    }
    return piece.line_end ? end_line(state, at.out) : at.out;
}

} // namespace zirnhtml

// The fixed mapping from ANSI colour codes to page colours, and the font
// tags that switch colour.
//
// - colour_table: the 30 rows, in their fixed order; codes are distinct.
// - write_colour_tag: for a code in the table (equal byte for byte over its
//   whole length, case-sensitive), "</font>" (except for the run's first
//   tag) and the opening tag; nothing for any other code. One hash probe,
//   one compare and two fixed-size copies.
#pragma once

#include <cstddef>

namespace zirnhtml {

struct colour_row {
    char code[128];
    char colour[128];
};

constexpr int colour_row_count = 30;

inline constexpr colour_row colour_table[colour_row_count] = {
    {"1;31m", "FF0000"},   {"1;32m", "00FF00"},   {"1;33m", "FFFF00"},   {"1;34m", "0000FF"},
    {"1;35m", "FF00FF"},   {"1;36m", "00FFFF"},   {"1;37m", "FFFFFF"},   {"0;1;31m", "FF0000"},
    {"0;1;32m", "00FF00"}, {"0;1;33m", "FFFF00"}, {"0;1;34m", "0000FF"}, {"0;1;35m", "FF00FF"},
    {"0;1;36m", "00FFFF"}, {"0;1;37m", "FFFFFF"}, {"31m", "800000"},     {"32m", "008000"},
    {"33m", "808000"},     {"34m", "000080"},     {"35m", "800080"},     {"36m", "008080"},
    {"37m", "808080"},     {"0;31m", "800000"},   {"0;32m", "008000"},   {"0;33m", "808000"},
    {"0;34m", "000080"},   {"0;35m", "800080"},   {"0;36m", "008080"},   {"0;37m", "808080"},
    {"0m", "C0C0C0"},      {"0;0m", "C0C0C0"},
};

// The longest tag write_colour_tag writes: "</font>" and an opening tag.
constexpr std::size_t max_colour_tag = 30;

// No code in the table is longer, so a longer one never needs looking up.
constexpr std::size_t max_packed_code = 8;

// Writes the tag for `code` at `out` and returns the new end; clears
// `first_tag` when it writes the first tag. For speed it reads 8 bytes at
// `code` whatever its length, and writes 32 bytes at `out` of which only
// the tag counts: callers keep both readable/writable (the scanner's chunk
// padding and code_buffer, the page writer's slack).
char* write_colour_tag(const char* code, std::size_t length, bool& first_tag, char* out);

} // namespace zirnhtml

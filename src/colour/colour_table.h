// The fixed mapping from ANSI colour codes to page colours.
//
// - colour_row: a code (parameters and final byte of an escape sequence)
//   and its colour, six hexadecimal digits written without "#".
// - colour_table: the 30 rows, in their fixed order; codes are distinct.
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

} // namespace zirnhtml

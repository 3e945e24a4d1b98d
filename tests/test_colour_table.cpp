// The colour table: every row, near misses and letter case, seen through
// the page that a code produces.
#include "colour/colour_table.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>

using zirnhtml_test::close_tag;
using zirnhtml_test::open_tag;

namespace {

struct row_case {
    const char* code;
    const char* colour;
};

// Typed from the table as users know it, independently of src/.
const row_case rows[] = {
    {"1;31m", "FF0000"},   {"1;32m", "00FF00"},   {"1;33m", "FFFF00"},   {"1;34m", "0000FF"},
    {"1;35m", "FF00FF"},   {"1;36m", "00FFFF"},   {"1;37m", "FFFFFF"},   {"0;1;31m", "FF0000"},
    {"0;1;32m", "00FF00"}, {"0;1;33m", "FFFF00"}, {"0;1;34m", "0000FF"}, {"0;1;35m", "FF00FF"},
    {"0;1;36m", "00FFFF"}, {"0;1;37m", "FFFFFF"}, {"31m", "800000"},     {"32m", "008000"},
    {"33m", "808000"},     {"34m", "000080"},     {"35m", "800080"},     {"36m", "008080"},
    {"37m", "808080"},     {"0;31m", "800000"},   {"0;32m", "008000"},   {"0;33m", "808000"},
    {"0;34m", "000080"},   {"0;35m", "800080"},   {"0;36m", "008080"},   {"0;37m", "808080"},
    {"0m", "C0C0C0"},      {"0;0m", "C0C0C0"},
};

const char* const near_misses[] = {
    "30m",     "1;30m", "0;30m",    "40m",    "1m",   "m",         "1;31;m", "1;31M",
    "0M",      "31;1m", "1;31;40m", "0;0;0m", "00m",  "0;1;1;31m", "1:31m",  "38m",
    "0;1;38m", "2J",    "K",        "H",      "031m", "1;3m",      "3m",
};

std::string sequence(const std::string& code) {
    return "\x1B[" + code;
}

TEST(ColourTable, EveryRowOpensItsColourAndClosesThePrevious) {
    for (const row_case& row : rows) {
        // First tag of a run: no closing tag. The same code again: close, reopen.
        const std::string log = sequence(row.code) + "x" + sequence(row.code) + "y";
        const std::string body =
            open_tag(row.colour) + "x" + close_tag + open_tag(row.colour) + "y<br>";
        EXPECT_EQ(zirnhtml_test::convert_in_memory(log, 65536), zirnhtml_test::page_with_body(body))
            << "code " << row.code;
    }
}

TEST(ColourTable, TableHoldsExactlyTheseRowsInOrder) {
    ASSERT_EQ(sizeof rows / sizeof rows[0], static_cast<std::size_t>(zirnhtml::colour_row_count));
    for (int i = 0; i < zirnhtml::colour_row_count; ++i) {
        EXPECT_STREQ(zirnhtml::colour_table[i].code, rows[i].code) << "row " << i + 1;
        EXPECT_STREQ(zirnhtml::colour_table[i].colour, rows[i].colour) << "row " << i + 1;
        EXPECT_EQ(zirnhtml::find_colour_row(rows[i].code, std::string(rows[i].code).size()), i);
    }
}

TEST(ColourTable, NearMissesWriteNothingAndKeepTheFirstTagFlag) {
    for (const char* code : near_misses) {
        EXPECT_EQ(zirnhtml::find_colour_row(code, std::string(code).size()), -1) << code;
        // An unknown code before the first known one must not use up the flag.
        const std::string log = "a" + sequence(code) + "b" + sequence("32m") + "c";
        const std::string body = "ab" + open_tag("008000") + "c<br>";
        EXPECT_EQ(zirnhtml_test::convert_in_memory(log, 65536), zirnhtml_test::page_with_body(body))
            << "code " << code;
    }
}

TEST(ColourTable, CodesAreComparedOverTheirWholeLength) {
    // A table code followed by more bytes, or cut short, or holding a NUL.
    EXPECT_EQ(zirnhtml::find_colour_row("0m\0", 3), -1);
    EXPECT_EQ(zirnhtml::find_colour_row("1;31m", 4), -1);
    EXPECT_EQ(zirnhtml::find_colour_row("0;1;31mX", 8), -1);
    EXPECT_EQ(zirnhtml::find_colour_row("", 0), -1);
    const std::string long_code(127, '1');
    EXPECT_EQ(zirnhtml::find_colour_row(long_code.c_str(), long_code.size()), -1);
}

TEST(ColourTable, NoKnownCodeMeansNoTagAtAll) {
    const std::string log = sequence("1m") + "a\n" + sequence("2J") + "b" + sequence("m");
    EXPECT_EQ(zirnhtml_test::convert_in_memory(log, 65536),
              zirnhtml_test::page_with_body("a\r\n<br>b<br>"));
}

} // namespace

// The colour table: every row, near misses and letter case, seen through
// the page that a code produces.
#include "colour/colour_tag.h"
#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using zirnhtml_test::close_tag;
using zirnhtml_test::open_tag;

namespace {

// The model's table is typed apart from src/, so a slip in either shows.
const auto& rows = zirnhtml_model::model_table;

const char* const near_misses[] = {
    "30m",     "1;30m", "0;30m",    "40m",    "1m",   "m",         "1;31;m", "1;31M",
    "0M",      "31;1m", "1;31;40m", "0;0;0m", "00m",  "0;1;1;31m", "1:31m",  "38m",
    "0;1;38m", "2J",    "K",        "H",      "031m", "1;3m",      "3m",
};

std::string sequence(const std::string& code) {
    return "\x1B[" + code;
}

// What write_colour_tag writes for code[0..length) and what it leaves in
// the flag; the code sits in a padded buffer, as the scanner's codes do.
struct tag_written {
    std::string bytes;
    bool first_tag;
};
tag_written tag_for(const char* code, std::size_t length, bool first_tag) {
    char padded[160] = {};
    std::memcpy(padded, code, length);
    char out[64];
    const char* end = zirnhtml::write_colour_tag(padded, length, first_tag, out);
    return {std::string(out, static_cast<std::size_t>(end - out)), first_tag};
}

TEST(ColourTable, EveryRowOpensItsColourAndClosesThePrevious) {
    for (const zirnhtml_model::model_row& row : rows) {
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
        const std::size_t length = std::strlen(rows[i].code);
        const tag_written first = tag_for(rows[i].code, length, true);
        EXPECT_EQ(first.bytes, open_tag(rows[i].colour)) << "row " << i + 1;
        EXPECT_FALSE(first.first_tag) << "row " << i + 1;
        const tag_written later = tag_for(rows[i].code, length, false);
        EXPECT_EQ(later.bytes, close_tag + open_tag(rows[i].colour)) << "row " << i + 1;
    }
}

TEST(ColourTable, NearMissesWriteNothingAndKeepTheFirstTagFlag) {
    for (const char* code : near_misses) {
        const tag_written none = tag_for(code, std::strlen(code), true);
        EXPECT_EQ(none.bytes, "") << code;
        EXPECT_TRUE(none.first_tag) << code;
        // An unknown code before the first known one must not use up the flag.
        const std::string log = "a" + sequence(code) + "b" + sequence("32m") + "c";
        const std::string body = "ab" + open_tag("008000") + "c<br>";
        EXPECT_EQ(zirnhtml_test::convert_in_memory(log, 65536), zirnhtml_test::page_with_body(body))
            << "code " << code;
    }
}

TEST(ColourTable, CodesAreComparedOverTheirWholeLength) {
    // A table code followed by more bytes, or cut short, or holding a NUL.
    const struct {
        const char* code;
        std::size_t length;
    } misses[] = {{"0m\0", 3}, {"1;31m", 4}, {"0;1;31mX", 8}, {"", 0}, {"1;31m;", 6}};
    for (const auto& miss : misses)
        EXPECT_EQ(tag_for(miss.code, miss.length, false).bytes, "")
            << "\"" << std::string(miss.code, miss.length) << "\"";
    const std::string long_code = std::string(126, '1') + "m";
    EXPECT_EQ(tag_for(long_code.c_str(), long_code.size(), false).bytes, "");
}

TEST(ColourTable, NoKnownCodeMeansNoTagAtAll) {
    const std::string log = sequence("1m") + "a\n" + sequence("2J") + "b" + sequence("m");
    EXPECT_EQ(zirnhtml_test::convert_in_memory(log, 65536),
              zirnhtml_test::page_with_body("a\r\n<br>b<br>"));
}

} // namespace

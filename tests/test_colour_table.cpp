// The colour table: every row, near misses and letter case, seen through
// the page that a code produces; and the perfect hash of a larger table.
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

// A table of 46 rows, the 30 real ones and 16 more codes of their shape,
// each row a colour of its own: its hash takes more slots than the real
// table's, and building it must stay within every compiler's compile-time
// limits.
constexpr zirnhtml::colour_row wide_table[] = {
    {"1;31m", "000001"},   {"1;32m", "000002"},   {"1;33m", "000003"},   {"1;34m", "000004"},
    {"1;35m", "000005"},   {"1;36m", "000006"},   {"1;37m", "000007"},   {"0;1;31m", "000008"},
    {"0;1;32m", "000009"}, {"0;1;33m", "00000A"}, {"0;1;34m", "00000B"}, {"0;1;35m", "00000C"},
    {"0;1;36m", "00000D"}, {"0;1;37m", "00000E"}, {"31m", "00000F"},     {"32m", "000010"},
    {"33m", "000011"},     {"34m", "000012"},     {"35m", "000013"},     {"36m", "000014"},
    {"37m", "000015"},     {"0;31m", "000016"},   {"0;32m", "000017"},   {"0;33m", "000018"},
    {"0;34m", "000019"},   {"0;35m", "00001A"},   {"0;36m", "00001B"},   {"0;37m", "00001C"},
    {"0m", "00001D"},      {"0;0m", "00001E"},    {"1;30m", "00001F"},   {"0;1;30m", "000020"},
    {"30m", "000021"},     {"0;30m", "000022"},   {"40m", "000023"},     {"41m", "000024"},
    {"42m", "000025"},     {"43m", "000026"},     {"44m", "000027"},     {"45m", "000028"},
    {"46m", "000029"},     {"47m", "00002A"},     {"0;40m", "00002B"},   {"0;41m", "00002C"},
    {"0;42m", "00002D"},   {"0;43m", "00002E"},
};
static_assert(sizeof wide_table / sizeof wide_table[0] == 46, "the test table has 46 rows");

TEST(ColourTable, AHashOf46RowsFindsEveryRowAndNoOtherCode) {
    namespace detail = zirnhtml::colour_tag_detail;
    const auto& index = detail::checked_index<wide_table>::value;
    EXPECT_GT(index.hash_bits, zirnhtml::table_index.hash_bits);
    const auto key_of = [](const char* code) { return detail::pack_code(code, std::strlen(code)); };
    const auto text = [](zirnhtml::colour_tag_text tag) {
        return std::string(tag.text, tag.length);
    };
    for (const zirnhtml::colour_row& row : wide_table) {
        EXPECT_EQ(text(detail::tag_in<true>(index, key_of(row.code))), open_tag(row.colour))
            << row.code;
        EXPECT_EQ(text(detail::tag_in<false>(index, key_of(row.code))),
                  close_tag + open_tag(row.colour))
            << row.code;
    }
    const char* const others[] = {"1;38m", "0;1;38m", "38m", "0;38m",  "48m", "0;44m", "0;47m",
                                  "1;3m",  "3m",      "4m",  "0;0;0m", "1m",  "0M",    "2J"};
    for (const char* code : others) {
        EXPECT_EQ(detail::tag_in<true>(index, key_of(code)).length, 0u) << code;
        EXPECT_EQ(detail::tag_in<false>(index, key_of(code)).length, 0u) << code;
    }
}

} // namespace

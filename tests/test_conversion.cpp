// Log bytes to page bytes: the reading rules, the chunks and the scanner,
// each case run with read blocks of many sizes.
#include "colour/log_scanner.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

using zirnhtml_test::close_tag;
using zirnhtml_test::open_tag;

namespace {

const std::string esc = "\x1B";
const std::string csi = "\x1B[";

struct conversion_case {
    const char* name;
    std::string log;
    std::string body; // the page between the header lines and the closing line
};

std::string times(std::size_t count, char c) {
    return std::string(count, c);
}

const conversion_case cases[] = {
    // Reading rules and chunks.
    {"empty log", "", ""},
    {"line with LF", "abc\n", "abc\r\n<br>"},
    {"line with CR LF", "abc\r\n", "abc\r\n<br>"},
    {"last line without LF", "abc", "abc<br>"},
    {"two lines", "a\r\nb\n", "a\r\n<br>b\r\n<br>"},
    {"empty lines", "\n\r\n", "\r\n<br>\r\n<br>"},
    {"lone CR stays", "a\rb\n", "a\rb\r\n<br>"},
    {"CR CR LF", "a\r\r\n", "a\r\r\n<br>"},
    {"CR at the very end", "a\r", "a\r<br>"},
    {"0x1A ends the input",
     "ab\x1A"
     "cd\nef\n",
     "ab<br>"},
    {"0x1A at a line start",
     "ab\n\x1A"
     "cd",
     "ab\r\n<br>"},
    {"0x1A first",
     "\x1A"
     "abc\n",
     ""},
    {"CR before 0x1A stays", "ab\r\x1A\n", "ab\r<br>"},
    {"NUL is ordinary text", std::string("a\0b\n", 4), std::string("a\0b\r\n<br>", 9)},
    {"high bytes unchanged", "\xC0\xFF\x80\xE9\n", "\xC0\xFF\x80\xE9\r\n<br>"},
    {"line of 1022 and 478", times(1022, 'a') + times(478, 'b') + "\n",
     times(1022, 'a') + "<br>" + times(478, 'b') + "\r\n<br>"},
    {"line of exactly 1022", times(1022, 'a') + "\n", times(1022, 'a') + "<br>\r\n<br>"},
    {"line of 1021", times(1021, 'a') + "\n", times(1021, 'a') + "\r\n<br>"},
    {"line of 1021 with CR LF", times(1021, 'a') + "\r\n", times(1021, 'a') + "\r\n<br>"},
    {"line of 1022 with CR LF", times(1022, 'a') + "\r\n", times(1022, 'a') + "<br>\r\n<br>"},
    {"lone CR as byte 1022", times(1021, 'a') + "\rx\n", times(1021, 'a') + "\r<br>x\r\n<br>"},
    // The CR ends the chunk and the log at once: one "<br>", not none.
    {"CR as byte 1022 ends the log", times(1021, 'a') + "\r", times(1021, 'a') + "\r<br>"},
    {"line of 2044 without LF", times(2044, 'a'),
     times(1022, 'a') + "<br>" + times(1022, 'a') + "<br>"},
    {"line of 2045", times(2045, 'a'), times(1022, 'a') + "<br>" + times(1022, 'a') + "<br>a<br>"},
    {"0x1A as byte 1023",
     times(1022, 'a') + "\x1A"
                        "b",
     times(1022, 'a') + "<br>"},

    // Escape sequences.
    {"first colour, then reset", csi + "1;31mRed" + csi + "0m\n",
     open_tag("FF0000") + "Red" + close_tag + open_tag("C0C0C0") + "\r\n<br>"},
    {"unknown 1m then 31m", csi + "1m" + csi + "31mA", open_tag("800000") + "A<br>"},
    {"vanishing codes", "a" + csi + "mb" + csi + "2Jc" + csi + "1;31;40md" + csi + "Ke" + csi + "H",
     "abcde<br>"},
    {"LF as final byte", "ab" + csi + "0\ncd\n", "ab<br>cd\r\n<br>"},
    {"LF as introducer is dropped", "ab" + esc + "\ncd\n", "ab<br>cd\r\n<br>"},
    {"other introducer", esc + "(Bx", "x<br>"},
    {"ESC at the end of the input", "ab" + esc, "ab<br>"},
    {"ESC and introducer at the end", "ab" + csi, "ab<br>"},
    {"parameters cut by the end", "ab" + csi + "1;3", "ab<br>"},
    {"question mark is a final byte", csi + "?25l", "25l<br>"},
    {"ESC as final byte", csi + "31" + csi + "32mZ", "[32mZ<br>"},
    {"ESC as introducer", esc + esc + "31mZ", open_tag("800000") + "Z<br>"},
    {"run of ESC", esc + esc + esc + "x", "x<br>"},
    // Every other marked byte as introducer or final byte belongs to the
    // sequence too, and is neither a reference nor a control byte.
    {"references as introducers", esc + "&31m" + esc + "<K" + esc + ">1mZ",
     open_tag("800000") + "Z<br>"},
    {"references as final bytes", csi + "31&" + csi + "<" + csi + "1;2>Z", "Z<br>"},
    {"control bytes as introducer and final byte",
     esc + "\x0E" + "32m" + csi + "1\x19" + csi + "\x0B" + "x", open_tag("008000") + "x<br>"},
    {"code of 127 bytes", csi + times(126, '1') + "m" + "x", "x<br>"},
    {"code of 128 bytes", csi + times(127, '1') + "m" + "x", "x<br>"},
    {"code of 200 bytes", csi + times(199, '1') + "m" + "x", "x<br>"},
    {"table code after a long code", csi + times(300, ';') + "m" + csi + "32mx",
     open_tag("008000") + "x<br>"},
    {"colon is a parameter byte", csi + "3:1mx" + csi + "0:m", "x<br>"},
    {"high byte ends parameters", csi + "31\xE9m", "m<br>"},
    {"NUL as introducer", esc + std::string(1, '\0') + "31mx", open_tag("800000") + "x<br>"},
    {"NUL as final byte", csi + "31" + std::string(1, '\0') + "x\n", "x\r\n<br>"},
    {"NUL after ESC keeps the line", "a" + esc + std::string("\0[32mb\n", 7), "a32mb\r\n<br>"},
    {"0x1A inside a sequence",
     "a" + csi +
         "3\x1A"
         "1m",
     "a<br>"},
    {"CR as final byte", csi + "5\r\n", "<br>"},
    {"capital M is not m", csi + "1;31Mx", "x<br>"},
    {"escaping", "<user@host> a&b\n", "&lt;user@host&gt; a&amp;b\r\n<br>"},
    {"escaping next to sequences", "<" + csi + "32m>&" + csi + "0m&",
     "&lt;" + open_tag("008000") + "&gt;&amp;" + close_tag + open_tag("C0C0C0") + "&amp;<br>"},
    {"colour kept across lines", csi + "31ma\n" + csi + "32mb",
     open_tag("800000") + "a\r\n<br>" + close_tag + open_tag("008000") + "b<br>"},

    // Sequences at the 1022-byte edge of a chunk: carried into the next one.
    {"sequence straddles a chunk", times(1020, 'a') + csi + "31mx\n",
     times(1020, 'a') + "<br>" + open_tag("800000") + "x\r\n<br>"},
    {"ESC as byte 1022", times(1021, 'a') + csi + "32mx",
     times(1021, 'a') + "<br>" + open_tag("008000") + "x<br>"},
    {"long code over the edge", times(1018, 'a') + csi + "0;1;31mR",
     times(1018, 'a') + "<br>" + open_tag("FF0000") + "R<br>"},
    {"code over four chunks", times(1000, 'a') + csi + times(3000, '1') + "mz",
     times(1000, 'a') + "<br><br><br>z<br>"},
    {"ESC at the edge, then LF", times(1021, 'a') + esc + "\nb",
     times(1021, 'a') + "<br><br>b<br>"},
    {"parameters at the edge, then LF", times(1020, 'a') + csi + "\nb",
     times(1020, 'a') + "<br><br>b<br>"},
    {"ESC at the edge, then the end", times(1021, 'a') + esc, times(1021, 'a') + "<br>"},
    {"sequence at the edge cut by 0x1A",
     times(1020, 'a') + csi +
         "\x1A"
         "31m",
     times(1020, 'a') + "<br>"},
    {"CR LF after an edge sequence", times(1020, 'a') + csi + "0\r\nb",
     times(1020, 'a') + "<br><br>b<br>"},
};

TEST(Conversion, CasesAtEveryBlockAndSliceSizeOnEverySearchPath) {
    for (const conversion_case& c : cases) {
        const std::string expected = zirnhtml_test::page_with_body(c.body);
        for (const zirnhtml::search_path path : zirnhtml_test::runnable_search_paths()) {
            for (std::size_t block : zirnhtml_test::edge_block_sizes()) {
                for (std::size_t slice : zirnhtml_test::edge_slice_sizes()) {
                    zirnhtml::conversion_result result;
                    const std::string page =
                        zirnhtml_test::convert_in_memory(c.log, block, slice, &result, path);
                    EXPECT_EQ(page, expected)
                        << "case \"" << c.name << "\", read block " << block << ", slice " << slice
                        << ", " << zirnhtml_test::search_path_name(path) << " path";
                    EXPECT_FALSE(result.read_failed || result.write_failed) << c.name;
                }
            }
        }
    }
}

TEST(Conversion, PiecesSplitAtReadEdgesJoinUp) {
    // Each read ends right inside a rule: a CR LF pair, a sequence, a
    // sequence's code, and the 1022-byte limit with a CR on it.
    const struct {
        const char* name;
        std::vector<std::string> reads;
        std::string body;
    } split_cases[] = {
        {"CR, then LF", {"line1\r", "\nline2\r\n"}, "line1\r\n<br>line2\r\n<br>"},
        {"CR, then text", {"a\r", "b\r", "\r", "\n"}, "a\rb\r\r\n<br>"},
        {"ESC, then the rest", {"x\x1B", "[32my"}, "x" + open_tag("008000") + "y<br>"},
        {"code cut in two", {"\x1B[0;1", ";3", "1mR\n"}, open_tag("FF0000") + "R\r\n<br>"},
        {"CR as byte 1022, then LF",
         {times(1021, 'a') + "\r", "\nb"},
         times(1021, 'a') + "\r\n<br>b<br>"},
        {"CR as byte 1022, then text",
         {times(1021, 'a') + "\r", "b"},
         times(1021, 'a') + "\r<br>b<br>"},
        // The bytes behind the second read's CR are left over from the first:
        // its LF must not pair with the CR.
        {"CR ends a read that a LF ended before", {"abc\n", "de\r"}, "abc\r\n<br>de\r<br>"},
        {"read ends at the 1022-byte limit",
         {times(1022, 'a'), "b\n"},
         times(1022, 'a') + "<br>b\r\n<br>"},
    };
    for (const auto& c : split_cases)
        for (const zirnhtml::search_path path : zirnhtml_test::runnable_search_paths())
            EXPECT_EQ(zirnhtml_test::convert_in_reads(c.reads, path),
                      zirnhtml_test::page_with_body(c.body))
                << c.name << ", " << zirnhtml_test::search_path_name(path) << " path";
}

TEST(Conversion, ReadBlockOfNoBytesIsTakenAsOne) {
    // Otherwise every read would ask for nothing and the log would seem empty.
    const std::string log = "a" + csi + "31mb\r\n";
    EXPECT_EQ(zirnhtml_test::convert_in_memory(log, 0),
              zirnhtml_test::page_with_body("a" + open_tag("800000") + "b\r\n<br>"));
}

TEST(Conversion, FirstTagFlagBelongsToOneRun) {
    // A second conversion in the same process starts without "</font>" again.
    const std::string log = csi + "31mx";
    const std::string expected = zirnhtml_test::page_with_body(open_tag("800000") + "x<br>");
    EXPECT_EQ(zirnhtml_test::convert_in_memory(log, 4096), expected);
    EXPECT_EQ(zirnhtml_test::convert_in_memory(log, 4096), expected);
}

// A live log that sends 0x1A and then waits: the page is finished at once,
// and the log is not read again, which would wait for its writer.
TEST(Conversion, LogIsNotReadAfterItsEndMark) {
    struct counted_reads {
        int reads = 0;
        static std::size_t read(void* context, char* buffer, std::size_t, bool*) {
            auto* source = static_cast<counted_reads*>(context);
            // After a few reads the writer is gone, so that a reader that
            // reads on ends too.
            if (++source->reads > 3) return 0;
            const std::string block = source->reads == 1 ? "ab\x1A"
                                                           "cd"
                                                         : "more\n";
            block.copy(buffer, block.size());
            return block.size();
        }
    } source;
    std::string page;
    const zirnhtml::byte_sink sink{[](void* context, const char* data, std::size_t size) {
                                       static_cast<std::string*>(context)->append(data, size);
                                       return true;
                                   },
                                   &page};
    zirnhtml::convert_log({counted_reads::read, &source}, sink);
    EXPECT_EQ(source.reads, 1);
    EXPECT_EQ(page, zirnhtml_test::page_with_body("ab<br>"));
}

#ifndef _WIN32
// The highest pages of a 32-bit address space this process may map: each
// place asked for from the top down, as a hint, which the system keeps only
// where the pages are free (a fixed mapping could replace one in use).
class top_of_memory {
  public:
    explicit top_of_memory(std::size_t size) : size_(size) {
        const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const std::uintptr_t top = UINTPTR_MAX - page + 1; // the last page's start
        for (std::uintptr_t at = top + page - size; at > top / 16 * 15; at -= page) {
            void* const want = reinterpret_cast<void*>(at);
            void* const got =
                mmap(want, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (got == want) {
                first_ = static_cast<char*>(got);
                return;
            }
            if (got != MAP_FAILED) munmap(got, size);
        }
    }
    ~top_of_memory() {
        if (first_ != nullptr) munmap(first_, size_);
    }
    top_of_memory(const top_of_memory&) = delete;
    top_of_memory& operator=(const top_of_memory&) = delete;

    char* first() const { return first_; }
    char* end() const { return first_ + size_; }

  private:
    char* first_ = nullptr;
    std::size_t size_;
};

// A 32-bit program may have its read block in the last pages below 4 GiB
// (on a 64-bit kernel, or under qemu-user): every chunk and slice edge is
// found there as anywhere else, with no position that wraps. Each case's
// log ends right before the padding, and the padding ends the mapping.
TEST(Conversion, ReadBlockAtTheTopOfMemory) {
    if (sizeof(void*) > 4)
        GTEST_SKIP() << "a 64-bit address space: user memory ends far below any address where "
                        "a sum of positions could wrap";
    const top_of_memory memory(16 * 1024);
    if (memory.first() == nullptr) GTEST_SKIP() << "no free pages near the top of memory here";
    std::printf("the block's padding ends at %p\n", static_cast<void*>(memory.end()));
    // The padding holds bytes that would change the page if the scanner
    // took any of them for the log's.
    char* const padding = memory.end() - zirnhtml::scan_input_padding;
    for (std::size_t i = 0; i < zirnhtml::scan_input_padding; ++i)
        padding[i] = "\x1B[31m\n&<"[i % 9];
    for (const conversion_case& c : cases) {
        ASSERT_LE(c.log.size(), static_cast<std::size_t>(padding - memory.first())) << c.name;
        char* const log = padding - c.log.size();
        std::memcpy(log, c.log.data(), c.log.size());
        for (const zirnhtml::search_path path : zirnhtml_test::runnable_search_paths()) {
            for (std::size_t slice : zirnhtml_test::edge_slice_sizes()) {
                if (slice == 0) slice = zirnhtml::max_slice_length;
                zirnhtml::scan_state state;
                state.path = path;
                std::vector<char> page(zirnhtml::max_output_per_byte * c.log.size() +
                                       2 * zirnhtml::max_output_extra +
                                       zirnhtml::scan_output_slack);
                zirnhtml::scan_position at{log, page.data()};
                // The last slice ends where the padding begins, as a read
                // that fills the block does.
                const std::size_t first_slice = c.log.size() % slice;
                while (at.cursor < padding && !state.log_ended) {
                    const std::size_t left = static_cast<std::size_t>(padding - at.cursor);
                    const std::size_t length = at.cursor == log && first_slice != 0
                                                   ? first_slice
                                                   : (left < slice ? left : slice);
                    at = zirnhtml::convert_slice(state, at, at.cursor + length);
                }
                at.out = zirnhtml::finish_log(state, at.out);
                EXPECT_EQ(std::string(page.data(), at.out), c.body)
                    << "case \"" << c.name << "\", slice " << slice << ", "
                    << zirnhtml_test::search_path_name(path) << " path";
            }
        }
    }
}
#endif

} // namespace

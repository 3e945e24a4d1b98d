// The page buffer: logs whose pages are the largest for their length,
// longer than the buffer, through the real conversion at every slice size,
// so that a slice's reservation too small for its worst case shows as a
// wrong page or a failed write; and a sink that fails is not called again.
#include "model.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

// `unit` repeated until the log holds more bytes than the page buffer.
std::string past_page_buffer(const std::string& unit) {
    std::string log;
    while (log.size() <= zirnhtml::page_buffer_size)
        log += unit;
    return log;
}

// Where two pages first differ, so that a failure does not print megabytes.
std::size_t first_difference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

TEST(PageRoom, TheWidestPagesFitTheirRoomAtEverySliceSize) {
    const struct {
        const char* name;
        std::string log;
    } cases[] = {
        // 30 bytes of tag for every 4 bytes of log after the first.
        {"resets", past_page_buffer("\x1B[0m")},
        {"ampersands", past_page_buffer("&")},
        // CR LF and "<br>" for every byte.
        {"line feeds", past_page_buffer("\n")},
        {"a mix", past_page_buffer("\x1B[0m&\n\x1B[1;31m<\r\n>\x1B[0;1;37m\n&&\x1B[0m\x1B[32m")},
    };
    for (const auto& c : cases) {
        const std::string expected = zirnhtml_model::model_page(c.log);
        for (const zirnhtml::search_path path : zirnhtml_test::runnable_search_paths()) {
            for (std::size_t slice : zirnhtml_test::edge_slice_sizes()) {
                zirnhtml::conversion_result result;
                const std::string page = zirnhtml_test::convert_in_memory(
                    c.log, zirnhtml::default_block_size, slice, &result, path);
                const std::string where = std::string("case \"") + c.name + "\", slice " +
                                          std::to_string(slice) + ", " +
                                          zirnhtml_test::search_path_name(path) + " path";
                EXPECT_FALSE(result.write_failed) << where;
                EXPECT_TRUE(page == expected)
                    << where << ": " << page.size() << " bytes, not " << expected.size()
                    << ", first difference at " << first_difference(page, expected);
            }
        }
    }
}

// The sink's contract (byte_stream.h): after a false it is not called again,
// even when the page has many buffers more to give.
TEST(PageWriter, ASinkThatFailedIsNotCalledAgain) {
    struct counting_sink {
        int calls = 0;
        static bool write(void* context, const char*, std::size_t) {
            ++static_cast<counting_sink*>(context)->calls;
            return false;
        }
    } sink;
    struct memory_source {
        std::string log;
        std::size_t at = 0;
        static std::size_t read(void* context, char* buffer, std::size_t capacity, bool*) {
            auto* source = static_cast<memory_source*>(context);
            const std::size_t n = std::min(capacity, source->log.size() - source->at);
            source->log.copy(buffer, n, source->at);
            source->at += n;
            return n;
        }
    } source{past_page_buffer("\x1B[0m") + past_page_buffer("\x1B[0m"), 0};
    const zirnhtml::conversion_result result =
        zirnhtml::convert_log({memory_source::read, &source}, {counting_sink::write, &sink});
    EXPECT_TRUE(result.write_failed);
    EXPECT_EQ(sink.calls, 1);
}

} // namespace

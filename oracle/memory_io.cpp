/*
 * Runs convert_log entirely in memory: its read callback copies out of strings and its write
 * callback appends to the page string. Each conversion keeps its cursor on the stack and passes it
 * as the read context, so runs share no state. The cursors only borrow the log or the list of
 * reads, which must stay unchanged until convert_log returns.
 */
#include "memory_io.h"

#include <cstring>
#include <initializer_list>

namespace zirnhtml_test {
namespace {

struct memory_log {
    const std::string* bytes;
    std::size_t offset;
};

std::size_t read_memory(void* context, char* buffer, std::size_t capacity, bool*) {
    auto* log = static_cast<memory_log*>(context);
    const std::size_t left = log->bytes->size() - log->offset;
    // Once the log is used up this is 0, which the converter takes as the end; the failure flag is
    // left alone, as memory cannot fail.
    const std::size_t size = left < capacity ? left : capacity;
    std::memcpy(buffer, log->bytes->data() + log->offset, size);
    log->offset += size;
    return size;
}

bool write_memory(void* context, const char* data, std::size_t size) {
    static_cast<std::string*>(context)->append(data, size);
    return true;
}

struct scripted_reads {
    const std::vector<std::string>* reads;
    std::size_t next;
};

std::size_t read_scripted(void* context, char* buffer, std::size_t capacity, bool*) {
    auto* script = static_cast<scripted_reads*>(context);
    if (script->next == script->reads->size()) return 0;
    const std::string& piece = (*script->reads)[script->next++];
    // A piece should be neither empty, which would read as the end of the log, nor longer than
    // `capacity`, since `next` has already moved past it and its tail would be dropped.
    const std::size_t size = piece.size() < capacity ? piece.size() : capacity;
    std::memcpy(buffer, piece.data(), size);
    return size;
}

} // namespace

std::string convert_in_reads(const std::vector<std::string>& reads, zirnhtml::search_path path) {
    scripted_reads script{&reads, 0};
    std::string page;
    zirnhtml::convert_log({read_scripted, &script}, {write_memory, &page},
                          zirnhtml::default_block_size, 0, path);
    return page;
}

const std::vector<zirnhtml::search_path>& runnable_search_paths() {
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::vector<zirnhtml::search_path> paths = [] {
        std::vector<zirnhtml::search_path> runnable;
        for (const zirnhtml::search_path path : zirnhtml::held_search_paths)
            if (zirnhtml::search_path_runs(path)) runnable.push_back(path);
        return runnable;
    }();
    return paths;
}

std::string convert_in_memory(const std::string& log, std::size_t block_size,
                              std::size_t slice_length, zirnhtml::conversion_result* result,
                              zirnhtml::search_path path) {
    memory_log source{&log, 0};
    std::string page;
    const zirnhtml::conversion_result outcome = zirnhtml::convert_log(
        {read_memory, &source}, {write_memory, &page}, block_size, slice_length, path);
    if (result) *result = outcome;
    return page;
}

} // namespace zirnhtml_test

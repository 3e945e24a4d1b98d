// Opening, reading, writing and closing the log and the page.
#include "log_files.h"

#include <filesystem>
#include <system_error>

namespace zirnhtml {
namespace {

std::FILE* open_binary(const arg_char* name, bool for_writing) {
#ifdef _WIN32
    std::FILE* file = _wfopen(name, for_writing ? L"wb" : L"rb");
#else
    std::FILE* file = std::fopen(name, for_writing ? "wb" : "rb");
#endif
    // The converter hands over large blocks itself; a second buffer in the
    // C library would only copy them again.
    if (file) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

std::size_t read_file(void* context, char* buffer, std::size_t capacity, bool* failed) {
    auto* file = static_cast<std::FILE*>(context);
    const std::size_t got = std::fread(buffer, 1, capacity, file);
    if (got == 0 && std::ferror(file)) *failed = true;
    return got;
}

bool write_file(void* context, const char* data, std::size_t size) {
    return std::fwrite(data, 1, size, static_cast<std::FILE*>(context)) == size;
}

} // namespace

std::FILE* open_log(const arg_char* name) {
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::path(name), error)) return nullptr;
    return open_binary(name, false);
}

bool same_file(const arg_char* first, const arg_char* second) {
    std::error_code error;
    // Compares the files themselves (device and inode, or volume and file
    // index), so any path spelling, link or letter case is seen through.
    // A page that does not exist yet cannot be the log.
    return std::filesystem::equivalent(std::filesystem::path(first), std::filesystem::path(second),
                                       error) &&
           !error;
}

std::FILE* open_page(const arg_char* name) {
    return open_binary(name, true);
}

byte_source file_source(std::FILE* file) {
    return {read_file, file};
}

byte_sink file_sink(std::FILE* file) {
    return {write_file, file};
}

bool close_page(std::FILE* file) {
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    return std::fclose(file) == 0 && flushed;
}

} // namespace zirnhtml

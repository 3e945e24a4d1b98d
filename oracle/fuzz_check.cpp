#include "fuzz_check.h"

#include "memory_io.h"
#include "model.h"

#include <sstream>
#include <vector>

namespace zirnhtml_fuzz {

std::size_t block_size_for(std::uint8_t selector) {
    // Small blocks put an edge every few bytes; the others sit around the
    // chunk limit and at the program's own size.
    static const std::size_t edges[] = {1021, 1022, 1023, 1024, 2044, 2045, 4096, 262144};
    if (selector < 192) return 1u + selector % 64u;
    return edges[selector % (sizeof edges / sizeof edges[0])];
}

std::size_t slice_length_for(std::uint8_t selector) {
    // Small slices put an edge inside every sequence, CR LF pair and run of
    // parameters; the others sit around a window, the chunk limit and two
    // chunks. The first of them is the program's own length.
    static const std::size_t edges[] = {
        0, 63, 64, 65, 1021, 1022, 1023, 1024, 2044, 2045, longest_small_slice};
    if (selector < 160) return 1u + selector % 80u;
    return edges[(selector - 160u) % (sizeof edges / sizeof edges[0])];
}

zirnhtml::search_path search_path_for(std::size_t size) {
    const std::vector<zirnhtml::search_path>& paths = zirnhtml_test::runnable_search_paths();
    return paths[size % paths.size()];
}

std::string check_fuzz_input(const std::uint8_t* data, std::size_t size) {
    return check_fuzz_input(data, size, search_path_for(size));
}

std::string check_fuzz_input(const std::uint8_t* data, std::size_t size,
                             zirnhtml::search_path path) {
    if (size == 0) return {};
    const std::size_t block = block_size_for(data[0]);
    const std::size_t slice = size > 1 ? slice_length_for(data[1]) : 0;
    const std::string log =
        size > 2 ? std::string(reinterpret_cast<const char*>(data + 2), size - 2) : std::string();
    const std::string fast = zirnhtml_test::convert_in_memory(log, block, slice, nullptr, path);
    const std::string model = zirnhtml_model::model_page(log);
    if (fast == model) return {};
    std::size_t offset = 0;
    while (offset < fast.size() && offset < model.size() && fast[offset] == model[offset])
        ++offset;
    std::ostringstream report;
    report << zirnhtml::search_path_name(path) << " path, read block " << block << ", slice "
           << slice << ", log of " << log.size() << " bytes: pages differ at offset " << offset
           << " (fast " << fast.size() << " bytes, model " << model.size() << " bytes)";
    return report.str();
}

} // namespace zirnhtml_fuzz

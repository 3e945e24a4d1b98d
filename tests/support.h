// Test helpers: the expected page frame, in-memory conversion and running
// the built program.
#pragma once

#include "memory_io.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zirnhtml_test {

// The page for a log whose converted chunks are `body` (LF already stored
// as CR LF): the model's frame, typed apart from src/.
std::string page_with_body(const std::string& body);

// The opening tag for a colour, and the closing tag.
std::string open_tag(const std::string& colour);
extern const char* const close_tag;

// Read-block sizes that put block edges on every kind of byte.
const std::vector<std::size_t>& edge_block_sizes();

// The logs whose pages are kept in tests/fixtures as NAME.html: NAME.log
// beside them, except "session", the example that ships in examples/.
std::string known_log_path(const std::string& name);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

struct program_run {
    int status;
    std::string output; // standard output
};
// Runs the built zirnhtml with these arguments.
program_run run_zirnhtml(const std::vector<std::string>& args);

// A fresh, empty folder for one test.
std::string scratch_dir(const std::string& name);

} // namespace zirnhtml_test

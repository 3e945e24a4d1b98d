#include "support.h"

#include "model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zirnhtml_test {

const char* const close_tag = "</font>";

std::string open_tag(const std::string& colour) {
    return "<font color = \"" + colour + "\">";
}

std::string page_with_body(const std::string& body) {
    return zirnhtml_model::model_frame_head() + body + zirnhtml_model::model_frame_tail();
}

namespace {

std::string quoted(const std::string& arg) {
#ifdef _WIN32
    return "\"" + arg + "\"";
#else
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
#endif
}

} // namespace

const std::vector<std::size_t>& edge_block_sizes() {
    static const std::vector<std::size_t> sizes{1,    2,    3,    7,    16,   1021,
                                                1022, 1023, 1024, 4099, 65536};
    return sizes;
}

std::string known_log_path(const std::string& name) {
    if (name == "session") return std::string(ZIRNHTML_EXAMPLES) + "/session.log";
    return std::string(ZIRNHTML_FIXTURES) + "/" + name + ".log";
}

std::string read_file(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string scratch_dir(const std::string& name) {
    namespace fs = std::filesystem;
#ifdef _WIN32
    const std::string unique = std::to_string(_getpid());
#else
    const std::string unique = std::to_string(getpid());
#endif
    const fs::path dir = fs::temp_directory_path() / ("zirnhtml-" + name + "-" + unique);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.u8string();
}

program_run run_zirnhtml(const std::vector<std::string>& args) {
    static int runs = 0;
    const std::string output_file = scratch_dir("stdout-" + std::to_string(++runs)) + "/stdout";
    std::string command = quoted(ZIRNHTML_EXE);
    for (const std::string& arg : args)
        command += " " + quoted(arg);
    command += " > " + quoted(output_file);
#ifdef _WIN32
    command = "\"" + command + "\""; // cmd /c strips one pair of quotes
    // Wide, so that names outside the console's code page reach the program.
    const std::wstring wide = std::filesystem::u8path(command).wstring();
    const int status = _wsystem(wide.c_str());
#else
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
    program_run run{status, read_file(output_file)};
    std::filesystem::remove(output_file);
    return run;
}

} // namespace zirnhtml_test

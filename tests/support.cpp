#include "support.h"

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
    static const std::string head =
        "<body bgcolor=\"Black\" text=\"#808080\"><pre><font face = \"fixedsys\">"
        "<font color = \"FFFFFF\">**** \xCD\xF3, \xF2\xE8\xEF\xE0, \xED\xE0\xE4 \xFD\xF2\xEE\xE9 "
        "\xEF\xF0\xEE\xE3\xEE\xE9 \xED\xE5\xEC\xED\xEE\xE3\xEE \xEF\xEE\xEF\xFB\xF5\xF2\xE5\xEB "
        "\xD2\xEE\xE1\xF0 ****</font>\r\n\r\n"
        "<font color = \"FFFFFF\">**** \xF1\xEE\xE2\xE5\xF2\xF3\xFE \xE2\xE0\xEC "
        "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xFC \xF8\xF0\xE8\xF4\xF2\xFB "
        "\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE0 ****</font>\r\n\r\n";
    static const std::string tail =
        "\r\n\r\n<font color = \"FFFFFF\">**** \xD2\xF3\xF2, \xF2\xE8\xEF\xE0, \xEA\xE8\xED\xE0 "
        "\xE7\xE0\xEA\xEE\xED\xF7\xE8\xEB\xE0\xF1\xFC **** </font>\r\n\r\n"
        "</pre></font></body>";
    return head + body + tail;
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
#endif
#ifdef _WIN32
    // Wide, so that names outside the console's code page reach the program.
    const std::wstring wide = std::filesystem::u8path(command).wstring();
    const int raw = _wsystem(wide.c_str());
#else
    const int raw = std::system(command.c_str());
#endif
#ifdef _WIN32
    const int status = raw;
#else
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
    program_run run{status, read_file(output_file)};
    std::filesystem::remove(output_file);
    return run;
}

} // namespace zirnhtml_test

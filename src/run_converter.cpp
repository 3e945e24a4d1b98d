// Command line, files and exit status of one run.
#include "run_converter.h"

#include "convert_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zirnhtml {
namespace {

// "The file <name> was not <what>", with the name exactly as it was given.
void print_file_message(const arg_char* name, const char* what) {
#ifdef _WIN32
    // On a console the name is written as UTF-16, so any script shows;
    // redirected output gets it in the console's own code page.
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        std::fflush(stdout);
        std::wstring text = L"The file ";
        text += name;
        text += L" was not ";
        for (const char* c = what; *c != '\0'; ++c)
            text += static_cast<wchar_t>(*c);
        text += L"\r\n";
        DWORD written = 0;
        WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const UINT code_page = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : CP_ACP;
    const int size = WideCharToMultiByte(code_page, 0, name, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    if (size > 0) WideCharToMultiByte(code_page, 0, name, -1, &bytes[0], size, nullptr, nullptr);
    std::printf("The file %s was not %s\n", bytes.c_str(), what);
#else
    std::printf("The file %s was not %s\n", name, what);
#endif
}

int refuse(const arg_char* name) {
    print_file_message(name, "opened");
    print_usage();
    return 1;
}

} // namespace

void print_usage() {
    std::fputs("Zirn ANSI Log -> HTML\n", stdout);
    std::fputs("\n", stdout);
    std::fputs("Usage:\n", stdout);
    std::fputs("zirnhtml.exe logfile htmlfile\n", stdout);
}

int run_converter(int argc, arg_char** argv) {
    if (argc < 3) {
        print_usage();
        return 1;
    }
    const arg_char* logfile = argv[1];
    const arg_char* htmlfile = argv[2];

    std::FILE* log = open_log(logfile);
    if (!log) return refuse(logfile);
    // Opening the page truncates it: never when it is the log itself.
    if (same_file(logfile, htmlfile)) {
        std::fclose(log);
        return refuse(htmlfile);
    }
    std::FILE* page = open_page(htmlfile);
    if (!page) {
        std::fclose(log);
        return refuse(htmlfile);
    }

    const conversion_result result = convert_log(file_source(log), file_sink(page));
    const bool page_whole = close_page(page) && !result.write_failed;
    std::fclose(log);

    if (result.read_failed) print_file_message(logfile, "read");
    if (!page_whole) print_file_message(htmlfile, "written");
    return result.read_failed || !page_whole ? 1 : 0;
}

} // namespace zirnhtml

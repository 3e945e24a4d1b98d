// Command line, files and exit status of one run.
#include "run_converter.h"

#include "convert_log.h"

#include <cstdio>

namespace zirnhtml {
namespace {

// The usage text, on standard output; every run that prints it ends with
// status 1.
void print_usage() {
    std::fputs("Zirn ANSI Log -> HTML\n", stdout);
    std::fputs("\n", stdout);
    std::fputs("Usage:\n", stdout);
    std::fputs("zirnhtml.exe logfile htmlfile\n", stdout);
}

int refuse(const arg_char* name) {
    print_file_message(name, "opened");
    print_usage();
    return 1;
}

} // namespace

int run_converter(int argc, arg_char** argv) {
    report_write_faults();
    if (argc < 3) {
        print_usage();
        return 1;
    }
    const arg_char* logfile = argv[1];
    const arg_char* htmlfile = argv[2];

    open_file log;
    if (!open_log(logfile, &log)) return refuse(logfile);
    open_file page;
    if (!open_page(htmlfile, &page)) {
        close_file(log);
        return refuse(htmlfile);
    }
    // The page is emptied only once the open files are known to differ:
    // the log, whatever name reached it, keeps every byte, and a pipe or
    // terminal given twice is not left waiting for its own end.
    if (same_file(log, page) || !empty_page(page)) {
        close_file(page);
        close_file(log);
        return refuse(htmlfile);
    }

    const conversion_result result = convert_log(file_source(&log), file_sink(&page));
    const bool page_whole = close_file(page) && !result.write_failed;
    close_file(log);

    if (result.read_failed) print_file_message(logfile, "read");
    if (!page_whole) print_file_message(htmlfile, "written");
    return result.read_failed || !page_whole ? 1 : 0;
}

} // namespace zirnhtml

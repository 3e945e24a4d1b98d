// Command line, files and exit status of one run.
#include "run_converter.h"

#include "convert_log.h"

#include <cstdio>

namespace zirnhtml {
namespace {

// The usage text; every run that prints it ends with status 1. Nothing is
// printed when no stream may take it.
void print_usage(std::FILE* to) {
    if (to == nullptr) return;
    std::fputs("Zirn ANSI Log -> HTML\n", to);
    std::fputs("\n", to);
    std::fputs("Usage:\n", to);
    std::fputs("zirnhtml.exe logfile htmlfile\n", to);
}

int refuse(std::FILE* to, const arg_char* name) {
    print_file_message(to, name, "opened");
    print_usage(to);
    return 1;
}

} // namespace

int run_converter(int argc, arg_char** argv) {
    report_write_faults();
    // Every message is sent where it lands in neither file: standard output
    // may be the log itself (1<>k.log, >> k.log) or the page (> p.html with
    // /dev/stdout as the page), and so may standard error.
    if (argc < 3) {
        // One name: compared with the streams without being opened.
        print_usage(message_stream({argc > 1 ? argv[1] : nullptr, nullptr}, {}));
        return 1;
    }
    const arg_char* logfile = argv[1];
    const arg_char* htmlfile = argv[2];

    open_file log;
    if (!open_log(logfile, &log))
        return refuse(message_stream({logfile, nullptr}, {htmlfile, nullptr}), logfile);
    open_file page;
    if (!open_page(htmlfile, &page)) {
        std::FILE* const messages = message_stream({logfile, &log}, {htmlfile, nullptr});
        close_file(log);
        return refuse(messages, htmlfile);
    }
    std::FILE* const messages = message_stream({logfile, &log}, {htmlfile, &page});
    // Leaves both files as they are, page first, before a run that cannot go on.
    auto close_both = [&] {
        close_file(page);
        close_file(log);
    };
    // The page is emptied only once the open files are known to differ:
    // the log, whatever name reached it, keeps every byte, and a pipe or
    // terminal given twice is not left waiting for its own end.
    if (same_file(log, page)) {
        close_both();
        return refuse(messages, htmlfile);
    }
    // All the memory the conversion needs, taken before the page loses a
    // byte: a run short of it leaves an existing page as it was.
    const conversion_buffers buffers;
    if (!buffers.ready()) {
        close_both();
        print_file_message(messages, htmlfile, "written");
        return 1;
    }
    if (!empty_page(page)) {
        close_both();
        return refuse(messages, htmlfile);
    }

    end_log_on_interrupt(&log);
    const conversion_result result = convert_log(file_source(&log), file_sink(&page), buffers);
    const bool page_whole = close_page(page) && !result.write_failed;
    close_file(log);

    if (result.read_failed) print_file_message(messages, logfile, "read");
    if (!page_whole) print_file_message(messages, htmlfile, "written");
    return result.read_failed || !page_whole ? 1 : 0;
}

} // namespace zirnhtml

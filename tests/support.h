// Test helpers: the expected page frame, in-memory conversion and running
// the built program.
#pragma once

#include "memory_io.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/types.h>
#endif

namespace zirnhtml_test {

// The page for a log whose converted chunks are `body` (LF already stored
// as CR LF): the model's frame, typed apart from src/.
std::string page_with_body(const std::string& body);

// The opening tag for a colour, and the closing tag.
std::string open_tag(const std::string& colour);
extern const char* const close_tag;

// Read-block sizes that put block edges on every kind of byte.
const std::vector<std::size_t>& edge_block_sizes();
// Slice lengths that put slice edges on every kind of byte, and 0, the
// program's own length.
const std::vector<std::size_t>& edge_slice_sizes();

// The logs whose pages are kept in tests/fixtures as NAME.html: NAME.log
// beside them, except "session", the example that ships in examples/.
std::string known_log_path(const std::string& name);

// A log of at least `size` bytes: numbered CR LF lines in the seven bright
// colours, each ending in `words` and a reset.
std::string coloured_lines(std::size_t size, const std::string& words);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Standard output keeps the platform's own line ends (CR LF on Windows).
std::string console_lines(const std::string& text);
// The usage text, and "The file <name> was not <what>", as printed.
std::string usage_text();
std::string file_message(const std::string& name, const std::string& what);

struct program_run {
    int status;         // exit status, or 128 + the signal that ended it
    std::string output; // standard output
    bool timed_out = false;
};
// Runs the built zirnhtml with these arguments.
program_run run_zirnhtml(const std::vector<std::string>& args);

#ifdef _WIN32
// Runs the built zirnhtml.exe through cmd with `redirections` (such as
// ">> log 2> err") after its arguments; nothing is captured.
int run_zirnhtml_redirected(const std::vector<std::string>& args, const std::string& redirections);

// The built zirnhtml.exe started and not waited for, with these
// CreateProcess flags (CREATE_NEW_PROCESS_GROUP: a group of its own, which
// GenerateConsoleCtrlEvent can send Ctrl-Break alone); its standard output
// goes to a file of its own.
struct started_program {
    void* process = nullptr;
    unsigned long id = 0;
    std::string output_file;
};
started_program start_zirnhtml(const std::vector<std::string>& args,
                               unsigned long creation_flags = 0);
// The same with arguments in UTF-16, which may hold what UTF-8 cannot (a
// lone surrogate); with `output`, an inheritable handle, as its standard
// output in place of the file.
started_program start_zirnhtml_wide(const std::vector<std::wstring>& args,
                                    unsigned long creation_flags = 0, void* output = nullptr);
// The same with these three standard handles, inheritable or null (none at
// all, as a program started without one leaves it), and no output file.
started_program start_zirnhtml_with_handles(const std::vector<std::wstring>& args,
                                            unsigned long creation_flags, void* input, void* output,
                                            void* error);
// Waits at most `seconds` for it (then it is killed and the run reports
// timed_out) and gives its status and standard output.
program_run finish_zirnhtml(started_program& program, int seconds);

bool under_wine();

// A console of the test's own, shared by the programs it starts, so that
// the stops it sends reach them and this process alone (which ignores
// them), never the test runner or a shell. The standard streams stay where
// they were. Wine's AllocConsole gives, without a display, handles that
// fail with error 6; a process that Wine started on a terminal has a
// console of its own already, and keeps it.
class own_console {
  public:
    own_console();
    ~own_console();
    own_console(const own_console&) = delete;
    own_console& operator=(const own_console&) = delete;
    // Stops can be sent.
    bool ready() const { return ready_; }
    // Its input takes key presses and its screen can be read; else false,
    // with the reason.
    bool usable(std::string* why) const;
    // Ctrl-C, as typed on the console.
    static bool send_ctrl_c();
    // CTRL_C_EVENT, CTRL_BREAK_EVENT or CTRL_CLOSE_EVENT for `program` as
    // the console gives it: GenerateConsoleCtrlEvent where that can send
    // it, else the way the system delivers every console event, a thread in
    // the program at kernelbase's CtrlRoutine, which calls its handlers. No
    // call closes a console alone, and Wine's GenerateConsoleCtrlEvent
    // sends Ctrl-C only (error 6 for Ctrl-Break); Wine's CtrlRoutine calls
    // no handler in a process started with CREATE_NEW_PROCESS_GROUP.
    static bool send(unsigned long event, const started_program& program);
    // Presses the keys of `keys` on its input, '\r' as Enter.
    bool type(const std::wstring& keys) const;
    // Drops what was typed and not read. A console read that was cancelled
    // stays waiting in Wine's console and takes the next line typed: Enter
    // is pressed for it first.
    bool flush_input() const;
    // Blanks its screen and puts the cursor at the top.
    bool clear() const;
    // Row `row` of its screen, without the blanks at its end.
    std::wstring row(int row) const;
    // Its screen, an inheritable handle: a program's standard output.
    void* screen() const { return screen_; }

  private:
    void* saved_[3] = {};
    void* console_[3] = {};
    void* input_ = nullptr;
    void* screen_ = nullptr;
    bool allocated_ = false;
    bool ready_ = false;
};
#endif

// Waits up to 5 seconds for the file at `path` to hold exactly `bytes`.
bool page_comes_to(const std::string& path, const std::string& bytes);

#ifndef _WIN32
// How the built program is started by run_zirnhtml_with.
// A standard stream that the program finds closed, as after >&- or 2>&-.
constexpr int closed_stream = -2;
struct run_setup {
    int input = -1;  // its standard input; -1: /dev/null; or closed_stream
    int output = -1; // its standard output; -1: a pipe read into `output`; or closed_stream
    int error = -1;  // its standard error; -1: the test's own; or closed_stream
    // A session of its own whose controlling terminal is `terminal`, or
    // `input` when that is -1.
    bool terminal_session = false;
    int terminal = -1;
    // Ignored from the start, as nohup leaves SIGHUP and a shell SIGINT for
    // a background job.
    std::vector<int> ignored_signals;
    rlim_t file_size_limit = RLIM_INFINITY;
    rlim_t address_space_limit = RLIM_INFINITY; // RLIMIT_AS, in bytes
    int seconds = 20;                           // then it is killed and the run reports timed_out
    // Called with the program's process id as soon as it is started.
    std::function<void(pid_t)> started;
};
// True when the built program runs under an emulator (qemu-user for a
// cross build), which run_zirnhtml_with starts it through.
bool under_emulator();
// Runs the built zirnhtml with SIGPIPE and SIGXFSZ at their default
// dispositions and no descriptor but 0, 1 and 2 open, as from a shell.
program_run run_zirnhtml_with(const std::vector<std::string>& args, const run_setup& setup);

// A helper process beside the program (a FIFO's writer or reader, a
// typist), running `body` and exiting with its result.
pid_t start_helper(const std::function<int()>& body);
// Its exit status after at most `seconds`; -1 when it had to be killed.
int finish_helper(pid_t helper, int seconds);

// A pseudo-terminal in its default (canonical) mode: what is written to
// `master` is typed on the terminal whose device is `slave_name`.
struct pseudo_terminal {
    int master = -1;
    int slave = -1;
    std::string slave_name;
    char end_of_file = 0; // the end-of-file key (VEOF), Ctrl-D by default
    ~pseudo_terminal();
};
// False, with the reason in `why`, where the system has none to give.
bool open_pseudo_terminal(pseudo_terminal* terminal, std::string* why);
#endif

// A fresh, empty folder for one test, removed with everything in it when
// the test process ends, whether its tests passed or failed.
std::string scratch_dir(const std::string& name);

} // namespace zirnhtml_test

/*
 * Gives the tests their expected texts and sizes, their files and scratch folders, and the ways to
 * start the built program and learn how it ended. On Windows a run goes through cmd, or through a
 * started process that finish_zirnhtml later waits for and closes; elsewhere run_zirnhtml_with
 * forks, prepares the child and collects its output and status in one loop. Runs with a time limit
 * end in a kill and a timed_out mark, so a hanging program cannot hang the suite. Captured output
 * on Windows passes through files under scratch_dir, and on other systems through a pipe. The
 * console and terminal helpers let a test type keys and send stops as a user would.
 */
#include "support.h"

#include "model.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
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

#ifdef _WIN32
namespace {

// Nothing inside the argument is escaped, so it must hold no quote of its own and must not end in
// a backslash, which would take the closing quote with it.
std::string quoted(const std::string& arg) {
    return "\"" + arg + "\"";
}

} // namespace
#endif

const std::vector<std::size_t>& edge_block_sizes() {
    static const std::vector<std::size_t> sizes{1,    2,    3,    7,    16,   1021,
                                                1022, 1023, 1024, 4099, 65536};
    return sizes;
}

const std::vector<std::size_t>& edge_slice_sizes() {
    static const std::vector<std::size_t> sizes{1, 2, 3, 7, 63, 64, 65, 1021, 1022, 1024, 0};
    return sizes;
}

std::string known_log_path(const std::string& name) {
    if (name == "session") return std::string(ZIRNHTML_EXAMPLES) + "/session.log";
    return std::string(ZIRNHTML_FIXTURES) + "/" + name + ".log";
}

std::string console_lines(const std::string& text) {
#ifdef _WIN32
    std::string out;
    for (char c : text) {
        // Each LF gets a CR whatever stands before it, as text-mode output does: "a\r\n" becomes
        // "a\r\r\n".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

std::string usage_text() {
    return console_lines("Zirn ANSI Log -> HTML\n"
                         "\n"
                         "Usage:\n"
                         "zirnhtml.exe logfile htmlfile\n");
}

std::string file_message(const std::string& name, const std::string& what) {
    return console_lines("The file " + name + " was not " + what + "\n");
}

std::string coloured_lines(std::size_t size, const std::string& words) {
    std::string log;
    for (int line = 0; log.size() < size; ++line)
        log += "\x1B[1;3" + std::to_string(1 + line % 7) + "mline " + std::to_string(line) + words +
               "\x1B[0m\r\n";
    return log;
}

std::string read_file(const std::string& path) {
    // Binary mode keeps CR LF as stored, and u8path reads the name as UTF-8 on every platform.
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    // For an empty file this sets the fail bit of the string stream, which is harmless: str()
    // still gives the empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

int own_process_id() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Every folder scratch_dir gives lies in one folder of this test process,
// removed when the process ends however its tests went (a failed assertion
// returns normally). A helper process forked from the test leaves it alone:
// it ends in _exit, and the owner's process id is checked as well.
class scratch_root {
  public:
    scratch_root()
        : owner_(own_process_id()), path_(std::filesystem::temp_directory_path() /
                                          ("zirnhtml-tests-" + std::to_string(owner_))) {
        // A process id can come round again, so a folder left by an earlier process with this id
        // is emptied before use.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~scratch_root() {
        if (own_process_id() != owner_) return;
        // The calls below report into this instead of throwing, because an exception that leaves a
        // destructor ends the process.
        std::error_code ignored;
        // A test may leave a folder it made read-only; its owner may still
        // empty it once the modes allow it.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        // The loop body sees a folder before the increment enters it, so its modes are opened just
        // before it has to be read.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_root(const scratch_root&) = delete;
    scratch_root& operator=(const scratch_root&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    // Must stay declared before path_: members are initialised in this order, and the folder's
    // name is built from owner_.
    int owner_;
    std::filesystem::path path_;
};

} // namespace

std::string scratch_dir(const std::string& name) {
    namespace fs = std::filesystem;
    // Made on the first call and destroyed at normal exit, which is what removes the folders.
    static const scratch_root root;
    const fs::path dir = root.path() / name;
    // A second call with the same name throws away what the first one left, so tests that need
    // their files at the same time must use different names.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.u8string();
}

bool page_comes_to(const std::string& path, const std::string& bytes) {
    for (int wait = 0; wait < 500; ++wait) {
        // A missing file counts as an empty one, so waiting for empty bytes succeeds at once when
        // there is no file. The wait is 500 rounds of 10 ms, plus the time the reads take.
        std::string now;
        if (std::filesystem::exists(std::filesystem::u8path(path))) now = read_file(path);
        if (now == bytes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

#ifdef _WIN32
namespace {

std::string fresh_output_file() {
    // The number gives each run a folder of its own; with a shared name, scratch_dir would delete
    // the output of a program still running.
    static int runs = 0;
    return scratch_dir("stdout-" + std::to_string(++runs)) + "/stdout";
}

std::string program_command(const std::vector<std::string>& args) {
    std::string command = quoted(ZIRNHTML_EXE);
    for (const std::string& arg : args)
        command += " " + quoted(arg);
    return command;
}

std::wstring wide(const std::string& text) {
    return std::filesystem::u8path(text).wstring();
}

} // namespace

// For the argument a and the redirection > o, cmd receives ""exe" "a" > o" and runs what is left
// without the outer quotes. The result is the status that cmd passes on.
int run_zirnhtml_redirected(const std::vector<std::string>& args, const std::string& redirections) {
    // cmd /c strips one pair of quotes.
    const std::string command = "\"" + program_command(args) + " " + redirections + "\"";
    // Wide, so that names outside the console's code page reach the program.
    return _wsystem(std::filesystem::u8path(command).wstring().c_str());
}

program_run run_zirnhtml(const std::vector<std::string>& args) {
    const std::string output_file = fresh_output_file();
    // cmd returns only after the program has ended, so the output file is complete when it is
    // read. This way of running has no time limit.
    const int status = run_zirnhtml_redirected(args, "> " + quoted(output_file));
    program_run run{status, read_file(output_file)};
    std::filesystem::remove(output_file);
    return run;
}

started_program start_zirnhtml(const std::vector<std::string>& args, unsigned long creation_flags) {
    std::vector<std::wstring> wide_args;
    for (const std::string& arg : args)
        wide_args.push_back(wide(arg));
    return start_zirnhtml_wide(wide_args, creation_flags);
}

// Without a handle from the caller, the output goes to a new file whose name travels in the
// result, for finish_zirnhtml to read and remove. With one, output_file stays empty and the handle
// remains the caller's to close.
started_program start_zirnhtml_wide(const std::vector<std::wstring>& args,
                                    unsigned long creation_flags, void* output) {
    HANDLE own_output = nullptr;
    std::string output_file;
    if (output == nullptr) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        output_file = fresh_output_file();
        own_output = CreateFileW(wide(output_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                 &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (own_output == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot create its output");
    }
    try {
        started_program program = start_zirnhtml_with_handles(
            args, creation_flags, GetStdHandle(STD_INPUT_HANDLE),
            output != nullptr ? output : own_output, GetStdHandle(STD_ERROR_HANDLE));
        program.output_file = output_file;
        // The child holds its own inherited copy. This one is closed on both paths, since a handle
        // left open here would stop the file from being removed later.
        if (own_output != nullptr) CloseHandle(own_output);
        return program;
    } catch (...) {
        if (own_output != nullptr) CloseHandle(own_output);
        throw;
    }
}

started_program start_zirnhtml_with_handles(const std::vector<std::wstring>& args,
                                            unsigned long creation_flags, void* input, void* output,
                                            void* error) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below are ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    // The program's path comes first because CreateProcessW gets no separate program name and
    // takes it from the first word; the quotes keep a path with spaces whole. Arguments are quoted
    // without escaping, as in quoted().
    std::wstring command = L"\"" + wide(ZIRNHTML_EXE) + L"\"";
    for (const std::wstring& arg : args)
        command += L" \"" + arg + L"\"";
    PROCESS_INFORMATION started{};
    // Wine's CreateProcess fails, now and then, when the child dies while
    // Wine itself starts it, before any of zirnhtml runs: that start is
    // tried again, and said with its error when it never comes.
    BOOL ok = FALSE;
    DWORD start_error = 0;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        if (attempt > 0) Sleep(200);
        // CreateProcessW may write into the command line, so it gets the string's own buffer and
        // not a constant. The TRUE lets the child inherit handles, which the redirected streams
        // depend on.
        ok = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, creation_flags, nullptr,
                            nullptr, &startup, &started);
        // Read at once, before another call such as Sleep can replace it.
        if (!ok) start_error = GetLastError();
    }
    if (!ok)
        throw std::runtime_error("cannot start " + std::string(ZIRNHTML_EXE) + ": error " +
                                 std::to_string(start_error));
    // Only the process handle is kept; it belongs to the started_program until finish_zirnhtml
    // closes it.
    CloseHandle(started.hThread);
    started_program program;
    program.process = started.hProcess;
    program.id = started.dwProcessId;
    return program;
}

// To be called once for each started program: it closes the process handle and sets it to null. A
// run that was killed reports status 255 together with timed_out.
program_run finish_zirnhtml(started_program& program, int seconds) {
    const HANDLE process = static_cast<HANDLE>(program.process);
    program_run run{-1, "", false};
    if (WaitForSingleObject(process, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
        TerminateProcess(process, 255);
        // TerminateProcess returns before the process is gone; this wait makes the exit code final
        // and releases the output file.
        WaitForSingleObject(process, INFINITE);
        run.timed_out = true;
    }
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    program.process = nullptr;
    run.status = static_cast<int>(status);
    // The name is empty when the caller supplied the output handle; run.output then stays empty.
    if (!program.output_file.empty()) {
        run.output = read_file(program.output_file);
        std::filesystem::remove(program.output_file);
    }
    return run;
}

bool under_wine() {
    // Wine's ntdll exports this function and the one in Windows does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

namespace {

BOOL WINAPI ignore_stops(DWORD event) {
    // TRUE marks the event as handled, so the default handler, which would end this process, is
    // not reached. Other events, such as closing the console, are passed on.
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

constexpr DWORD standard_streams[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// The console's own input or screen, inheritable.
HANDLE open_console(const wchar_t* name) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherited, OPEN_EXISTING, 0, nullptr);
}

bool console_works() {
    const HANDLE screen = open_console(L"CONOUT$");
    if (screen == INVALID_HANDLE_VALUE) return false;
    // A console can be opened and still fail when used, so it is asked for its screen's size as
    // well.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const bool works = GetConsoleScreenBufferInfo(screen, &info) != 0;
    CloseHandle(screen);
    return works;
}

} // namespace

own_console::own_console() {
    for (std::size_t i = 0; i < 3; ++i)
        saved_[i] = GetStdHandle(standard_streams[i]);
    // An existing console is kept only under Wine and only if it works; in every other case a new
    // one is made.
    allocated_ = !(under_wine() && console_works());
    if (allocated_) {
        // A process can be attached to one console only, so AllocConsole would fail without this.
        FreeConsole();
        ready_ = AllocConsole() != 0;
        for (std::size_t i = 0; i < 3; ++i) {
            console_[i] = GetStdHandle(standard_streams[i]);
            // AllocConsole may have replaced the standard handles; the new ones are remembered for
            // the destructor and the test's own put back.
            SetStdHandle(standard_streams[i], saved_[i]);
        }
    } else {
        ready_ = true;
    }
    ready_ = ready_ && SetConsoleCtrlHandler(ignore_stops, TRUE) != 0;
    // Opened after the switch, so that the names lead to the console now attached.
    input_ = open_console(L"CONIN$");
    screen_ = open_console(L"CONOUT$");
}

// FreeConsole closes the standard handles that AllocConsole gave: those
// are put back for it, not the test's own.
own_console::~own_console() {
    for (HANDLE handle : {input_, screen_})
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    SetConsoleCtrlHandler(ignore_stops, FALSE);
    if (!allocated_) return;
    for (std::size_t i = 0; i < 3; ++i)
        SetStdHandle(standard_streams[i], console_[i]);
    FreeConsole();
    for (std::size_t i = 0; i < 3; ++i)
        SetStdHandle(standard_streams[i], saved_[i]);
}

bool own_console::usable(std::string* why) const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    DWORD mode = 0;
    if (ready_ && GetConsoleScreenBufferInfo(screen_, &info) && GetConsoleMode(input_, &mode))
        return true;
    *why = "the console's screen or input does not work: error " + std::to_string(GetLastError()) +
           (under_wine() ? " (Wine gives a working console only to a process started on a "
                           "terminal: run the suite on one, as .ci/run does under script)"
                         : "");
    return false;
}

bool own_console::send_ctrl_c() {
    // Group 0 means every process on this console, this one included, which is why ignore_stops
    // has to be installed.
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}

bool own_console::send(unsigned long event, const started_program& program) {
    if (event != CTRL_CLOSE_EVENT && GenerateConsoleCtrlEvent(event, 0)) return true;
    // The address is looked up in this process and used in the other. That works because system
    // libraries sit at the same address in processes of the same bitness, so test and program must
    // match in that.
    const FARPROC routine = GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine");
    if (routine == nullptr) return false;
    LPTHREAD_START_ROUTINE start = nullptr;
    static_assert(sizeof start == sizeof routine, "a function's address");
    std::memcpy(&start, &routine, sizeof start);
    // The event number travels as the thread's argument. The thread is not waited for, so the
    // program's handlers may still be running when send returns.
    const HANDLE thread =
        CreateRemoteThread(static_cast<HANDLE>(program.process), nullptr, 0, start,
                           reinterpret_cast<void*>(std::uintptr_t{event}), 0, nullptr);
    if (thread == nullptr) return false;
    CloseHandle(thread);
    return true;
}

bool own_console::type(const std::wstring& keys) const {
    std::vector<INPUT_RECORD> presses;
    for (const wchar_t key : keys) {
        // Each key becomes a press and a release, so two keys give four records; the call succeeds
        // only if all of them were put.
        for (const BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD press{};
            press.EventType = KEY_EVENT;
            press.Event.KeyEvent.bKeyDown = down;
            press.Event.KeyEvent.wRepeatCount = 1;
            press.Event.KeyEvent.wVirtualKeyCode = key == L'\r' ? VK_RETURN : 0;
            press.Event.KeyEvent.uChar.UnicodeChar = key;
            presses.push_back(press);
        }
    }
    DWORD put = 0;
    return WriteConsoleInputW(input_, presses.data(), static_cast<DWORD>(presses.size()), &put) &&
           put == presses.size();
}

bool own_console::flush_input() const {
    const bool typed = type(L"\r");
    // Gives a stale read time to take the Enter; the flush then drops it if no read did.
    Sleep(300);
    return FlushConsoleInputBuffer(input_) != 0 && typed;
}

bool own_console::clear() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return false;
    // Counts the whole screen buffer, not just the visible window: 80 columns by 300 rows make
    // 24000 cells.
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    return FillConsoleOutputCharacterW(screen_, L' ', cells, COORD{0, 0}, &done) &&
           SetConsoleCursorPosition(screen_, COORD{0, 0});
}

// Rows count from 0 at the top of the buffer. A failed read gives an empty string too, just like a
// blank row.
std::wstring own_console::row(int row) const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return L"";
    std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD got = 0;
    if (!ReadConsoleOutputCharacterW(screen_, &cells[0], static_cast<DWORD>(cells.size()),
                                     COORD{0, static_cast<SHORT>(row)}, &got))
        return L"";
    cells.resize(got);
    // On a blank row the search gives npos, and npos + 1 is 0, so everything is erased.
    cells.erase(cells.find_last_not_of(L' ') + 1);
    return cells;
}
#else
namespace {

using clock = std::chrono::steady_clock;

int status_of(int raw) {
    // Follows the shell's convention: exit 3 gives 3, and death by SIGKILL, signal 9, gives 137.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// The child's side of run_zirnhtml_with, between fork and exec.
[[noreturn]] void start_program(char* const* argv, const run_setup& setup, int output) {
    if (setup.terminal_session) {
        // Only a session leader without a terminal can take one as its controlling terminal, so
        // setsid comes first.
        setsid();
        ioctl(setup.terminal >= 0 ? setup.terminal : setup.input, TIOCSCTTY, 0);
    }
    if (setup.input == closed_stream) {
        close(0);
    } else {
        const int input = setup.input >= 0 ? setup.input : open("/dev/null", O_RDONLY);
        dup2(input, 0);
    }
    if (output == closed_stream)
        close(1);
    else
        dup2(output, 1);
    if (setup.error == closed_stream)
        close(2);
    else if (setup.error >= 0)
        dup2(setup.error, 2);
    const long open_max = sysconf(_SC_OPEN_MAX);
    // Runs after the dup2 calls, since the descriptors they copy from are closed here. 65536 is
    // the bound when the system's limit is unknown or larger; a limit of 1024 closes 3 to 1023.
    for (int fd = 3; fd < (open_max > 0 && open_max < 65536 ? open_max : 65536); ++fd)
        close(fd);
    // Whatever the test runner does with these, the program meets them as
    // a shell leaves them.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    // Comes after the defaults, so a test may ask for SIGPIPE to be ignored. Ignored signals stay
    // ignored across exec.
    for (const int signal : setup.ignored_signals)
        std::signal(signal, SIG_IGN);
    // The mask of blocked signals also survives exec; a signal blocked in the test runner would
    // never reach the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup.address_space_limit != RLIM_INFINITY) {
        // The soft and hard limits are equal, so an unprivileged program cannot raise its own.
        const rlimit limit{setup.address_space_limit, setup.address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (setup.file_size_limit != RLIM_INFINITY) {
        const rlimit limit{setup.file_size_limit, setup.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(argv[0], argv);
    // Reached only when execv fails; the test then sees status 127, as from a shell. _exit skips
    // the exit handlers and buffered output copied from the test process.
    _exit(127);
}

// The emulator's command, or nothing when the program runs on this machine.
std::vector<std::string> emulator_words() {
    return {ZIRNHTML_EMULATOR_WORDS};
}

} // namespace

bool under_emulator() {
    return !emulator_words().empty();
}

program_run run_zirnhtml(const std::vector<std::string>& args) {
    return run_zirnhtml_with(args, run_setup{});
}

program_run run_zirnhtml_with(const std::vector<std::string>& args, const run_setup& setup) {
    std::vector<std::string> words = emulator_words();
    words.push_back(ZIRNHTML_EXE);
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into words, which must not change from here on. The list is finished
    // before the fork, so the child has nothing to allocate.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int capture[2] = {-1, -1};
    // The pipe is made only for the default output; otherwise run.output stays empty.
    if (setup.output == -1 && pipe(capture) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0)
        start_program(argv.data(), setup, setup.output != -1 ? setup.output : capture[1]);
    // The parent's copy of the write end must go, or the read below would never see the end of the
    // output.
    if (capture[1] >= 0) close(capture[1]);
    // Runs before any output is read and before the deadline is set, so it must not wait for a
    // program that could fill the pipe.
    if (setup.started) setup.started(child);

    program_run run{-1, "", false};
    const clock::time_point deadline = clock::now() + std::chrono::seconds(setup.seconds);
    bool reaped = false;
    int reading = capture[0];
    // Both conditions are needed: output may still lie in the pipe after the program has exited,
    // and a program may close its output long before it exits.
    while (!reaped || reading >= 0) {
        if (reading >= 0) {
            pollfd ready{reading, POLLIN, 0};
            // The 20 ms limit lets the loop come back to the exit check and the deadline while the
            // program is silent.
            if (poll(&ready, 1, 20) > 0) {
                char buffer[4096];
                const ssize_t got = read(reading, buffer, sizeof buffer);
                if (got > 0)
                    run.output.append(buffer, static_cast<std::size_t>(got));
                else {
                    close(reading);
                    reading = -1;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        int raw = 0;
        if (!reaped && waitpid(child, &raw, WNOHANG) == child) {
            reaped = true;
            run.status = status_of(raw);
        }
        if (clock::now() > deadline) {
            // If the program has already been reaped, but another process still holds the pipe
            // open, its real status is kept and the run does not count as timed out.
            if (!reaped) {
                kill(child, SIGKILL);
                waitpid(child, &raw, 0);
                run.status = status_of(raw);
                run.timed_out = true;
            }
            if (reading >= 0) close(reading);
            break;
        }
    }
    return run;
}

pid_t start_helper(const std::function<int()>& body) {
    const pid_t helper = fork();
    if (helper < 0) throw std::runtime_error("fork failed");
    // The child leaves here and never returns into the test. Only the low 8 bits of the result
    // reach finish_helper.
    if (helper == 0) _exit(body());
    return helper;
}

int finish_helper(pid_t helper, int seconds) {
    const clock::time_point deadline = clock::now() + std::chrono::seconds(seconds);
    int raw = 0;
    while (waitpid(helper, &raw, WNOHANG) != helper) {
        if (clock::now() > deadline) {
            kill(helper, SIGKILL);
            // Reaps the killed helper, so that no zombie stays behind. The -1 cannot be mistaken
            // for a status, as status_of gives no negative value here.
            waitpid(helper, &raw, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_of(raw);
}

pseudo_terminal::~pseudo_terminal() {
    // -1 marks an end that was never opened, so a terminal that open_pseudo_terminal gave up on
    // halfway is released as well.
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
}

bool open_pseudo_terminal(pseudo_terminal* terminal, std::string* why) {
#ifndef __linux__
    (void)terminal;
    *why = "the terminal cases are written for Linux's terminal driver";
    return false;
#else
    // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal, which leaves
    // it free for the session that start_program sets up. The slave can be opened only after
    // grantpt and unlockpt.
    terminal->master = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal->master < 0 || grantpt(terminal->master) != 0 || unlockpt(terminal->master) != 0 ||
        ptsname(terminal->master) == nullptr) {
        *why = "no pseudo-terminal: " + std::string(std::strerror(errno));
        return false;
    }
    // ptsname returns a buffer that its next call may overwrite, so the name is copied.
    terminal->slave_name = ptsname(terminal->master);
    terminal->slave = open(terminal->slave_name.c_str(), O_RDWR | O_NOCTTY);
    termios modes{};
    if (terminal->slave < 0 || tcgetattr(terminal->slave, &modes) != 0) {
        *why = "cannot open " + terminal->slave_name + ": " + std::strerror(errno);
        return false;
    }
    // The end-of-file key has its meaning only in canonical mode, so a test that types it relies
    // on this.
    if ((modes.c_lflag & ICANON) == 0) {
        *why = terminal->slave_name + " does not start in canonical mode";
        return false;
    }
    terminal->end_of_file = static_cast<char>(modes.c_cc[VEOF]);
    return true;
#endif
}
#endif

} // namespace zirnhtml_test

// The files of a run on Windows: wide names, Win32 handles, ReadFile and
// WriteFile as they are, and the messages on a console in UTF-16.
#include "log_files.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include <windows.h>

namespace zirnhtml {
namespace {

// One ReadFile or WriteFile moves at most this much, inside a DWORD.
constexpr std::size_t max_transfer = std::size_t{1} << 30;

HANDLE handle_of(const open_file& file) {
    return reinterpret_cast<HANDLE>(file.handle);
}

bool open_name(const wchar_t* name, DWORD access, DWORD share, DWORD disposition, open_file* file) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    const HANDLE handle =
        CreateFileW(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file->handle = reinterpret_cast<std::intptr_t>(handle);
    file->ended = false;
    return true;
}

// The console's control handler runs on a thread that the system starts
// for each event; to end a live log it must reach the thread that reads it.
// That is all it shares, set once before the handler is installed: the
// reading thread, to cancel its read of the log; two events, "stop asked"
// and "reads over" (the log has ended, by a stop or by its own end), which
// carry the news between the two threads; the log, whose bytes at the stop
// the handler counts before it sets "stop asked"; and, under the lock,
// whether the reader is inside its read of the log, the one call that the
// handler may cancel: a page write is never cut.
struct stop_link {
    HANDLE reader = nullptr;
    HANDLE log = nullptr;
    DWORD held = 0; // what a pipe log held at the stop; read once "stop asked" is set
    HANDLE stop = nullptr;
    HANDLE reads_over = nullptr;
    SRWLOCK lock = SRWLOCK_INIT;
    bool reading = false; // under `lock`
};

stop_link& the_stop_link() {
    static stop_link link;
    return link;
}

bool stop_asked(const open_file& log) {
    return log.interrupt_signals != 0 &&
           WaitForSingleObject(the_stop_link().stop, 0) == WAIT_OBJECT_0;
}

void mark_reading(bool reading) {
    stop_link& link = the_stop_link();
    AcquireSRWLockExclusive(&link.lock);
    link.reading = reading;
    ReleaseSRWLockExclusive(&link.lock);
}

// The reader may be inside its read of the log or just about to start one:
// that read is cancelled until the reader says it reads no more. Anything
// else it does (a page write, the page's flush) goes on.
DWORD WINAPI cancel_reads(void*) {
    stop_link& link = the_stop_link();
    while (WaitForSingleObject(link.reads_over, 10) == WAIT_TIMEOUT) {
        AcquireSRWLockExclusive(&link.lock);
        if (link.reading) CancelSynchronousIo(link.reader);
        ReleaseSRWLockExclusive(&link.lock);
    }
    return 0;
}

BOOL WINAPI on_console_stop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    stop_link& link = the_stop_link();
    // A second stop acts as the default does: the process ends.
    if (WaitForSingleObject(link.stop, 0) == WAIT_OBJECT_0) return FALSE;
    // What a pipe holds now is still read, and no more, so that a writer
    // that goes on writing cannot keep the run going.
    DWORD available = 0;
    if (GetFileType(link.log) == FILE_TYPE_PIPE &&
        PeekNamedPipe(link.log, nullptr, 0, nullptr, &available, nullptr))
        link.held = available;
    SetEvent(link.stop);
    // Once this returns the system ends a closing console's process: the
    // run ends it first, when the page is closed.
    if (event == CTRL_CLOSE_EVENT) {
        cancel_reads(nullptr);
        Sleep(INFINITE);
    }
    // The cancelling goes on a thread of its own: a handler that waits
    // would hold back the next stop (Wine calls the handlers under a lock).
    const HANDLE canceller = CreateThread(nullptr, 0, cancel_reads, nullptr, 0, nullptr);
    if (canceller == nullptr)
        cancel_reads(nullptr);
    else
        CloseHandle(canceller);
    return TRUE;
}

// The log's read: while a stop may come, marked as the one call that the
// handler may cancel, and not started once a stop has been asked.
BOOL read_log_once(open_file* log, char* buffer, DWORD wanted, DWORD* got) {
    if (log->interrupt_signals == 0) return ReadFile(handle_of(*log), buffer, wanted, got, nullptr);
    mark_reading(true);
    const BOOL read = !stop_asked(*log) && ReadFile(handle_of(*log), buffer, wanted, got, nullptr);
    const DWORD error = GetLastError();
    mark_reading(false);
    SetLastError(error);
    return read;
}

// The log has ended, by a stop or by its own end: the handler stops
// cancelling.
std::size_t end_log(open_file* log) {
    log->ended = true;
    if (log->interrupt_signals != 0) SetEvent(the_stop_link().reads_over);
    return 0;
}

// A stop: what the pipe held when it came is still read. A console gives
// nothing more: a line being typed is not yet given.
void take_stop(open_file* log) {
    log->held = the_stop_link().held;
    log->stopped = true;
}

// After a stop: the bytes held when it was taken. They are in the pipe, so
// the read does not wait.
std::size_t read_held(open_file* log, char* buffer, DWORD wanted) {
    if (log->held > 0) {
        DWORD got = 0;
        const DWORD chunk = wanted < log->held ? wanted : static_cast<DWORD>(log->held);
        if (ReadFile(handle_of(*log), buffer, chunk, &got, nullptr) && got > 0) {
            log->held -= got;
            return got;
        }
    }
    return end_log(log);
}

std::size_t read_log(void* context, char* buffer, std::size_t capacity, bool* failed) {
    auto* log = static_cast<open_file*>(context);
    if (log->ended) return 0;
    const DWORD wanted = static_cast<DWORD>(capacity < max_transfer ? capacity : max_transfer);
    if (!log->stopped && stop_asked(*log)) take_stop(log);
    if (log->stopped) return read_held(log, buffer, wanted);
    DWORD got = 0;
    const BOOL read = read_log_once(log, buffer, wanted, &got);
    if (read && got > 0) return got;
    const DWORD error = GetLastError();
    if (stop_asked(*log)) {
        take_stop(log);
        return read_held(log, buffer, wanted);
    }
    // The end of a file is the end of the log, not a fault.
    if (!read && error != ERROR_HANDLE_EOF) *failed = true;
    return end_log(log);
}

// A pipe ends when its writer closes it (a broken pipe) or its server
// disconnects it. A read of 0 bytes is the writer's write of 0 bytes, not
// the end: the next read waits for bytes as any read of a pipe does.
std::size_t read_pipe(void* context, char* buffer, std::size_t capacity, bool* failed) {
    auto* log = static_cast<open_file*>(context);
    if (log->ended) return 0;
    const DWORD wanted = static_cast<DWORD>(capacity < max_transfer ? capacity : max_transfer);
    for (;;) {
        if (!log->stopped && stop_asked(*log)) take_stop(log);
        if (log->stopped) return read_held(log, buffer, wanted);
        DWORD got = 0;
        if (read_log_once(log, buffer, wanted, &got)) {
            if (got > 0) return got;
            continue;
        }
        const DWORD error = GetLastError();
        // A read cut by the stop: taken at the top.
        if (stop_asked(*log)) continue;
        if (error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED) *failed = true;
        return end_log(log);
    }
}

// A pipe with no byte in it: the read would wait for the writer. When the
// writer has gone PeekNamedPipe fails, and the read returns at once.
bool pipe_would_wait(void* context) {
    const auto* log = static_cast<const open_file*>(context);
    if (log->ended) return false;
    DWORD available = 0;
    return PeekNamedPipe(handle_of(*log), nullptr, 0, nullptr, &available, nullptr) &&
           available == 0;
}

// A console read waits for a line to be typed.
bool console_would_wait(void* context) {
    return !static_cast<const open_file*>(context)->ended;
}

bool write_page(void* context, const char* data, std::size_t size) {
    const HANDLE handle = handle_of(*static_cast<open_file*>(context));
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(size < max_transfer ? size : max_transfer);
        DWORD put = 0;
        if (!WriteFile(handle, data, chunk, &put, nullptr) || put == 0) return false;
        data += put;
        size -= put;
    }
    return true;
}

// A file's identity: the volume serial number and the file id. Where the
// file system gives the 128-bit id (FileIdInfo, from Windows 8 and Server
// 2012 on) that one is used, else the 64-bit file index.
struct file_identity {
    ULONGLONG volume = 0;
    unsigned char id[16] = {};
};

bool long_identity(HANDLE handle, file_identity* identity) {
    FILE_ID_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info)) return false;
    identity->volume = info.VolumeSerialNumber;
    static_assert(sizeof identity->id == sizeof info.FileId.Identifier, "128-bit file id");
    std::memcpy(identity->id, info.FileId.Identifier, sizeof identity->id);
    return true;
}

bool short_identity(HANDLE handle, file_identity* identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity->volume = info.dwVolumeSerialNumber;
    const ULONGLONG index = (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    std::memcpy(identity->id, &index, sizeof index);
    return true;
}

bool same_identity(const file_identity& one, const file_identity& two) {
    return one.volume == two.volume && std::memcmp(one.id, two.id, sizeof one.id) == 0;
}

// The bytes that the lock witness tries in turn: far past the end of any
// log, so that no reader or writer of the file's own bytes meets the lock;
// more than one, since another program may hold a lock over one of them.
constexpr ULONGLONG witness_bytes[] = {0xFFFFFFFFFFFFFFF0ULL, 0x7FFFFFFFFFFFFFF0ULL,
                                       0x3FFFFFFFFFFFFFF0ULL, 0xFFFFFFFFFFFF0000ULL};

OVERLAPPED at_byte(ULONGLONG byte) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(byte & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(byte >> 32);
    return at;
}

bool lock_byte(HANDLE handle, ULONGLONG byte) {
    OVERLAPPED at = at_byte(byte);
    return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
           0;
}

void unlock_byte(HANDLE handle, ULONGLONG byte) {
    OVERLAPPED at = at_byte(byte);
    UnlockFileEx(handle, 0, 1, 0, &at);
}

enum class lock_answer { same, other, unknown };

// A byte-range lock belongs to the file, not to the handle or the name
// that reached it: a byte locked through `one` and then refused through
// `two` with a lock violation is one file, even where the two handles show
// different identities (as a hard link across Wine's drives does). When no
// byte can be locked through `one` (a pipe, a device, the whole range
// locked by another program) the locks say nothing.
lock_answer locks_say(HANDLE one, HANDLE two) {
    for (const ULONGLONG byte : witness_bytes) {
        if (!lock_byte(one, byte)) continue;
        const bool refused = !lock_byte(two, byte);
        const DWORD error = GetLastError();
        if (!refused) unlock_byte(two, byte);
        unlock_byte(one, byte);
        if (!refused) return lock_answer::other;
        if (error != ERROR_LOCK_VIOLATION) return lock_answer::unknown;
        // Refused for `one`'s lock only if `two` may take the byte once that
        // lock is gone; else another program holds it over `two`'s file.
        if (!lock_byte(two, byte)) continue;
        unlock_byte(two, byte);
        return lock_answer::same;
    }
    return lock_answer::unknown;
}

// Whether the file lies on a network drive, where a failed write-back may
// show only when its buffers are flushed. A disk file whose drive cannot be
// told counts as one.
bool on_network_drive(HANDLE handle) {
    if (GetFileType(handle) != FILE_TYPE_DISK) return false;
    // Room for the longest name Windows has, so that no name is too long.
    static constexpr DWORD longest = 32768;
    wchar_t path[longest];
    const DWORD length = GetFinalPathNameByHandleW(handle, path, longest, VOLUME_NAME_DOS);
    if (length == 0 || length >= longest) return true;
    // \\?\UNC\server\share\... or \\?\X:\...
    if (std::wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) return true;
    if (length < 6 || std::wcsncmp(path, L"\\\\?\\", 4) != 0 || path[5] != L':') return true;
    const wchar_t root[] = {path[4], L':', L'\\', L'\0'};
    return GetDriveTypeW(root) == DRIVE_REMOTE;
}

} // namespace

bool open_log(const arg_char* name, open_file* log) {
    return open_name(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     OPEN_EXISTING, log);
}

bool open_page(const arg_char* name, open_file* page) {
    // OPEN_ALWAYS keeps an existing file's bytes: it may be the log.
    return open_name(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, page);
}

namespace {

// `locks` as locks_say gave it for the two handles.
bool same_handles(HANDLE one, HANDLE two, lock_answer locks) {
    const DWORD kind = GetFileType(one);
    if (kind != GetFileType(two)) return false;
    // Both witnesses come from the open handles, never from the names, so
    // a drive letter, a \\?\ or \\.\ prefix or an extension such as .bat
    // or .exe changes nothing. The files are one when either says so.
    if (locks == lock_answer::same) return true;
    // Both ids of one kind are compared: a 128-bit id and a file index are
    // not comparable. Without the locks' word, the same file id counts as
    // one file on any volume: one file reached through two drives shows two
    // volume numbers under Wine.
    file_identity a;
    file_identity b;
    bool known = long_identity(one, &a) && long_identity(two, &b);
    if (!known) known = short_identity(one, &a) && short_identity(two, &b);
    if (known) {
        // A volume serial number of 0 names no volume: Wine gives it to
        // every file system that holds no drive's root, so two files there
        // may show one id. Where the locks saw two files, they are two.
        if (locks == lock_answer::other && a.volume == 0 && b.volume == 0) return false;
        if (locks == lock_answer::unknown) a.volume = b.volume;
        return same_identity(a, b);
    }
    // No identity at all: a disk file counts as the log, so that it is not
    // emptied on a guess; pipes and devices are never emptied.
    return kind == FILE_TYPE_DISK;
}

} // namespace

bool same_file(const open_file& first, const open_file& second) {
    const HANDLE one = handle_of(first);
    const HANDLE two = handle_of(second);
    if (GetFileType(one) != GetFileType(two)) return false;
    return same_handles(one, two, locks_say(one, two));
}

bool empty_page(const open_file& page) {
    if (GetFileType(handle_of(page)) != FILE_TYPE_DISK) return true;
    // Freshly opened, the file position is 0: the end moves there.
    return SetEndOfFile(handle_of(page)) != 0;
}

byte_source file_source(open_file* log) {
    const HANDLE handle = handle_of(*log);
    DWORD mode = 0;
    switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE:
        return {read_pipe, log, pipe_would_wait};
    case FILE_TYPE_CHAR:
        if (GetConsoleMode(handle, &mode)) return {read_log, log, console_would_wait};
        return {read_log, log};
    default:
        // A disk file never waits for its bytes.
        return {read_log, log};
    }
}

byte_sink file_sink(open_file* page) {
    return {write_page, page};
}

bool close_file(const open_file& file) {
    return CloseHandle(handle_of(file)) != 0;
}

void report_write_faults() {
    // Nothing to arrange: WriteFile reports a closed pipe or a full disk as
    // an error, and there are no signals for them.
}

bool close_page(const open_file& page) {
    const HANDLE handle = handle_of(page);
    // A network drive may write the page back only when its buffers are
    // flushed, and a failure then is reported by the flush alone, not by
    // CloseHandle. A local disk's write-back is left to the system: a flush
    // to the disk would make every run wait for it.
    const bool flushed = !on_network_drive(handle) || FlushFileBuffers(handle) != 0;
    return close_file(page) && flushed;
}

void end_log_on_interrupt(open_file* log) {
    const HANDLE handle = handle_of(*log);
    DWORD mode = 0;
    const DWORD kind = GetFileType(handle);
    if (kind != FILE_TYPE_PIPE && !(kind == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode)))
        return;
    stop_link& link = the_stop_link();
    link.log = handle;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &link.reader,
                         0, FALSE, DUPLICATE_SAME_ACCESS))
        return;
    link.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    link.reads_over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (link.stop == nullptr || link.reads_over == nullptr) return;
    if (SetConsoleCtrlHandler(on_console_stop, TRUE)) log->interrupt_signals = 1;
}

namespace {

// A standard stream may take a message unless it is the log or the page.
// A console shows a message and keeps nothing.
bool takes_messages(HANDLE stream, named_file log, named_file page) {
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (GetConsoleMode(stream, &mode)) return true;
    for (const named_file& file : {log, page}) {
        if (file.file != nullptr) {
            const HANDLE other = handle_of(*file.file);
            lock_answer locks = locks_say(stream, other);
            if (locks == lock_answer::unknown) locks = locks_say(other, stream);
            if (same_handles(stream, other, locks)) return false;
        } else if (file.name != nullptr) {
            // Opened to read its attributes only, never its bytes.
            const HANDLE other =
                CreateFileW(file.name, FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (other == INVALID_HANDLE_VALUE) continue;
            const bool same = same_handles(stream, other, locks_say(stream, other));
            CloseHandle(other);
            if (same) return false;
        }
    }
    return true;
}

} // namespace

std::FILE* message_stream(named_file log, named_file page) {
    if (takes_messages(GetStdHandle(STD_OUTPUT_HANDLE), log, page)) return stdout;
    if (takes_messages(GetStdHandle(STD_ERROR_HANDLE), log, page)) return stderr;
    return nullptr;
}

// Up to this many UTF-16 units of a name are converted at a time, into a
// buffer that holds them in any code page (at most 4 bytes each), so a
// name of any length needs no memory from the heap.
constexpr std::size_t name_piece = 256;

void print_file_message(std::FILE* to, const arg_char* name, const char* what) {
    if (to == nullptr) return;
    const HANDLE handle = GetStdHandle(to == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    const std::size_t length = std::wcslen(name);
    DWORD mode = 0;
    // On a console the name is written as UTF-16, so any script shows;
    // redirected output gets it in the console's own code page.
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        std::fflush(to);
        DWORD written = 0;
        WriteConsoleW(handle, L"The file ", 9, &written, nullptr);
        // A command line, and so a name, is far shorter than a DWORD.
        WriteConsoleW(handle, name, static_cast<DWORD>(length), &written, nullptr);
        WriteConsoleW(handle, L" was not ", 9, &written, nullptr);
        for (const char* c = what; *c != '\0'; ++c) {
            const wchar_t wide = static_cast<wchar_t>(*c);
            WriteConsoleW(handle, &wide, 1, &written, nullptr);
        }
        WriteConsoleW(handle, L"\r\n", 2, &written, nullptr);
        return;
    }
    const UINT code_page = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : CP_ACP;
    std::fputs("The file ", to);
    char bytes[4 * name_piece];
    for (std::size_t at = 0; at < length;) {
        const std::size_t left = length - at;
        std::size_t piece = left < name_piece ? left : name_piece;
        // A surrogate pair is converted whole, never split between pieces.
        const wchar_t last = name[at + piece - 1];
        if (piece < left && last >= 0xD800 && last <= 0xDBFF) --piece;
        const int size =
            WideCharToMultiByte(code_page, 0, name + at, static_cast<int>(piece), bytes,
                                static_cast<int>(sizeof bytes), nullptr, nullptr);
        if (size > 0) std::fwrite(bytes, 1, static_cast<std::size_t>(size), to);
        at += piece;
    }
    std::fprintf(to, " was not %s\n", what);
}

} // namespace zirnhtml

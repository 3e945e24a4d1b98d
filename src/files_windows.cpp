// The files of a run on Windows: wide names, Win32 handles, ReadFile and
// WriteFile as they are, and the messages on a console in UTF-16.
#include "log_files.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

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

std::size_t read_log(void* context, char* buffer, std::size_t capacity, bool* failed) {
    auto* log = static_cast<open_file*>(context);
    if (log->ended) return 0;
    const DWORD wanted = static_cast<DWORD>(capacity < max_transfer ? capacity : max_transfer);
    DWORD got = 0;
    const BOOL read = ReadFile(handle_of(*log), buffer, wanted, &got, nullptr);
    if (read && got > 0) return got;
    log->ended = true;
    if (!read) {
        // A pipe whose writer has closed, or the end of a file, is the end
        // of the log, not a fault.
        const DWORD error = GetLastError();
        if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) *failed = true;
    }
    return 0;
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

// The byte that the lock witness takes: far past the end of any log, so
// that no reader or writer of the file's own bytes meets the lock.
constexpr ULONGLONG witness_byte = 0xFFFFFFFFFFFFFFF0ULL;

OVERLAPPED at_witness_byte() {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(witness_byte & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(witness_byte >> 32);
    return at;
}

bool lock_witness(HANDLE handle) {
    OVERLAPPED at = at_witness_byte();
    return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
           0;
}

void unlock_witness(HANDLE handle) {
    OVERLAPPED at = at_witness_byte();
    UnlockFileEx(handle, 0, 1, 0, &at);
}

// A byte-range lock belongs to the file, not to the handle or the name
// that reached it: a byte locked through `one` and then refused through
// `two` with a lock violation is one file, even where the two handles show
// different identities (as a hard link across Wine's drives does). When
// the first lock cannot be taken (a pipe, a device, a lock held elsewhere)
// the locks say nothing.
bool locks_say_same(HANDLE one, HANDLE two) {
    if (!lock_witness(one)) return false;
    bool same = false;
    if (lock_witness(two))
        unlock_witness(two);
    else
        same = GetLastError() == ERROR_LOCK_VIOLATION;
    unlock_witness(one);
    return same;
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

bool same_file(const open_file& first, const open_file& second) {
    const HANDLE one = handle_of(first);
    const HANDLE two = handle_of(second);
    const DWORD kind = GetFileType(one);
    if (kind != GetFileType(two)) return false;
    // Both witnesses come from the open handles, never from the names, so
    // a drive letter, a \\?\ or \\.\ prefix or an extension such as .bat
    // or .exe changes nothing. The files are one when either says so.
    if (locks_say_same(one, two)) return true;
    // Both ids of one kind are compared: a 128-bit id and a file index are
    // not comparable.
    file_identity a;
    file_identity b;
    if (long_identity(one, &a) && long_identity(two, &b)) return same_identity(a, b);
    if (short_identity(one, &a) && short_identity(two, &b)) return same_identity(a, b);
    // No identity at all: a disk file counts as the log, so that it is not
    // emptied on a guess; pipes and devices are never emptied.
    return kind == FILE_TYPE_DISK;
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
        return {read_log, log, pipe_would_wait};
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

std::FILE* message_stream(const open_file& log) {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return stdout;
    open_file output;
    output.handle = reinterpret_cast<std::intptr_t>(handle);
    return same_file(log, output) ? stderr : stdout;
}

// Up to this many UTF-16 units of a name are converted at a time, into a
// buffer that holds them in any code page (at most 4 bytes each), so a
// name of any length needs no memory from the heap.
constexpr std::size_t name_piece = 256;

void print_file_message(std::FILE* to, const arg_char* name, const char* what) {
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

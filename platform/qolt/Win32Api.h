// The Windows process and module calls the add-in makes, over POSIX.
#pragma once
// The few Windows process and module calls the add-in makes, over POSIX. Names, types, record
// layouts and results follow the Windows contracts, so that code written against them reads and
// behaves the same here; what differs on this platform is said at each declaration.
//
// Thread: any. Handles may be used from any thread, but one handle must not be closed while
// another thread still uses it (as on Windows).

#include <cstdint>
#include <string>
#include <vector>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using WCHAR = wchar_t;
using LPBYTE = BYTE*;
using LPVOID = void*;
using LPDWORD = DWORD*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using HANDLE = void*;
using HMODULE = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr DWORD MAX_PATH = 260;
// GetExitCodeProcess answers this while the process runs. No POSIX exit status (0..255) and no
// code given for a signal (128 + signal number) can be mistaken for it.
constexpr DWORD STILL_ACTIVE = 259;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

// Creation flags understood by CreateProcessW; any other flag makes it fail with
// ERROR_INVALID_PARAMETER rather than be ignored silently.
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;   // no console here anyway: accepted, no effect
constexpr DWORD DETACHED_PROCESS = 0x00000008;   // likewise

// Error codes set for GetLastError.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_DIRECTORY = 267;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Start-up information. Callers set cb to the size of the record (104, as on 64-bit Windows).
// Nothing else is used on this platform: there is no window placement, and the child inherits
// this process's standard input, output and error.
struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;
static_assert(sizeof(STARTUPINFOW) == 104, "STARTUPINFOW must keep the 64-bit Windows layout");

// Filled by CreateProcessW. hProcess and hThread are two handles on the same child; both must be
// closed with CloseHandle. dwThreadId is the process id here (the main thread's id on Linux).
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// The error of the last failed call on this thread.
DWORD GetLastError();
void SetLastError(DWORD error);

// hModule must be null: the full path of the running executable (from /proc/self/exe). Returns
// the number of characters written without the terminating zero. A buffer that is too small gets
// the first nSize - 1 characters and a zero; the result is then nSize and the last error
// ERROR_INSUFFICIENT_BUFFER. 0 on failure.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// Starts a child process.
// - Program: lpApplicationName when given (lpCommandLine then supplies the whole argument vector,
//   its first element included), else the first element of lpCommandLine.
// - lpCommandLine is split as Windows splits a command line: the program part ends at the next
//   quote when it starts with one (blanks inside kept) or else at the first blank; the arguments
//   follow the C runtime's rules (blanks separate, quotes group, 2n backslashes before a quote
//   give n backslashes, 2n+1 give n and a literal quote, "" inside quotes is a literal quote).
//   The buffer is not modified.
// - A program given without any '/' is looked for in the folder of the running executable, then
//   on PATH (never in the current directory).
// - bInheritHandles false: the child gets no file descriptor of this process other than the
//   standard input, output and error. Security attributes are ignored.
// - lpEnvironment null: this process's environment; else a block of "NAME=value" strings each
//   ended by a zero and the block by a second zero, wide with CREATE_UNICODE_ENVIRONMENT, narrow
//   (UTF-8) without.
// - lpCurrentDirectory null: this process's current directory.
// TRUE once the program runs (its exec has succeeded); FALSE with the last error set when it
// cannot be started (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT,
// ERROR_DIRECTORY for a bad current directory, ERROR_INVALID_PARAMETER for missing records, an
// empty command or an unknown flag); nothing is left running then.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);

// hProcess must be the hProcess of a PROCESS_INFORMATION. STILL_ACTIVE while the child runs;
// once it has ended, its exit status, or 128 + the signal number when a signal ended it
// (0xFFFFFFFF if something else in this process reaped it first). The first call that sees the
// end reaps the child. FALSE with ERROR_INVALID_HANDLE for a closed
// or unknown handle (a thread handle included).
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);

// Closes a handle (of CreateProcessW or OpenProcess). The child is not affected; once the last handle on a child that still runs
// is closed, the child is reaped in the background when it ends, so no zombie stays behind.
// FALSE with ERROR_INVALID_HANDLE for a closed or unknown handle.
BOOL CloseHandle(HANDLE hObject);

// Access rights of OpenProcess that are understood here.
constexpr DWORD PROCESS_TERMINATE = 0x00000001;
constexpr DWORD SYNCHRONIZE = 0x00100000;
// Results of WaitForSingleObject.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD INFINITE = 0xFFFFFFFF;

// A handle on a running process of this user that this process need not have started, with the
// rights asked for (PROCESS_TERMINATE, SYNCHRONIZE). The handle names that one process for as
// long as it is open, even when its id is given to another process later. Null with the last
// error ERROR_INVALID_PARAMETER when no such process runs, ERROR_ACCESS_DENIED otherwise. Close
// it with CloseHandle.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// Ends the process of a handle from OpenProcess opened with PROCESS_TERMINATE, at once (it need
// not run: a stopped process ends too). Here the process ends by SIGKILL; uExitCode is not what
// its parent sees. A process that has ended already counts as ended.
BOOL TerminateProcess(HANDLE hProcess, unsigned int uExitCode);
// For a handle from OpenProcess opened with SYNCHRONIZE: WAIT_OBJECT_0 once the process has
// ended, WAIT_TIMEOUT when it still runs after dwMilliseconds (INFINITE: no bound), WAIT_FAILED
// with the last error for any other handle. It blocks the calling thread.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

namespace qolt::win32 {

// The argument vector CreateProcessW makes of a command line (see above).
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);

// What became of a child that CreateProcessW started, whether or not its handles are still open:
// STILL_ACTIVE while it runs (stopped or not), else its exit code as GetExitCodeProcess gives it
// (128 + the signal number when a signal ended it). For telling, after the fact, why a child that
// nobody watched any more went away. False for a process this process did not start, or one whose
// end is no longer known (the latest 64 ends are kept).
bool ChildExitCode(DWORD processId, DWORD* exitCode);

} // namespace qolt::win32

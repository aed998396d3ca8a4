// CreateProcessW, GetExitCodeProcess and CloseHandle over fork/exec and waitpid.
//
// A Windows child lives on independently of its handles; a POSIX child must be reaped by its
// parent or it stays a zombie. So every child is reaped exactly once: by the GetExitCodeProcess
// call that first sees it ended, or, when its last handle is closed while it still runs, by a
// background thread that waits for it. waitpid is only ever called for our own pids, so the
// children of QProcess (reaped by Qt's own machinery) are never taken away from it.

#include "Win32HandleTable.h"
#include "Win32OpenProcess.h"

#include "qolt/StringUtil.h"
#include "qolt/Win32Api.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct ChildProcess {
    pid_t pid = 0;
    std::mutex mutex;
    bool reaped = false;
    DWORD exitCode = STILL_ACTIVE;
    int openHandles = 0;
};

struct HandleEntry {
    std::shared_ptr<ChildProcess> child;
    bool isProcessHandle = false;
};

using ProcessHandles = qolt::win32::HandleTable<HandleEntry>;

ProcessHandles& processHandles()
{
    // Never destroyed: reaper threads and late CloseHandle calls may outlive static teardown.
    // Multiples of four from 0x100 on, like Windows handles.
    static ProcessHandles* table = new ProcessHandles(0x100);
    return *table;
}

// A new handle of the child (its count of open handles is kept under the table's lock).
HANDLE addHandle(const std::shared_ptr<ChildProcess>& child, bool isProcessHandle)
{
    return processHandles().Add(HandleEntry{child, isProcessHandle}, [](HandleEntry& e) { ++e.child->openHandles; });
}

// Removes the handle; answers the child when this was its last handle.
bool removeHandle(HANDLE handle, std::shared_ptr<ChildProcess>& lastOf)
{
    HandleEntry entry;
    bool last = false;
    if (!processHandles().Remove(handle, entry, [&last](HandleEntry& e) { last = --e.child->openHandles == 0; }))
        return false;
    if (last)
        lastOf = entry.child;
    return true;
}

// The children by process id: those not reaped yet (a reaper thread holds those without
// handles), and the ends of the latest ones, kept once their handles are gone, so that what
// became of a child nobody watches any more can still be told (qolt::win32::ChildExitCode).
class KnownChildren {
public:
    static KnownChildren& Instance()
    {
        // Never destroyed: reaper threads may record an end during static teardown.
        static KnownChildren* known = new KnownChildren();
        return *known;
    }

    void Started(const std::shared_ptr<ChildProcess>& child)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_running.begin(); it != m_running.end();)
            it = it->second.expired() ? m_running.erase(it) : std::next(it);
        m_running[child->pid] = child;
    }

    void Ended(const ChildProcess& child)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once reaped, the pid may already belong to a child started since: that one stays.
        auto it = m_running.find(child.pid);
        if (it != m_running.end() && it->second.lock().get() == &child)
            m_running.erase(it);
        m_ends[m_next % kKept] = End{child.pid, child.exitCode};
        ++m_next;
    }

    std::shared_ptr<ChildProcess> Running(pid_t pid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_running.find(pid);
        return it == m_running.end() ? nullptr : it->second.lock();
    }

    // The latest end of that pid (a pid may have been given to several children over time).
    bool Find(pid_t pid, DWORD& exitCode)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::size_t kept = std::min<std::size_t>(m_next, kKept);
        for (std::size_t i = 1; i <= kept; ++i) {
            const End& end = m_ends[(m_next - i) % kKept];
            if (end.pid == pid) {
                exitCode = end.exitCode;
                return true;
            }
        }
        return false;
    }

private:
    struct End {
        pid_t pid = 0;
        DWORD exitCode = 0;
    };
    static constexpr std::size_t kKept = 64;
    std::mutex m_mutex;
    std::map<pid_t, std::weak_ptr<ChildProcess>> m_running;
    End m_ends[kKept];
    std::size_t m_next = 0;
};

DWORD exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<DWORD>(WTERMSIG(status));
    return static_cast<DWORD>(-1);
}

// Caller holds child.mutex. True when the child has ended (and is reaped now or was before).
bool reap(ChildProcess& child, bool block)
{
    if (child.reaped)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(child.pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    child.reaped = true;
    // ECHILD: not our child any more, so it has ended and its status is lost.
    child.exitCode = r == child.pid ? exitCodeOf(status) : static_cast<DWORD>(-1);
    KnownChildren::Instance().Ended(child);
    return true;
}

std::string toUtf8(const std::wstring& text)
{
    return qolt::StringUtil::ToString(text);
}

bool isExecutableFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string executableFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return std::string();
    std::string exe(buffer, static_cast<size_t>(n));
    return exe.substr(0, exe.find_last_of('/') + 1);
}

// The program to exec, as an absolute path when it is relative (the child may change its
// directory before the exec). Empty when a bare name is found nowhere.
std::string resolveProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos) {
        if (program.front() == '/')
            return program;
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof(cwd)))
            return program;
        return std::string(cwd) + '/' + program;
    }
    const std::string beside = executableFolder() + program;
    if (isExecutableFile(beside))
        return beside;
    const char* path = ::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos)
            colon = dirs.size();
        const std::string dir = dirs.substr(start, colon - start);
        // An empty entry would mean the current directory, which is never searched.
        if (!dir.empty() && dir.front() == '/') {
            const std::string candidate = dir + '/' + program;
            if (isExecutableFile(candidate))
                return candidate;
        }
        start = colon + 1;
    }
    return std::string();
}

bool parseEnvironment(LPVOID block, bool wide, std::vector<std::string>& out)
{
    if (wide) {
        const wchar_t* p = static_cast<const wchar_t*>(block);
        while (*p) {
            const std::wstring entry(p);
            out.push_back(toUtf8(entry));
            p += entry.size() + 1;
        }
    } else {
        const char* p = static_cast<const char*>(block);
        while (*p) {
            const std::string entry(p);
            out.push_back(entry);
            p += entry.size() + 1;
        }
    }
    return true;
}

DWORD errorFromErrno(int stage, int err)
{
    if (stage == 1)
        return ERROR_DIRECTORY;
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Child side, between fork and exec: async-signal-safe calls only.
void closeInheritedDescriptors(int keep, int maxFd)
{
#ifdef SYS_close_range
    if (keep > 3 && ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) != 0)
        goto fallback;
    if (::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0)
        return;
fallback:
#endif
    for (int fd = 3; fd < maxFd; ++fd)
        if (fd != keep)
            ::close(fd);
}

} // namespace

namespace {

// The program and its argument list from CreateProcessW's two ways of naming them; false when
// neither names a program.
bool programAndArguments(LPCWSTR applicationName, LPCWSTR commandLine, std::wstring& program,
                         std::vector<std::wstring>& arguments)
{
    arguments = qolt::win32::SplitCommandLine(commandLine ? commandLine : L"");
    if (applicationName && *applicationName) {
        program = applicationName;
        if (arguments.empty())
            arguments.push_back(program);
        return true;
    }
    if (arguments.empty() || arguments.front().empty())
        return false;
    program = arguments.front();
    return true;
}

// Everything the child needs, made before the fork: it may only make async-signal-safe calls
// until its exec. argv and envp point into args and envStrings, so it is filled in place.
struct ExecPlan {
    std::string program;
    std::vector<std::string> args;
    std::vector<char*> argv;
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    char** envArray = environ;
    std::string cwd;
    int maxFd = 1024;
};

void prepareExec(ExecPlan& plan, const std::vector<std::wstring>& wideArgs, LPVOID environment, bool unicodeEnvironment,
                 LPCWSTR currentDirectory)
{
    for (const std::wstring& a : wideArgs)
        plan.args.push_back(toUtf8(a));
    for (std::string& a : plan.args)
        plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    if (environment) {
        parseEnvironment(environment, unicodeEnvironment, plan.envStrings);
        for (std::string& e : plan.envStrings)
            plan.envp.push_back(e.data());
        plan.envp.push_back(nullptr);
        plan.envArray = plan.envp.data();
    }
    plan.cwd = currentDirectory ? toUtf8(currentDirectory) : std::string();
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        plan.maxFd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
}

// Child side, between fork and exec: async-signal-safe calls only. What failed (1: the folder,
// 2: the exec) and its errno go up the error pipe.
[[noreturn]] void runChild(const ExecPlan& plan, bool inheritHandles, int errorFd)
{
    // Windows children start with no signal blocked and nothing ignored that the parent set.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    if (!inheritHandles)
        closeInheritedDescriptors(errorFd, plan.maxFd);
    int report[2] = {0, 0};
    if (!plan.cwd.empty() && ::chdir(plan.cwd.c_str()) != 0) {
        report[0] = 1;
        report[1] = errno;
    } else {
        ::execve(plan.program.c_str(), plan.argv.data(), plan.envArray);
        report[0] = 2;
        report[1] = errno;
    }
    ssize_t ignored = ::write(errorFd, report, sizeof(report));
    (void)ignored;
    ::_exit(127);
}

// Parent side: the error pipe closes unread when the exec went through. A child that never ran
// the program is taken back at once and its failure set as the last error.
bool childRunsProgram(pid_t pid, int errorFd)
{
    int report[2] = {0, 0};
    ssize_t got;
    do {
        got = ::read(errorFd, report, sizeof(report));
    } while (got < 0 && errno == EINTR);
    ::close(errorFd);
    if (got <= 0)
        return true;
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    SetLastError(errorFromErrno(report[0], report[1]));
    return false;
}

} // namespace

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES /*lpProcessAttributes*/,
                    LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation)
{
    constexpr DWORD knownFlags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | DETACHED_PROCESS;
    std::wstring wideProgram;
    std::vector<std::wstring> wideArgs;
    if (!lpStartupInfo || !lpProcessInformation || (dwCreationFlags & ~knownFlags) != 0
        || !programAndArguments(lpApplicationName, lpCommandLine, wideProgram, wideArgs)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ExecPlan plan;
    plan.program = resolveProgram(toUtf8(wideProgram));
    if (plan.program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    prepareExec(plan, wideArgs, lpEnvironment, (dwCreationFlags & CREATE_UNICODE_ENVIRONMENT) != 0, lpCurrentDirectory);

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (pid == 0)
        runChild(plan, bInheritHandles, errorPipe[1]);
    ::close(errorPipe[1]);
    if (!childRunsProgram(pid, errorPipe[0]))
        return FALSE;

    auto child = std::make_shared<ChildProcess>();
    child->pid = pid;
    KnownChildren::Instance().Started(child);
    lpProcessInformation->hProcess = addHandle(child, true);
    lpProcessInformation->hThread = addHandle(child, false);
    lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    HandleEntry entry;
    if (!processHandles().Find(hProcess, entry) || !entry.isProcessHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpExitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(entry.child->mutex);
    *lpExitCode = reap(*entry.child, false) ? entry.child->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL CloseHandle(HANDLE hObject)
{
    std::shared_ptr<ChildProcess> lastOf;
    if (!removeHandle(hObject, lastOf)) {
        if (qolt::win32::CloseOpenedProcess(hObject))
            return TRUE;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lastOf) {
        std::lock_guard<std::mutex> lock(lastOf->mutex);
        if (!reap(*lastOf, false)) {
            // No handle can ask about this child any more: wait for its end in the background.
            std::thread([lastOf] {
                std::lock_guard<std::mutex> reaperLock(lastOf->mutex);
                reap(*lastOf, true);
            }).detach();
        }
    }
    return TRUE;
}

namespace qolt::win32 {

bool ChildExitCode(DWORD processId, DWORD* exitCode)
{
    if (!exitCode)
        return false;
    const pid_t pid = static_cast<pid_t>(processId);
    if (std::shared_ptr<ChildProcess> child = KnownChildren::Instance().Running(pid)) {
        std::unique_lock<std::mutex> lock(child->mutex, std::try_to_lock);
        // Held by the thread that waits for its end (it still runs), or for a moment by a call
        // that reaps it: either way it ran a moment ago.
        if (!lock.owns_lock() || !reap(*child, false)) {
            *exitCode = STILL_ACTIVE;
            return true;
        }
        *exitCode = child->exitCode;
        return true;
    }
    DWORD code = 0;
    if (!KnownChildren::Instance().Find(pid, code))
        return false;
    *exitCode = code;
    return true;
}

} // namespace qolt::win32

// OpenProcess, TerminateProcess and WaitForSingleObject for a process this one did not start,
// over Linux process descriptors (pidfd): a descriptor names one process for as long as it is
// held, so a process id that is given to another process meanwhile is never signalled.

#include "Win32OpenProcess.h"

#include "qolt/Win32Api.h"

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct OpenedProcess {
    int pidfd = -1;
    DWORD access = 0;
};

class OpenedProcessTable {
public:
    static OpenedProcessTable& Instance()
    {
        // Never destroyed, as the table of started children: late CloseHandle calls may outlive
        // static teardown.
        static OpenedProcessTable* table = new OpenedProcessTable();
        return *table;
    }

    HANDLE Add(const OpenedProcess& process)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Multiples of four from 0x40000000 on: apart from the started children's handles.
        m_next += 4;
        m_entries[m_next] = process;
        return reinterpret_cast<HANDLE>(m_next);
    }

    bool Find(HANDLE handle, OpenedProcess& process)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == m_entries.end())
            return false;
        process = it->second;
        return true;
    }

    bool Remove(HANDLE handle, OpenedProcess& process)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == m_entries.end())
            return false;
        process = it->second;
        m_entries.erase(it);
        return true;
    }

private:
    std::mutex m_mutex;
    std::uintptr_t m_next = 0x40000000 - 4;
    std::map<std::uintptr_t, OpenedProcess> m_entries;
};

} // namespace

HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId)
{
    (void)bInheritHandle;
    if (dwProcessId == 0 || dwProcessId > DWORD(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const long fd = ::syscall(SYS_pidfd_open, pid_t(dwProcessId), 0);
    if (fd < 0) {
        SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    OpenedProcess process;
    process.pidfd = int(fd);
    process.access = dwDesiredAccess;
    return OpenedProcessTable::Instance().Add(process);
}

BOOL TerminateProcess(HANDLE hProcess, unsigned int uExitCode)
{
    (void)uExitCode;
    OpenedProcess process;
    if (!OpenedProcessTable::Instance().Find(hProcess, process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(process.access & PROCESS_TERMINATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // SIGKILL ends a stopped process too. A process that has ended already counts as ended.
    if (::syscall(SYS_pidfd_send_signal, process.pidfd, SIGKILL, nullptr, 0) < 0 && errno != ESRCH) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    OpenedProcess process;
    if (!OpenedProcessTable::Instance().Find(hHandle, process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (!(process.access & SYNCHRONIZE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return WAIT_FAILED;
    }
    // The descriptor turns readable once the process has ended.
    pollfd fd{process.pidfd, POLLIN, 0};
    const int timeout = dwMilliseconds == INFINITE ? -1 : int(std::min<DWORD>(dwMilliseconds, INT32_MAX));
    int r;
    do {
        r = ::poll(&fd, 1, timeout);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return WAIT_FAILED;
    }
    return r == 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

namespace qolt::win32 {

bool CloseOpenedProcess(HANDLE handle)
{
    OpenedProcess process;
    if (!OpenedProcessTable::Instance().Remove(handle, process))
        return false;
    ::close(process.pidfd);
    return true;
}

} // namespace qolt::win32

// OpenProcess, TerminateProcess and WaitForSingleObject for a process this one did not start,
// over Linux process descriptors (pidfd): a descriptor names one process for as long as it is
// held, so a process id that is given to another process meanwhile is never signalled.

#include "Win32OpenProcess.h"

#include "Win32HandleTable.h"

#include "qolt/Win32Api.h"

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdint>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct OpenedProcess {
    int pidfd = -1;
    DWORD access = 0;
};

using OpenedProcesses = qolt::win32::HandleTable<OpenedProcess>;

OpenedProcesses& openedProcesses()
{
    // Never destroyed, as the table of started children: late CloseHandle calls may outlive
    // static teardown. Multiples of four from 0x40000000 on: apart from the started children's
    // handles.
    static OpenedProcesses* table = new OpenedProcesses(0x40000000);
    return *table;
}

// The process behind an OpenProcess handle that was opened with the access asked for; false,
// with the last error set, for any other handle.
bool openedWith(HANDLE handle, DWORD access, OpenedProcess& process)
{
    if (!openedProcesses().Find(handle, process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!(process.access & access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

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
    return openedProcesses().Add(process);
}

BOOL TerminateProcess(HANDLE hProcess, unsigned int uExitCode)
{
    (void)uExitCode;
    OpenedProcess process;
    if (!openedWith(hProcess, PROCESS_TERMINATE, process))
        return FALSE;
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
    if (!openedWith(hHandle, SYNCHRONIZE, process))
        return WAIT_FAILED;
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
    if (!openedProcesses().Remove(handle, process))
        return false;
    ::close(process.pidfd);
    return true;
}

} // namespace qolt::win32

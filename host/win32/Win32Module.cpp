// GetModuleFileNameW over POSIX.
#include "qolt/StringUtil.h"
#include "qolt/Win32Api.h"

#include <climits>
#include <unistd.h>

namespace {
// One value per thread, so a failure in one thread can't overwrite the error another is about to
// read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
} // namespace

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    if (hModule != nullptr) {
        // Only the main module is known here; there is no LoadLibrary to hand out others.
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink adds no terminator and cuts silently, so a completely filled buffer counts as
    // failure.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof(buffer))) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    const std::wstring path = qolt::StringUtil::ToWString(std::string(buffer, static_cast<size_t>(n)));
    if (nSize == 0 || lpFilename == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // nSize includes the terminator: a path of 10 characters needs 11. With 10, nine are copied
    // and 10 is returned, so only a nonzero result below nSize means success.
    if (path.size() >= nSize) {
        path.copy(lpFilename, nSize - 1);
        lpFilename[nSize - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    path.copy(lpFilename, path.size());
    lpFilename[path.size()] = L'\0';
    return static_cast<DWORD>(path.size());
}

// OpenProcess over POSIX, and the handles it gives.
#pragma once
// The handles of OpenProcess, kept apart from those of the children CreateProcessW starts.
#include "qolt/Win32Api.h"

namespace qolt::win32 {

// Closes a handle that OpenProcess gave; false when it is not one.
bool CloseOpenedProcess(HANDLE handle);

} // namespace qolt::win32

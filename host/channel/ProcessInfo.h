#pragma once
#include <cstdint>

namespace qolt::channel {

// When a process started, in milliseconds since the system booted, read from the kernel's
// process table; 0 when the process does not run (a zombie counts as ended). Two reads of the
// same process always agree, so the value tells a process from a later one that reuses its
// pid. Backend: ProcessInfo_linux.
std::int64_t ProcessStartTimeMs(std::int64_t pid);

// True when pid runs and started at startTimeMs.
bool IsSameProcessRunning(std::int64_t pid, std::int64_t startTimeMs);

// True when process pid holds the loopback TCP connection whose one end is local port
// fromPort and whose other end is port toPort: the kernel's table of TCP sockets names the
// socket of that end, and one of pid's file descriptors is that socket. Only processes of this
// user can be looked into.
bool ProcessHoldsTcpConnection(std::int64_t pid, std::uint16_t fromPort, std::uint16_t toPort);

} // namespace qolt::channel

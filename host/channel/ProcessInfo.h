// Which process owns a loopback connection, and whether a process still runs.
#pragma once
#include "core/ProcessIdentity.h"

#include <cstdint>

namespace qolt::channel {

// ProcessStartTimeMs, IsSameProcessRunning: see core/ProcessIdentity.h.
using qolt::IsSameProcessRunning;
using qolt::ProcessStartTimeMs;

// True when process pid holds the loopback TCP connection whose one end is local port
// fromPort and whose other end is port toPort: the kernel's table of TCP sockets names the
// socket of that end, and one of pid's file descriptors is that socket. Only processes of this
// user can be looked into.
bool ProcessHoldsTcpConnection(std::int64_t pid, std::uint16_t fromPort, std::uint16_t toPort);

} // namespace qolt::channel

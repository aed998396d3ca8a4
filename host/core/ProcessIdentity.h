// When a process started, and whether the process of a record still runs.
#pragma once
#include <cstdint>

namespace qolt {

// When a process started, in milliseconds since the system booted, read from the kernel's
// process table; 0 when the process does not run (a zombie counts as ended). Two reads of the
// same process always agree, so the value tells a process from a later one that reuses its
// pid.
std::int64_t ProcessStartTimeMs(std::int64_t pid);

// True when pid runs and started at startTimeMs.
bool IsSameProcessRunning(std::int64_t pid, std::int64_t startTimeMs);

} // namespace qolt

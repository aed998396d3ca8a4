// Raising this process's limit of open descriptors.
#pragma once

namespace qolt {

// Raises this process's soft limit of open descriptors to its hard limit, so that many
// connections, files and segments at once do not run out at the default soft limit (often
// 1024). False when the limit could not be read or changed; the process goes on either way.
bool RaiseOpenFileLimit();

} // namespace qolt

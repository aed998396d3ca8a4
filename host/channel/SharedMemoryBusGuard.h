// Guarding a receiver's mapping of a segment against its sender cutting the object short.
#pragma once

#include <cstdint>

namespace qolt::channel {

// Reading past the end of a guarded mapping goes on over zeros instead of ending the process,
// and marks the mapping (mappingFaulted). A slot for the mapping, or -1 when every slot is taken.
int guardMapping(const char* data, std::uint64_t length);
// Before the mapping goes; a slot of -1 is left alone.
void unguardMapping(int slot);
// Whether a read of the mapping in this slot (not -1) ran past the end of its object.
bool mappingFaulted(int slot);

} // namespace qolt::channel

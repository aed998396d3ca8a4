// The decoded header of one frame.
#pragma once
#include "channel/FrameFormat.h"

#include <cstdint>
#include <string>

namespace qolt::channel {

// The decoded header of one frame.
struct FrameHeader {
    std::uint16_t version = 0;
    std::uint16_t flags = 0;
    std::int32_t functionType = 0;
    std::int32_t operationType = 0;
    int classNameLength = 0;
    std::wstring className; // empty: the frame carries no content
    std::uint32_t payloadLength = 0;

    // Bytes of the header on the wire, MACs included.
    int Size() const { return kPrefixSize + classNameLength + kSuffixSize; }
    bool UsesSharedMemory() const { return (flags & kFlagSharedMemory) != 0; }
    bool HasTrailer() const { return (flags & kFlagTrailer) != 0; }
};

} // namespace qolt::channel

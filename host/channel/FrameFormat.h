// The layout of a frame on the wire: sizes, offsets and flags.
#pragma once
#include <QDataStream>
#include <cstdint>

namespace qolt::channel {

// The frame on the wire (all integers big-endian; docs/wire-format.md has the picture):
//
//   magic "CVCH" | version u16 | flags u16 | function type i32 | operation type i32 |
//   class name length u16 | class name (ASCII) | payload length u32 |
//   payload digest (32) | MAC (32) | payload
//
// The MAC (HMAC-SHA256 with the channel key) covers every header byte before it, the payload's
// SHA-256 digest included, so one MAC authenticates the whole frame and a frame from a peer
// without the key is refused before a single payload byte is read or allocated. A large
// payload's frame may instead carry a trailer MAC after the payload (kFlagTrailer).

constexpr char kMagic[4] = {'C', 'V', 'C', 'H'};
constexpr std::uint16_t kProtocolVersion = 1;

// Flag bit 0: the payload is a descriptor of a shared-memory segment that holds the content.
constexpr std::uint16_t kFlagSharedMemory = 0x0001;
// Flag bit 1: a proof of the key between a sender and a server (ChannelProof.h); such a frame
// carries no class, and its payload is the challenge or the answer.
constexpr std::uint16_t kFlagProof = 0x0002;
// Flag bit 2: the payload is authenticated by a trailer, so that a large payload can go out
// while its sender still hashes it. The header's digest field is then 32 zero bytes, and the L
// payload bytes are followed by kTrailerSize bytes, HMAC-SHA256(key, the header's MAC ||
// payload). Only an inline payload of at least one byte may carry it.
constexpr std::uint16_t kFlagTrailer = 0x0004;
constexpr std::uint16_t kKnownFlags = kFlagSharedMemory | kFlagProof | kFlagTrailer;

// A receiver's word, on the connection a shared-memory content came on, that it has decoded
// that content and reads its segment no more: function type 1 (the channel's own), this
// operation (a number qolt::OperationType leaves to the channel), no class, no payload. A sender that
// kept the segment may write the next content into it once it has read as many of these as it
// sent contents on that connection.
constexpr std::int32_t kOperationSharedMemoryDone = 22;

// The sender's challenge: random bytes; the server's answer: the challenge and its own port.
constexpr int kProofChallengeSize = 32;
constexpr int kProofAnswerSize = kProofChallengeSize + 2;

constexpr int kMacSize = 32;
constexpr int kDigestSize = 32;
constexpr int kTrailerSize = 32;
// magic, version, flags, function type, operation type, class name length.
constexpr int kPrefixSize = 4 + 2 + 2 + 4 + 4 + 2;
// Bytes after the class name: payload length, payload digest and MAC.
constexpr int kSuffixSize = 4 + kDigestSize + kMacSize;
constexpr int kMaxClassNameLength = 255;
constexpr int kMaxHeaderSize = kPrefixSize + kMaxClassNameLength + kSuffixSize;

// Largest payload accepted on a socket. Larger contents go through shared memory.
constexpr std::uint32_t kMaxSocketPayload = 64u * 1024u * 1024u;
// A sender authenticates an inline payload of this size or more by a trailer.
constexpr std::uint32_t kTrailerFrom = 1u << 20;
// Largest shared-memory segment created or accepted.
constexpr std::uint64_t kMaxSharedMemorySize = 1024ull * 1024ull * 1024ull;

// Every payload is written and read at this stream version, whatever Qt runs on either side.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;

} // namespace qolt::channel

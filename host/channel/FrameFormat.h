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
// payload's frame may instead carry a trailer MAC after the payload (kFlagTrailer). Every frame
// after a connection's key proof is sealed for its place on that connection (FrameSeal.h).

constexpr char kMagic[4] = {'C', 'V', 'C', 'H'};
// 2: the key proof takes a nonce from each side and every later frame is sealed with the
// connection's session key and its number. A peer of version 1 is refused, and told why.
constexpr std::uint16_t kProtocolVersion = 2;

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

// The key proof (ChannelProof.h), three frames with flag bit 1 and function type 1: the
// sender's challenge (operation 1: its nonce), the server's answer (operation 2: that nonce, the
// server's own nonce and the port it listens on) and the sender's confirmation (operation 3: the
// server's nonce, the port the sender listens on, 0 for none, and a byte whose bit 0 says that
// the sender's event loop reads what the server sends back on the connection), the first frame
// of the session.
constexpr int kProofNonceSize = 32;
constexpr int kProofChallengeSize = kProofNonceSize;
constexpr int kProofAnswerSize = 2 * kProofNonceSize + 2;
constexpr int kProofConfirmSize = kProofNonceSize + 2 + 1;
constexpr std::uint8_t kConfirmWatched = 0x01;
constexpr std::int32_t kProofChallengeOperation = 1;
constexpr std::int32_t kProofAnswerOperation = 2;
constexpr std::int32_t kProofConfirmOperation = 3;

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

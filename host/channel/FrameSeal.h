// What a frame's MAC is taken with, and the numbering of the frames of a proven connection.
#pragma once
#include <QByteArray>
#include <cstdint>

namespace qolt::channel {

// What a frame's MAC is taken with. A key proof frame is sealed with the channel key alone; every
// frame after the proof is sealed with the connection's session key (ChannelProof::SessionKey),
// its direction on the connection and its number in that direction, so that it is valid once, in
// its place, on the connection it was made for and on no other.
struct FrameSeal {
    FrameSeal() = default;
    // A frame outside a session (the key proof's challenge and answer).
    FrameSeal(const QByteArray& channelKey) : key(channelKey) {} // NOLINT: implicit on purpose
    FrameSeal(const QByteArray& sessionKey, std::uint8_t dir, std::uint64_t number)
        : key(sessionKey), bound(true), direction(dir), sequence(number)
    {
    }

    QByteArray key;
    bool bound = false;
    std::uint8_t direction = 0;
    std::uint64_t sequence = 0;
};

// The directions of a connection: from the side that connected, and back from the server.
constexpr std::uint8_t kFromConnector = 0;
constexpr std::uint8_t kFromServer = 1;

// The frames one side sends in one direction of a proven connection, numbered from 0.
class FrameSequence {
public:
    FrameSequence() = default;
    FrameSequence(const QByteArray& sessionKey, std::uint8_t direction, std::uint64_t first = 0)
        : m_key(sessionKey), m_direction(direction), m_next(first)
    {
    }
    bool IsSet() const { return !m_key.isEmpty(); }
    // The seal of the next frame; that number is used up.
    FrameSeal Next() { return FrameSeal(m_key, m_direction, m_next++); }
    const QByteArray& Key() const { return m_key; }

private:
    QByteArray m_key;
    std::uint8_t m_direction = 0;
    std::uint64_t m_next = 0;
};

} // namespace qolt::channel

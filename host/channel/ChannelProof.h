// The proof that a server holds this user's channel key.
#pragma once
#include "channel/FrameHeader.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace qolt::channel {

// The proof that the server behind a port holds this user's channel key. Before a sender hands
// a connection its first content, it sends a challenge of random bytes in an authenticated frame;
// the server answers, in an authenticated frame, the challenge followed by the port it listens
// on. Only a holder of the key can sign the answer, the fresh challenge rules out a recorded
// one, and the port rules out an answer fetched from another of this user's servers by whoever
// took over the port. Once per connection: a proven connection carries any number of messages.
namespace ChannelProof {

QByteArray NewChallenge();
QByteArray Challenge(const QByteArray& key, const QByteArray& challenge);
QByteArray Answer(const QByteArray& key, const QByteArray& challenge, std::uint16_t port);

bool IsProofFrame(const FrameHeader& header);
// A challenge frame as a server takes it: its payload is the challenge.
bool IsChallenge(const FrameHeader& header);
// Whether an accepted frame answers the challenge for the port; false with errorText otherwise.
bool CheckAnswer(const FrameHeader& header, const QByteArray& payload, const QByteArray& challenge,
                 std::uint16_t port, QString* errorText);

} // namespace ChannelProof

} // namespace qolt::channel

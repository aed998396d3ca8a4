// The key proof at the start of every connection, and the session its frames are sealed for.
#pragma once
#include "channel/FrameHeader.h"
#include "channel/FrameSeal.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace qolt::channel {

// The proof, at the start of every connection, that both ends hold this user's channel key, and
// the session that every later frame of the connection is sealed for:
//
//   1. the sender's challenge: a fresh nonce, in a frame sealed with the key;
//   2. the server's answer: that nonce, a fresh nonce of its own and the port it listens on,
//      sealed with the key;
//   3. the sender's confirmation: the server's nonce, the port the sender itself listens on
//      (0 when it has none) and whether its event loop reads the connection (so that the server
//      may send it messages there), the first frame sealed for the session.
//
// The session key is the HMAC of both nonces under the channel key, so a frame recorded on one
// connection is valid on no other, and every frame carries its number on its connection
// (FrameSeal), so none is valid twice. The sender's nonce rules out a recorded answer; the
// port in the answer rules out one that whoever took over a port fetched from another of this
// user's servers by passing the challenge on; the server's nonce rules out a recorded challenge:
// a replayed one never gets as far as a confirmation, and its connection is closed as any other
// that does not authenticate.
namespace ChannelProof {

QByteArray NewNonce();
QByteArray SessionKey(const QByteArray& key, const QByteArray& senderNonce, const QByteArray& serverNonce);

QByteArray Challenge(const QByteArray& key, const QByteArray& senderNonce);
QByteArray Answer(const QByteArray& key, const QByteArray& senderNonce, const QByteArray& serverNonce,
                  std::uint16_t port);
// Sealed as the first frame from the sender in the session (FrameSequence of kFromConnector, 0).
QByteArray Confirmation(const FrameSeal& seal, const QByteArray& serverNonce, std::uint16_t senderPort, bool watched);

bool IsProofFrame(const FrameHeader& header);
bool IsChallenge(const FrameHeader& header);
bool IsConfirmation(const FrameHeader& header);
// Whether an accepted frame answers the challenge for the port; fills serverNonce; false with
// errorText otherwise.
bool CheckAnswer(const FrameHeader& header, const QByteArray& payload, const QByteArray& senderNonce,
                 std::uint16_t port, QByteArray* serverNonce, QString* errorText);
// Whether an accepted confirmation names the server's nonce; fills the sender's port and
// whether its event loop reads the connection.
bool CheckConfirmation(const FrameHeader& header, const QByteArray& payload, const QByteArray& serverNonce,
                       std::uint16_t* senderPort, bool* watched, QString* errorText);

} // namespace ChannelProof

} // namespace qolt::channel

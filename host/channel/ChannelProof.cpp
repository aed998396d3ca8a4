// The key proof at the start of every connection, and the session its frames are sealed for.
#include "channel/ChannelProof.h"

#include "channel/FrameEncoder.h"
#include "channel/FrameHeaderValidator.h"
#include "core/Digest.h"
#include "qolt/RpcTypes.h"

#include <QRandomGenerator>
#include <QtEndian>

namespace qolt::channel {

namespace {

// Proof frames travel as heartbeats marked with kFlagProof; the operation alone tells challenge,
// answer and confirmation apart.
FrameFields proofFields(std::int32_t operation)
{
    FrameFields fields;
    fields.functionType = std::int32_t(FunctionType::Heartbeat);
    fields.operationType = operation;
    fields.flags = kFlagProof;
    return fields;
}

// Network byte order, high byte first: port 8080 (0x1F90) is written as 1F 90.
void appendPort(QByteArray& payload, std::uint16_t port)
{
    char portBytes[2];
    qToBigEndian<quint16>(port, portBytes);
    payload.append(portBytes, 2);
}

// The length must match exactly, so a proof frame with a shorter or longer payload is not
// recognised as this step.
bool isProof(const FrameHeader& header, std::int32_t operation, int size)
{
    return ChannelProof::IsProofFrame(header) && header.functionType == std::int32_t(FunctionType::Heartbeat)
           && header.operationType == operation && header.payloadLength == std::uint32_t(size);
}

// Compares nonces in time independent of where they differ.
bool sameNonce(const char* a, const QByteArray& b)
{
    // Also refuses an empty nonce. The other side is a bare pointer, so callers check the
    // payload's size before they call this.
    if (b.size() != kProofNonceSize)
        return false;
    // Gathers the differing bits of all bytes without leaving the loop early; a single mismatch
    // anywhere keeps the result from being zero.
    unsigned char diff = 0;
    for (int i = 0; i < kProofNonceSize; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QByteArray ChannelProof::NewNonce()
{
    QByteArray nonce(kProofNonceSize, Qt::Uninitialized);
    // Filled in 32-bit words from the system's generator, so the nonce size has to be a multiple
    // of four.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), kProofNonceSize / 4);
    return nonce;
}

// Both ends must join the nonces in this order, the sender's first, or their keys differ. As each
// side adds a fresh nonce, each connection gets a key of its own.
QByteArray ChannelProof::SessionKey(const QByteArray& key, const QByteArray& senderNonce, const QByteArray& serverNonce)
{
    const QByteArray input = QByteArrayLiteral("channel session") + senderNonce + serverNonce;
    return digest::HmacSha256(key, input.constData(), input.size());
}

QByteArray ChannelProof::Challenge(const QByteArray& key, const QByteArray& senderNonce)
{
    return FrameEncoder::Encode(key, proofFields(kProofChallengeOperation), senderNonce);
}

// The payload is the sender's nonce, the server's nonce, then the port; CheckAnswer reads them
// back at these offsets.
QByteArray ChannelProof::Answer(const QByteArray& key, const QByteArray& senderNonce, const QByteArray& serverNonce,
                                std::uint16_t port)
{
    QByteArray payload = senderNonce + serverNonce;
    appendPort(payload, port);
    return FrameEncoder::Encode(key, proofFields(kProofAnswerOperation), payload);
}

// The seal must be the session's: the acceptor binds its reader to the session key before it reads
// this frame.
QByteArray ChannelProof::Confirmation(const FrameSeal& seal, const QByteArray& serverNonce, std::uint16_t senderPort,
                                      bool watched)
{
    QByteArray payload = serverNonce;
    appendPort(payload, senderPort);
    payload.append(char(watched ? kConfirmWatched : 0));
    return FrameEncoder::Encode(seal, proofFields(kProofConfirmOperation), payload);
}

// Tests the flag alone, whatever the operation or length. The acceptor uses it to turn away other
// frames early; the stricter checks follow once the frame is complete.
bool ChannelProof::IsProofFrame(const FrameHeader& header)
{
    return (header.flags & kFlagProof) != 0;
}

bool ChannelProof::IsChallenge(const FrameHeader& header)
{
    return isProof(header, kProofChallengeOperation, kProofChallengeSize);
}

bool ChannelProof::IsConfirmation(const FrameHeader& header)
{
    return isProof(header, kProofConfirmOperation, kProofConfirmSize);
}

bool ChannelProof::CheckAnswer(const FrameHeader& header, const QByteArray& payload, const QByteArray& senderNonce,
                               std::uint16_t port, QByteArray* serverNonce, QString* errorText)
{
    QString why;
    // The size is tested first because the branches below read the payload at fixed offsets, the
    // last of them just past both nonces.
    if (!isProof(header, kProofAnswerOperation, kProofAnswerSize) || payload.size() != kProofAnswerSize)
        why = QStringLiteral("the listener answered the key proof with something else");
    else if (!sameNonce(payload.constData(), senderNonce))
        why = QStringLiteral("the listener answered another challenge");
    else if (qFromBigEndian<quint16>(payload.constData() + 2 * kProofNonceSize) != port)
        why = QStringLiteral("the listener answered for port %1")
                  .arg(qFromBigEndian<quint16>(payload.constData() + 2 * kProofNonceSize));
    if (why.isEmpty()) {
        // The result is written on success only, so a failed check leaves the caller's nonce as it
        // was.
        if (serverNonce)
            *serverNonce = payload.mid(kProofNonceSize, kProofNonceSize);
        return true;
    }
    if (errorText)
        *errorText = why;
    return false;
}

bool ChannelProof::CheckConfirmation(const FrameHeader& header, const QByteArray& payload,
                                     const QByteArray& serverNonce, std::uint16_t* senderPort, bool* watched,
                                     QString* errorText)
{
    // The last byte may carry no bit but kConfirmWatched; a confirmation with any other bit set is
    // refused rather than partly understood.
    if (!IsConfirmation(header) || payload.size() != kProofConfirmSize || !sameNonce(payload.constData(), serverNonce)
        || (std::uint8_t(payload.at(kProofConfirmSize - 1)) & ~kConfirmWatched) != 0) {
        if (errorText)
            *errorText = QStringLiteral("the key proof was not confirmed for this connection");
        return false;
    }
    // Port 0 is passed on as it is, for a sender that does not listen.
    if (senderPort)
        *senderPort = qFromBigEndian<quint16>(payload.constData() + kProofNonceSize);
    if (watched)
        *watched = (std::uint8_t(payload.at(kProofConfirmSize - 1)) & kConfirmWatched) != 0;
    return true;
}

} // namespace qolt::channel

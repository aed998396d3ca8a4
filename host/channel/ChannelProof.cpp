// The proof that a server holds this user's channel key.
#include "channel/ChannelProof.h"

#include "channel/FrameEncoder.h"
#include "qolt/RpcTypes.h"

#include <QRandomGenerator>
#include <QtEndian>

namespace qolt::channel {

namespace {

FrameFields proofFields(OperationType operation)
{
    FrameFields fields;
    fields.functionType = std::int32_t(FunctionType::Heartbeat);
    fields.operationType = std::int32_t(operation);
    fields.flags = kFlagProof;
    return fields;
}

} // namespace

QByteArray ChannelProof::NewChallenge()
{
    QByteArray challenge(kProofChallengeSize, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(challenge.data()), kProofChallengeSize / 4);
    return challenge;
}

QByteArray ChannelProof::Challenge(const QByteArray& key, const QByteArray& challenge)
{
    return FrameEncoder::Encode(key, proofFields(OperationType::HeartbeatRequest), challenge);
}

QByteArray ChannelProof::Answer(const QByteArray& key, const QByteArray& challenge, std::uint16_t port)
{
    QByteArray payload = challenge;
    char portBytes[2];
    qToBigEndian<quint16>(port, portBytes);
    payload.append(portBytes, 2);
    return FrameEncoder::Encode(key, proofFields(OperationType::HeartbeatReply), payload);
}

bool ChannelProof::IsProofFrame(const FrameHeader& header)
{
    return (header.flags & kFlagProof) != 0;
}

bool ChannelProof::IsChallenge(const FrameHeader& header)
{
    return IsProofFrame(header) && header.functionType == std::int32_t(FunctionType::Heartbeat)
           && header.operationType == std::int32_t(OperationType::HeartbeatRequest)
           && header.payloadLength == std::uint32_t(kProofChallengeSize);
}

bool ChannelProof::CheckAnswer(const FrameHeader& header, const QByteArray& payload, const QByteArray& challenge,
                               std::uint16_t port, QString* errorText)
{
    QString why;
    if (!IsProofFrame(header) || header.functionType != std::int32_t(FunctionType::Heartbeat)
        || header.operationType != std::int32_t(OperationType::HeartbeatReply) || payload.size() != kProofAnswerSize)
        why = QStringLiteral("the listener answered the key proof with something else");
    else if (payload.left(kProofChallengeSize) != challenge)
        why = QStringLiteral("the listener answered another challenge");
    else if (qFromBigEndian<quint16>(payload.constData() + kProofChallengeSize) != port)
        why = QStringLiteral("the listener answered for port %1")
                  .arg(qFromBigEndian<quint16>(payload.constData() + kProofChallengeSize));
    if (why.isEmpty())
        return true;
    if (errorText)
        *errorText = why;
    return false;
}

} // namespace qolt::channel

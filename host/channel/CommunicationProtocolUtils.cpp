// qolt::CommunicationProtocolUtils: sending messages, shared-memory messages and heartbeats.
#include "qolt/CommunicationProtocolUtils.h"

#include "channel/ChannelSecret.h"
#include "channel/ClientConnections.h"
#include "channel/FrameEncoder.h"
#include "channel/MessageDispatcher.h"
#include "channel/ReturnPath.h"
#include "channel/SharedMemoryHandoff.h"
#include "channel/SharedMemorySegment.h"
#include "channel/ChannelLog.h"
#include "qolt/ChannelTrace.h"
#include "qolt/DebugMessageMgr.h"

#include <QElapsedTimer>

#include <QDataStream>

#include <set>

namespace qolt {

namespace {

// A live peer on loopback takes a frame at once; this only bounds a peer that stopped reading.
constexpr int kWriteTimeoutMs = 3000;
// Well under the 500 ms heartbeat tick of the callers.
constexpr int kHeartbeatTimeoutMs = 200;

void warn(const QString& text)
{
    QOLT_DEBUG_WARN(text.toStdWString());
}

// What a send is about, for its warnings; made only when there is something to warn about.
struct SendText {
    std::uint16_t port;
    std::int32_t functionType;
    std::int32_t operationType;
    QString operator()() const
    {
        return QStringLiteral("operation %1 of function type %2 to port %3").arg(operationType).arg(functionType).arg(port);
    }
};

// The one warning of a failed send; answers false for the caller to return.
bool sendFailed(const SendText& what, const QString& why)
{
    warn(QStringLiteral("Channel: cannot send %1: %2").arg(what(), why));
    return false;
}

// The key to sign a frame for the port with; empty (with a warning) when there is no port to
// send to or no key.
QByteArray sendKey(std::uint16_t port, const SendText& what)
{
    if (port == 0) {
        sendFailed(what, QStringLiteral("no port"));
        return QByteArray();
    }
    QString why;
    const QByteArray key = channel::ChannelSecret::Get(&why);
    if (key.isEmpty())
        sendFailed(what, why);
    return key;
}

} // namespace

namespace {

// The content classes that this thread last sent at kTrailerFrom bytes or more.
thread_local std::set<const NdbClassType*> t_largeClasses;

bool wasLarge(const NdbClassType& type)
{
    return !t_largeClasses.empty() && t_largeClasses.count(&type) != 0;
}

void noteSize(const NdbClassType& type, bool large)
{
    if (large)
        t_largeClasses.insert(&type);
    else
        t_largeClasses.erase(&type);
}

bool sendMessage(std::uint16_t port, std::int32_t functionType, std::int32_t operationType, const NdbObject* content)
{
    const SendText what{port, functionType, operationType};
    const QByteArray key = sendKey(port, what);
    if (key.isEmpty())
        return false;
    QByteArray payload;
    QString why;
    channel::FrameFields fields;
    fields.functionType = functionType;
    fields.operationType = operationType;
    if (content) {
        fields.className = content->GetClassType().GetName();
        // A content of a class that this thread has sent large before is measured first, so that
        // it can go out as it is serialised; any other is serialised at once (most are small,
        // and a pass that only counts would cost them more than it saves).
        qint64 size = 0;
        const bool measured = wasLarge(content->GetClassType());
        if (measured && !channel::FrameEncoder::MeasureContent(*content, size, &why))
            return sendFailed(what, why);
        if (!measured) {
            if (!channel::FrameEncoder::SerializeContent(*content, payload, &why))
                return sendFailed(what, why);
            size = payload.size();
        }
        if (quint64(size) > channel::kMaxSocketPayload) {
            return sendFailed(what, QStringLiteral("content of %1 bytes is larger than the socket cap of %2 bytes")
                                        .arg(size)
                                        .arg(channel::kMaxSocketPayload));
        }
        const bool large = quint64(size) >= channel::kTrailerFrom;
        if (large != measured)
            noteSize(content->GetClassType(), large);
        if (measured && !large && !channel::FrameEncoder::SerializeContent(*content, payload, &why))
            return sendFailed(what, why);
        // A large payload is authenticated by a trailer, so that it goes out while it is still
        // MACed (on the helper thread), and, when it was measured, while it is serialised,
        // instead of one pass after the other.
        if (large)
            fields.flags |= channel::kFlagTrailer;
        if (large && measured) {
            bool tried = false;
            if (!channel::ClientConnections::HasMessageConnection(port)
                && channel::SendContentOnPeersConnection(port, fields, *content, size, kWriteTimeoutMs, &tried, &why))
                return true;
            if (!channel::ClientConnections::WriteContent(port, channel::ClientConnections::Purpose::Messages, key,
                                                          fields, *content, size, kWriteTimeoutMs, &why))
                return sendFailed(what, why);
            return true;
        }
    }
    // A peer that opened a connection to this process's server and reads it gets the message
    // there, unless this side has a connection of its own to it (whose order it keeps).
    if (!channel::ClientConnections::HasMessageConnection(port)) {
        bool tried = false;
        if (channel::SendOnPeersConnection(port, fields, payload, kWriteTimeoutMs, &tried, &why))
            return true;
    }
    if (!channel::ClientConnections::Write(port, channel::ClientConnections::Purpose::Messages, key, fields, payload,
                                           kWriteTimeoutMs, &why)) {
        return sendFailed(what, why);
    }
    return true;
}

// The segment a shared-memory content goes into. A receiver that is done with the last content
// it got on this connection has its segment still; the next content goes into that segment, so
// no new object is made, named and freed per content. Null, with why, when none can be made.
OwnerPtr<channel::SharedMemorySegment> segmentFor(std::uint16_t port, bool mayReuse, bool& reused, QString& why)
{
    bool receiverSaysDone = false;
    OwnerPtr<channel::SharedMemorySegment> segment =
        mayReuse ? channel::ClientConnections::TakeReusableSegment(port, &receiverSaysDone) : nullptr;
    reused = segment && segment->Rewind(&why);
    if (reused)
        return segment;
    if (segment)
        channel::SharedMemorySegment::Release(std::move(segment));
    segment = channel::SharedMemorySegment::Create(channel::kMaxSharedMemorySize, &why);
    // Kept only for a receiver that answers "done": another would never let it be used again.
    if (segment && receiverSaysDone)
        segment->KeepAfterSeal();
    return segment;
}

// The content serialised into the segment, which is then sealed.
bool writeContent(channel::SharedMemorySegment& segment, const NdbObject& content, QString* why)
{
    {
        QDataStream out(segment.Writer());
        out.setVersion(channel::kStreamVersion);
        content.Serialize(out);
        if (out.status() != QDataStream::Ok) {
            *why = QStringLiteral("the content does not fit in shared memory (cap %1 bytes, or the system ran out of it)")
                       .arg(channel::kMaxSharedMemorySize);
            return false;
        }
    }
    return segment.Seal(why);
}

bool sendSharedMemoryMessage(std::uint16_t port, std::int32_t operationType, const NdbObject* content,
                             bool mayReuse = true)
{
    const std::int32_t functionType = std::int32_t(FunctionType::InplaceEdit);
    if (!content)
        return sendMessage(port, functionType, operationType, nullptr);
    const SendText what{port, functionType, operationType};
    const QByteArray key = sendKey(port, what);
    if (key.isEmpty())
        return false;

    QString why;
    bool reused = false;
    OwnerPtr<channel::SharedMemorySegment> segment = segmentFor(port, mayReuse, reused, why);
    if (!segment)
        return sendFailed(what, why);
    if (!writeContent(*segment, *content, &why)) {
        // Not named yet where the system allows; named (and unlinked here) otherwise. A reused
        // one has no name any more.
        if (!reused)
            channel::SharedMemorySegment::Unlink(segment->Name());
        channel::SharedMemorySegment::Release(std::move(segment));
        return sendFailed(what, why);
    }
    const QString name = segment->Name();
    const std::uint64_t size = segment->Size();
    if (!segment->Kept())
        segment.reset();

    channel::FrameFields fields;
    fields.functionType = functionType;
    fields.operationType = operationType;
    fields.flags = channel::kFlagSharedMemory;
    fields.className = content->GetClassType().GetName();
    const bool wireName = channel::FrameEncoder::IsWireClassName(fields.className);
    if (!wireName
        || !channel::ClientConnections::WriteSharedMemory(
            port, key, fields, channel::MessageDispatcher::SharedMemoryDescriptor(name, size, segment != nullptr),
            reused, kWriteTimeoutMs, &why)) {
        if (segment)
            channel::SharedMemorySegment::Release(std::move(segment));
        if (reused && wireName) {
            // The connection whose receiver holds the segment is gone: a new segment, on a new
            // connection.
            return sendSharedMemoryMessage(port, operationType, content, false);
        }
        channel::SharedMemorySegment::Unlink(name);
        return sendFailed(what, !wireName ? QStringLiteral("class name cannot go on the wire") : why);
    }
    if (segment)
        channel::ClientConnections::KeepSegment(port, std::move(segment));
    if (!reused)
        channel::SharedMemoryHandoff::Track(name);
    return true;
}

void traceSent(std::uint16_t port, std::int32_t functionType, std::int32_t operationType, const NdbObject* content,
               bool sharedMemory, bool ok, const QElapsedTimer& timer, std::int64_t startNs)
{
    qCDebug(lcChannel).nospace() << (ok ? "sent" : "failed to send") << " function=" << functionType
                                 << " operation=" << operationType << " to port " << port
                                 << (sharedMemory ? " (shared memory)" : "");
    if (!ChannelTrace::HasObservers())
        return;
    ChannelTraceEvent event;
    event.direction = ChannelTraceEvent::Direction::Sent;
    event.port = port;
    event.functionType = functionType;
    event.operationType = operationType;
    if (content)
        event.className = content->GetClassType().GetName();
    event.sharedMemory = sharedMemory;
    event.ok = ok;
    event.channelNs = timer.nsecsElapsed();
    event.steadyNs = startNs;
    ChannelTrace::Notify(event);
}

} // namespace

bool CommunicationProtocolUtils::SendIpcMessage(std::uint16_t port, std::int32_t functionType,
                                                std::int32_t operationType, const NdbObject* content)
{
    const std::int64_t startNs = ChannelTrace::HasObservers() ? ChannelTrace::Now() : 0;
    QElapsedTimer timer;
    timer.start();
    const bool ok = sendMessage(port, functionType, operationType, content);
    traceSent(port, functionType, operationType, content, false, ok, timer, startNs);
    return ok;
}

bool CommunicationProtocolUtils::SendIpcSharedMemoryMessage(std::uint16_t port, std::int32_t operationType,
                                                            const NdbObject* content)
{
    const std::int64_t startNs = ChannelTrace::HasObservers() ? ChannelTrace::Now() : 0;
    QElapsedTimer timer;
    timer.start();
    const bool ok = sendSharedMemoryMessage(port, operationType, content);
    traceSent(port, std::int32_t(FunctionType::InplaceEdit), operationType, content, content != nullptr, ok, timer,
              startNs);
    return ok;
}

void CommunicationProtocolUtils::PrepareSharedMemory(std::uint64_t bytes)
{
    channel::SharedMemorySegment::PrepareForContentOf(bytes);
}

OwnerPtr<RpcServerInfo> CommunicationProtocolUtils::SendHeartBeat(std::uint16_t port)
{
    if (port == 0)
        return nullptr;
    QString why;
    const QByteArray key = channel::ChannelSecret::Get(&why);
    if (key.isEmpty())
        return nullptr;
    channel::FrameFields fields;
    fields.functionType = std::int32_t(FunctionType::Heartbeat);
    fields.operationType = std::int32_t(OperationType::HeartbeatRequest);

    // A missing answer is what the caller asks about, not an error: no warning here. The
    // connection's key proof has shown that the server behind the port answers; the answer is
    // sealed for that connection.
    channel::FrameHeader header;
    QByteArray payload;
    if (!channel::ClientConnections::Request(port, key, fields, kHeartbeatTimeoutMs, header, payload, &why))
        return nullptr;
    if (header.functionType != std::int32_t(FunctionType::Heartbeat)
        || header.operationType != std::int32_t(OperationType::HeartbeatReply)
        || header.className != RpcServerInfo::ClassType().GetName() || header.UsesSharedMemory())
        return nullptr;
    OwnerPtr<NdbObject> content;
    if (!channel::MessageDispatcher::DecodeContent(header.className, payload.constData(), payload.size(), content, &why))
        return nullptr;
    if (!content->QueryObject(RpcServerInfo::ClassType()))
        return nullptr;
    OwnerPtr<RpcServerInfo> info(static_cast<RpcServerInfo*>(content.release()));
    // An answer counts only from the server that was asked.
    if (info->GetPort() != port)
        return nullptr;
    return info;
}

} // namespace qolt

// corvid's listening server at work: admitting connections, closing idle ones, the lanes of
// frames that wait behind a decoding shared-memory content, delivery and heartbeats.
#include "channel/ProcessServerImpl.h"


#include "channel/Acceptor.h"
#include "channel/ChannelProof.h"
#include "channel/ChannelSecret.h"
#include "channel/ClientConnections.h"
#include "channel/Connector.h"
#include "channel/DecodeWorker.h"
#include "channel/FrameEncoder.h"
#include "channel/FrameFormat.h"
#include "channel/MessageDispatcher.h"
#include "channel/ProcessInfo.h"
#include "channel/ReturnPath.h"
#include "channel/SharedMemorySegment.h"
#include "channel/ChannelLog.h"
#include "qolt/ChannelTrace.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/SocketPortConfig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include <deque>
#include <memory>
#include <vector>

namespace qolt {

// Takes the frames of admitted connections through the payload check and decoding to the handler
// of their function type. Inline contents, and shared-memory ones up to 64 KiB, are decoded on the
// server's thread; a larger shared-memory content goes to a worker, which posts the result back to
// home. Meanwhile the connection's lane queues its later frames, so that messages keep their
// order. A handler may nest an event loop or stop the server, so whatever the next frames need is
// settled before deliver is called.
void ProcessServer::Impl::warn(const QString& text)
{
    QOLT_DEBUG_WARN(text.toStdWString());
}

bool ProcessServer::Impl::writeRecord()
{
    // stop removes the record only while recorded is set, so the flag must follow the outcome of
    // each write.
    recorded = SocketPortConfig::AddRecord(SocketPortConfigRecord(guid, port, appName));
    return recorded;
}

void ProcessServer::Impl::onAdmitted(QObject* from, const std::shared_ptr<channel::AdmittedConnection>& admitted)
{
    // from is the home of the Listen that admitted the connection. After a stop and a new Listen
    // it differs from the present home, and the late connection is not taken over.
    if (!home || from != home.data())
        return; // the connection closes with the last reference
    // Read ahead of the constructor call: the order in which arguments are evaluated is not fixed,
    // and one of them is Release.
    const std::uint16_t peerPort = admitted->PeerPort();
    // Done before the new connector joins the list, so that the newcomer can't be the one that is
    // closed.
    makeRoomFor(admitted->SenderPort());
    auto* connector = new channel::Connector(
        admitted->Release(), peerPort, std::move(admitted->Reader()), std::move(admitted->Outgoing()),
        [this](channel::Connector* c, const channel::FrameHeader& h, QByteArray payload,
               const channel::PayloadCheck& check, const std::shared_ptr<channel::DecodeAhead>& ahead) {
            onFrame(c, h, std::move(payload), check, ahead);
        },
        home);
    connector->SetSenderPort(admitted->SenderPort());
    connector->SetWatchedByPeer(admitted->Watched());
    QObject::connect(connector, &channel::Connector::closed, connector, [this](channel::Connector* c) {
        forget(c);
        // The signal comes from c itself, so c must outlive this call; a plain delete would pull
        // it away from under its own code.
        c->deleteLater();
    });
    connectors.emplace_back(connector);
}

void ProcessServer::Impl::makeRoomFor(std::uint16_t senderPort)
{
    const int cap = channel::Acceptor::MaxAdmittedPerPeer();
    channel::Connector* idlest = nullptr;
    int count = 0;
    for (const auto& c : connectors) {
        // Only open connections of the same sender count, so one busy peer can't push out the
        // connections of another.
        if (!c || !c->IsOpen() || c->SenderPort() != senderPort)
            continue;
        ++count;
        if (!idlest || c->IdleMs() > idlest->IdleMs())
            idlest = c.data();
    }
    // With a cap of 8, seven open connections leave room for the new one; at eight the longest
    // idle is closed, and the new one makes it eight again. Among equally idle ones the earliest
    // in the list goes.
    if (count < cap || !idlest)
        return;
    warn(QStringLiteral("Channel: more than %1 connections from the peer listening on port %2; closed the longest "
                        "idle one, from %3")
             .arg(cap)
             .arg(senderPort)
             .arg(idlest->PeerText()));
    idlest->Close();
}

void ProcessServer::Impl::closeIdle()
{
    const int idleMs = channel::Acceptor::AdmittedIdleMs();
    // Collected first and closed afterwards, because closing can lead to forget, which erases from
    // connectors. The QPointers cover a connector that goes while another is being closed.
    std::vector<QPointer<channel::Connector>> quiet;
    // A connection with a lane is passed over, however quiet: laneOf makes the lane at the first
    // shared-memory frame that needs one, and it stays as long as the connection does. Bytes not
    // read yet also count as activity.
    for (const auto& c : connectors)
        if (c && c->IsOpen() && c->IdleMs() >= idleMs && !findLane(c.data()) && !c->HasUnreadBytes())
            quiet.push_back(c);
    for (const auto& c : quiet)
        if (c)
            c->Close();
}

void ProcessServer::Impl::forget(channel::Connector* c)
{
    for (auto it = connectors.begin(); it != connectors.end();) {
        // Entries whose connector is already deleted are swept out along the way.
        if (it->isNull() || it->data() == c)
            it = connectors.erase(it);
        else
            ++it;
    }
    // What the connection sent before it closed is still delivered; the lane goes once
    // it is empty.
    if (const std::shared_ptr<Lane> lane = findLane(c)) {
        // Must precede eraseIfDone, which keeps any lane that still has a connection.
        lane->connector.clear();
        eraseIfDone(lane);
    }
}

std::shared_ptr<ProcessServer::Impl::Lane> ProcessServer::Impl::findLane(const channel::Connector* connector) const
{
    // The connector asked for must not be null: a lane whose connection has gone also compares as
    // null and would be taken for a match.
    for (const auto& lane : lanes)
        if (lane->connector.data() == connector)
            return lane;
    return nullptr;
}

std::shared_ptr<ProcessServer::Impl::Lane> ProcessServer::Impl::laneOf(channel::Connector* connector)
{
    if (std::shared_ptr<Lane> lane = findLane(connector))
        return lane;
    auto lane = std::make_shared<Lane>();
    lane->connector = connector;
    // Copied, since frames still waiting when the connection closes are delivered and reported
    // without the connector.
    lane->peerPort = connector->PeerPort();
    lane->senderPort = connector->SenderPort();
    lane->peerText = connector->PeerText();
    lanes.push_back(lane);
    return lane;
}

void ProcessServer::Impl::dropLane(const std::shared_ptr<Lane>& lane, const QString& why)
{
    // Frames behind a bad one are not delivered either. They are cleared before Drop, so that
    // nothing is left to pump if the connection closes during that call.
    lane->waiting.clear();
    if (lane->connector)
        lane->connector->Drop(why);
    else
        warn(QStringLiteral("Channel: dropped a frame from %1: %2; connection closed").arg(lane->peerText, why));
    // If Drop has already led to forget, the lane may be out of the list; the search then finds
    // nothing and changes nothing.
    eraseIfDone(lane);
}

void ProcessServer::Impl::eraseIfDone(const std::shared_ptr<Lane>& lane)
{
    // Both conditions are needed: a lane with a connection is kept for later frames, and one
    // without is kept until its last frame is dealt with.
    if (lane->connector || lane->Busy())
        return;
    releaseHeld(*lane);
    for (auto it = lanes.begin(); it != lanes.end(); ++it) {
        if (*it == lane) {
            lanes.erase(it);
            return;
        }
    }
}

void ProcessServer::Impl::releaseHeld(Lane& lane)
{
    if (!lane.held)
        return;
    // Moving out leaves lane.held null, so a second call returns at once. The job does no work; it
    // only carries a reference over to the worker.
    std::shared_ptr<channel::SharedMemorySegment> held = std::move(lane.held);
    decoder.Post([held] {});
}

void ProcessServer::Impl::sendDone(channel::Connector* connector)
{
    channel::FrameFields fields;
    // Goes out as a heartbeat frame with an operation number of its own, without class name or
    // payload, once a shared-memory content has been decoded.
    fields.functionType = std::int32_t(FunctionType::Heartbeat);
    fields.operationType = channel::kOperationSharedMemoryDone;
    connector->Send(fields);
}

void ProcessServer::Impl::schedulePump(const std::shared_ptr<Lane>& lane)
{
    // At most one pump is under way per lane. During a decode none is posted, since the result
    // calls schedulePump again when it arrives.
    if (lane->pumpPosted || lane->decoding || lane->waiting.empty() || !home)
        return;
    lane->pumpPosted = true;
    std::weak_ptr<Lane> weak = lane;
    // Queued rather than called directly, so each waiting frame gets its own turn of the event
    // loop, and a loop nested by a handler works through them too.
    QMetaObject::invokeMethod(
        home.data(),
        [this, weak] {
            if (const std::shared_ptr<Lane> l = weak.lock())
                pump(l);
        },
        Qt::QueuedConnection);
}

void ProcessServer::Impl::pump(const std::shared_ptr<Lane>& lane)
{
    // Cleared first, so that process can post the pump for the next frame.
    lane->pumpPosted = false;
    // Things may have changed since the pump was posted: dropLane may have emptied the queue, for
    // instance.
    if (lane->decoding || lane->waiting.empty())
        return;
    Frame frame = std::move(lane->waiting.front());
    // Taken off the queue before it is processed: a handler that nests an event loop may run pump
    // again, which must then find the next frame and not this one.
    lane->waiting.pop_front();
    process(lane, frame.header, std::move(frame.payload), frame.ahead);
    eraseIfDone(lane);
}

void ProcessServer::Impl::onFrame(channel::Connector* connector, const channel::FrameHeader& header, QByteArray payload,
             const channel::PayloadCheck& check, const std::shared_ptr<channel::DecodeAhead>& ahead)
{
    const bool sharedMemory = header.UsesSharedMemory() && !header.className.empty();
    // Only looked up, not made: a connection that sends nothing but inline contents never gets a
    // lane.
    const std::shared_ptr<Lane> lane = findLane(connector);
    const bool decodeHere = !channel::ChannelProof::IsProofFrame(header)
                            && header.functionType != std::int32_t(FunctionType::Heartbeat) && !sharedMemory
                            && !(lane && lane->Busy());
    // A content decoded here at once is decoded while the check of its payload finishes;
    // every other frame waits for the check first.
    QString why;
    // Stands before all the branches below, so that no heartbeat is answered and no frame queued
    // on a payload that fails its check. The one kind let past is an inline content for an idle
    // lane, which deliverDecoded checks before delivery.
    if (!decodeHere && !check.Passed(&why)) {
        connector->Drop(why);
        return;
    }
    if (channel::ChannelProof::IsProofFrame(header)) {
        // A connection is proven once, at its start, on the accepting thread.
        connector->Drop(QStringLiteral("a key proof frame on a proven connection"));
        return;
    }
    // Comes before the test for a busy lane: a heartbeat overtakes waiting frames, so a long
    // decode does not delay its answer.
    if (header.functionType == std::int32_t(FunctionType::Heartbeat)) {
        if (answerHeartbeats)
            answerHeartbeat(connector, header);
        return;
    }
    if (lane && lane->Busy()) {
        // Even an inline content that could be decoded now has to queue; otherwise it would reach
        // its handler before the shared-memory message sent ahead of it.
        lane->waiting.push_back(Frame{header, std::move(payload), ahead});
        return;
    }
    if (!sharedMemory) {
        // The common case, decoded and delivered here at once.
        deliverDecoded(connector, header, std::move(payload), check, ahead);
        return;
    }
    process(laneOf(connector), header, std::move(payload));
}

void ProcessServer::Impl::process(const std::shared_ptr<Lane>& lane, const channel::FrameHeader& header, QByteArray payload,
                                  const std::shared_ptr<channel::DecodeAhead>& ahead)
{
    if (!header.UsesSharedMemory() || header.className.empty()) {
        // Posted before the delivery, because the handler may nest an event loop for a long time,
        // and the frames behind this one should move on meanwhile. If decoding fails, dropLane
        // empties the queue and the posted pump does nothing.
        schedulePump(lane);
        deliverDecoded(lane, header, std::move(payload), ahead);
        return;
    }
    if (decodeSmallHere(lane, header, payload))
        return;
    struct Job {
        channel::FrameHeader header;
        QByteArray payload;
        std::shared_ptr<channel::SharedMemorySegment> held;
        channel::ChannelMessage message;
        bool ok = false;
        QString why;
        qint64 decodeNs = 0;
    };
    if (!home)
        return; // stopped
    auto job = std::make_shared<Job>();
    job->header = header;
    job->payload = std::move(payload);
    // The segment kept from the previous content goes along, so that Decode can reuse it when the
    // peer sends the next content in the same one.
    job->held = std::move(lane->held);
    // Holds back schedulePump and pump until the result is in, which keeps later frames behind
    // this one.
    lane->decoding = true;
    std::weak_ptr<Lane> weak = lane;
    // home lives on this thread and goes only in stop(), which ends the worker first: the
    // worker may post to it.
    QObject* receiver = home.data();
    decoder.Post([this, job, weak, receiver] {
        QElapsedTimer timer;
        timer.start();
        job->ok = channel::MessageDispatcher::Decode(job->header, job->payload, job->message, &job->why, &job->held);
        job->payload.clear();
        job->decodeNs = timer.nsecsElapsed();
        // The content is a copy: the mapping goes here, after the message is on its way, so
        // that neither the handler nor the GUI thread waits for its pages to be freed.
        std::shared_ptr<channel::SharedMemorySegment> segment = std::move(job->message.segment);
        // From the post below on, job belongs to the server's thread, so the worker takes the
        // mapping out of it beforehand.
        job->message.segment.reset();
        QMetaObject::invokeMethod(
            receiver,
            [this, job, weak] {
                const std::shared_ptr<Lane> l = weak.lock();
                if (!l)
                    return; // the server stopped: the message goes unread
                // Cleared before anything else is done with the lane: schedulePump below posts
                // nothing while it is set.
                l->decoding = false;
                if (!job->ok) {
                    dropLane(l, job->why);
                    return;
                }
                // Kept for the next content as long as the connection lives; without a connection
                // no further content can come, and it is released.
                l->held = std::move(job->held);
                if (l->connector)
                    sendDone(l->connector.data());
                else
                    releaseHeld(*l);
                // After sendDone and before deliver: neither the peer's notice nor the frames
                // waiting here depend on how long the handler takes.
                schedulePump(l);
                deliver(l->peerPort, l->senderPort, job->header, std::move(job->message), job->decodeNs);
                // A connection that closed during the decode leaves its lane behind, and this may
                // have been the last frame in it.
                eraseIfDone(l);
            },
            Qt::QueuedConnection);
        segment.reset();
    });
}

bool ProcessServer::Impl::decodeSmallHere(const std::shared_ptr<Lane>& lane, const channel::FrameHeader& header,
                                          const QByteArray& payload)
{
    // Handing a small content to the worker and back costs two thread wake-ups, more than
    // mapping and decoding it.
    constexpr std::uint64_t kDecodeHereUpTo = 64 * 1024;
    QString name;
    std::uint64_t size = 0;
    // False means not handled here. A content of 65536 bytes is decoded on this thread, one of
    // 65537 goes to the worker. A descriptor that can't be parsed goes there as well, and the
    // Decode there supplies the reason for dropping it.
    if (!channel::MessageDispatcher::ParseSharedMemoryDescriptor(payload, name, size, nullptr) || size > kDecodeHereUpTo)
        return false;
    // A segment held from an earlier content that this one does not reuse is let go of on the
    // worker, as ever: it may be large.
    if (lane->held && lane->held->Name() != name)
        releaseHeld(*lane);
    channel::ChannelMessage message;
    QString why;
    QElapsedTimer timer;
    timer.start();
    std::shared_ptr<channel::SharedMemorySegment> held = std::move(lane->held);
    const bool ok = channel::MessageDispatcher::Decode(header, payload, message, &why, &held);
    message.segment.reset();
    if (!ok) {
        dropLane(lane, why);
        // True although decoding failed: the lane is already dropped, and process must not hand
        // the same frame to the worker.
        return true;
    }
    lane->held = std::move(held);
    if (lane->connector)
        sendDone(lane->connector.data());
    else
        releaseHeld(*lane);
    schedulePump(lane);
    deliver(lane->peerPort, lane->senderPort, header, std::move(message), timer.nsecsElapsed());
    return true;
}

namespace {

// The content of an inline frame: decoded ahead already (or being decoded), else here.
bool decodeInline(const channel::FrameHeader& header, const QByteArray& payload,
                  const std::shared_ptr<channel::DecodeAhead>& ahead, channel::ChannelMessage& message, QString* why)
{
    return ahead ? ahead->Take(message, why) : channel::MessageDispatcher::Decode(header, payload, message, why);
}

} // namespace

void ProcessServer::Impl::deliverDecoded(channel::Connector* connector, const channel::FrameHeader& header, QByteArray payload,
                    const channel::PayloadCheck& check, const std::shared_ptr<channel::DecodeAhead>& ahead)
{
    channel::ChannelMessage message;
    QString why;
    QElapsedTimer decodeTimer;
    decodeTimer.start();
    const bool decoded = decodeInline(header, payload, ahead, message, &why);
    // The check is asked for even when decoding failed, and nothing reaches a handler before it
    // has passed, however early the content was decoded.
    if (!check.Passed(&why) || !decoded) {
        connector->Drop(why);
        return;
    }
    payload.clear();
    // The ports are passed by value, so deliver does not need the connector, which may be closed
    // while the handler runs.
    deliver(connector->PeerPort(), connector->SenderPort(), header, std::move(message), decodeTimer.nsecsElapsed());
}

void ProcessServer::Impl::deliverDecoded(const std::shared_ptr<Lane>& lane, const channel::FrameHeader& header, QByteArray payload,
                                         const std::shared_ptr<channel::DecodeAhead>& ahead)
{
    channel::ChannelMessage message;
    QString why;
    QElapsedTimer decodeTimer;
    decodeTimer.start();
    // No check is needed at this point: a frame gets into a lane only after onFrame has seen its
    // check pass.
    if (!decodeInline(header, payload, ahead, message, &why)) {
        dropLane(lane, why);
        return;
    }
    payload.clear();
    // For a content decoded ahead this is just the time spent in Take, not the whole decoding
    // time.
    deliver(lane->peerPort, lane->senderPort, header, std::move(message), decodeTimer.nsecsElapsed());
}

void ProcessServer::Impl::deliver(quint16 peerPort, quint16 senderPort, const channel::FrameHeader& header,
             channel::ChannelMessage message, qint64 decodeNs)
{
    QString why;
    qCDebug(lcChannel).nospace() << "received function=" << message.functionType
                                 << " operation=" << message.operationType << " on port " << port
                                 << (header.UsesSharedMemory() ? " (shared memory)" : "");
    if (ChannelTrace::HasObservers()) {
        // Reported before the handler runs: the handler may show boxes, nest event loops or
        // stop this server.
        ChannelTraceEvent event;
        event.direction = ChannelTraceEvent::Direction::Received;
        event.port = port;
        event.functionType = message.functionType;
        event.operationType = message.operationType;
        if (message.content)
            event.className = message.content->GetClassType().GetName();
        event.sharedMemory = header.UsesSharedMemory();
        // Says whether a handler is registered, not whether the dispatch succeeds, which is
        // unknown at this point.
        event.ok = dispatcher.Handler(message.functionType) != nullptr;
        event.channelNs = decodeNs;
        event.steadyNs = ChannelTrace::Now();
        ChannelTrace::Notify(event);
    }
    // Deliveries can nest. If the handler of a message from port 50001 runs an event loop in which
    // one from 50002 arrives, the inner delivery puts 50001 back at its end, and the outer handler
    // again sees its own sender.
    const quint16 outerPeerPort = currentPeerPort;
    const quint16 outerSenderPort = currentSenderPort;
    currentPeerPort = peerPort;
    currentSenderPort = senderPort;
    // Copied because the message is moved into Dispatch, while the second notification still needs
    // both numbers.
    const std::int32_t functionType = message.functionType;
    const std::int32_t operationType = message.operationType;
    // Asked once and used twice, so the start and end notifications stay paired even if the
    // handler unregisters itself.
    const bool handled = dispatcher.Handler(functionType) != nullptr;
    if (handled)
        ChannelTrace::NotifyDispatch(true, functionType, operationType);
    const bool dispatched = dispatcher.Dispatch(std::move(message), &why);
    if (handled)
        ChannelTrace::NotifyDispatch(false, functionType, operationType);
    // Members are written after the handler has returned, so a handler may stop the server but
    // must not destroy it.
    currentPeerPort = outerPeerPort;
    currentSenderPort = outerSenderPort;
    if (!dispatched)
        warn(QStringLiteral("Channel: %1; message from %2 dropped").arg(why, channel::Connector::PeerTextOf(peerPort)));
}

channel::Connector* ProcessServer::Impl::returnPathTo(std::uint16_t port) const
{
    channel::Connector* best = nullptr;
    // Of the open connections that the peer listening on port also reads, the one used last wins:
    // with idle times of 900 and 20 ms it is the second. Null means there is none, and the senders
    // then report tried as false.
    for (const auto& c : connectors)
        if (c && c->IsOpen() && c->WatchedByPeer() && c->SenderPort() == port
            && (!best || c->IdleMs() < best->IdleMs()))
            best = c.data();
    return best;
}

void ProcessServer::Impl::onReturned(std::uint16_t port, const channel::FrameHeader& header, const QByteArray& payload,
                                     const std::shared_ptr<channel::DecodeAhead>& ahead)
{
    // home is null after a stop. Proof and heartbeat frames have no meaning on this path and are
    // passed over without a warning.
    if (!home || channel::ChannelProof::IsProofFrame(header)
        || header.functionType == std::int32_t(FunctionType::Heartbeat))
        return;
    const QString peer = channel::Connector::PeerTextOf(port);
    if (header.UsesSharedMemory()) {
        warn(QStringLiteral("Channel: dropped a frame from %1: shared memory on a connection this side opened")
                 .arg(peer));
        return;
    }
    channel::ChannelMessage message;
    QString why;
    QElapsedTimer decodeTimer;
    decodeTimer.start();
    if (!decodeInline(header, payload, ahead, message, &why)) {
        // Unlike dropLane, this leaves the connection open: only the port is known here, not the
        // connector.
        warn(QStringLiteral("Channel: dropped a frame from %1: %2").arg(peer, why));
        return;
    }
    // Peer port 0 marks a message that did not come through an admitted connection, so
    // IsCurrentSender answers false; GetCurrentSenderPort still gives the port to reply to.
    deliver(0, port, header, std::move(message), decodeTimer.nsecsElapsed());
}

void ProcessServer::Impl::answerHeartbeat(channel::Connector* connector, const channel::FrameHeader& header)
{
    // Other heartbeat operations cost the peer only a warning; the connection stays open.
    if (header.operationType != std::int32_t(OperationType::HeartbeatRequest)) {
        warn(QStringLiteral("Channel: ignored heartbeat operation %1 from %2")
                 .arg(header.operationType)
                 .arg(connector->PeerText()));
        return;
    }
    // The answer's content is the same for every heartbeat while the server listens: made
    // once; each frame is sealed for its place on its connection.
    if (heartbeatAnswer.isEmpty()) {
        const RpcServerInfo info(port);
        channel::FrameEncoder::SerializeContent(info, heartbeatAnswer, nullptr);
    }
    channel::FrameFields fields;
    fields.functionType = std::int32_t(FunctionType::Heartbeat);
    fields.operationType = std::int32_t(OperationType::HeartbeatReply);
    fields.className = RpcServerInfo::ClassType().GetName();
    connector->Send(fields, heartbeatAnswer);
    // At least 1, so that an answered heartbeat can never be recorded as 0.
    lastHeartbeatAnsweredMs = std::max<qint64>(1, QDeadlineTimer::current().deadline());
}

} // namespace qolt

// qolt::ProcessServer: listening, the handlers per function type, and delivery on the GUI thread.
#include "qolt/ProcessServer.h"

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

namespace {
bool g_available = true;
ProcessServer* g_instance = nullptr;

// The listening server's connections that its peers read, for the messages that go back on them.
// Only the server's thread reads or writes find; any thread may ask which thread that is.
std::atomic<QThread*> g_returnThread{nullptr};
std::function<channel::Connector*(std::uint16_t port)> g_returnPath;

void warn(const QString& text)
{
    QOLT_DEBUG_WARN(text.toStdWString());
}
} // namespace

struct ProcessServer::Impl {
    std::wstring appName = L"AppCorvid";
    Guid guid = GuidUtils::NewGuid();
    // The acceptor's admitted connections arrive as events of home, the parent of their
    // connectors; home is replaced at every Listen, so that nothing from a stopped acceptor
    // reaches a later one.
    std::unique_ptr<channel::Acceptor> acceptor;
    QPointer<QObject> home;
    std::vector<QPointer<channel::Connector>> connectors;
    channel::MessageDispatcher dispatcher;
    QByteArray key;
    QByteArray heartbeatAnswer; // the payload of the heartbeat's answer, for port; cleared when it changes
    std::uint16_t port = 0;
    QTimer* idleSweep = nullptr; // on home: closes connections idle past the bound
    bool recorded = false;
    bool answerHeartbeats = true;
    // The steady clock's milliseconds of the last heartbeat answered; 0 for none yet.
    qint64 lastHeartbeatAnsweredMs = 0;
    QString listenProblem;
    // The peer's end of the connection whose message the running handler got (handlers may
    // nest in event loops); 0 outside a handler.
    quint16 currentPeerPort = 0;
    // The port that the sender of that message listens on, as its connection's key proof said.
    quint16 currentSenderPort = 0;

    // A shared-memory content is mapped and decoded on the worker, so that this thread goes on
    // answering heartbeats meanwhile. A connection's later frames wait behind it in its lane, so
    // that its messages still reach the handlers in the order they were sent.
    struct Frame {
        channel::FrameHeader header;
        QByteArray payload;
    };
    struct Lane {
        QPointer<channel::Connector> connector; // null once the connection has closed
        quint16 peerPort = 0;
        quint16 senderPort = 0;
        QString peerText;
        bool decoding = false;
        bool pumpPosted = false;
        std::deque<Frame> waiting;
        // The segment of the last content, which its sender keeps to write the next one into
        // once this side has answered "done"; held while the connection lasts, or until a
        // content in another segment arrives.
        std::shared_ptr<channel::SharedMemorySegment> held;
        bool Busy() const { return decoding || !waiting.empty(); }
    };
    std::vector<std::shared_ptr<Lane>> lanes; // only connections that sent shared memory
    channel::DecodeWorker decoder;

    bool writeRecord()
    {
        recorded = SocketPortConfig::AddRecord(SocketPortConfigRecord(guid, port, appName));
        return recorded;
    }

    void onAdmitted(QObject* from, const std::shared_ptr<channel::AdmittedConnection>& admitted)
    {
        if (!home || from != home.data())
            return; // the connection closes with the last reference
        const std::uint16_t peerPort = admitted->PeerPort();
        makeRoomFor(admitted->SenderPort());
        auto* connector = new channel::Connector(
            admitted->Release(), peerPort, std::move(admitted->Reader()), std::move(admitted->Outgoing()),
            [this](channel::Connector* c, const channel::FrameHeader& h, QByteArray payload,
                   const channel::PayloadCheck& check) { onFrame(c, h, std::move(payload), check); },
            home);
        connector->SetSenderPort(admitted->SenderPort());
        connector->SetWatchedByPeer(admitted->Watched());
        QObject::connect(connector, &channel::Connector::closed, connector, [this](channel::Connector* c) {
            forget(c);
            c->deleteLater();
        });
        connectors.emplace_back(connector);
    }

    // A peer holds at most so many connections: one more closes its longest idle one.
    void makeRoomFor(std::uint16_t senderPort)
    {
        const int cap = channel::Acceptor::MaxAdmittedPerPeer();
        channel::Connector* idlest = nullptr;
        int count = 0;
        for (const auto& c : connectors) {
            if (!c || !c->IsOpen() || c->SenderPort() != senderPort)
                continue;
            ++count;
            if (!idlest || c->IdleMs() > idlest->IdleMs())
                idlest = c.data();
        }
        if (count < cap || !idlest)
            return;
        warn(QStringLiteral("Channel: more than %1 connections from the peer listening on port %2; closed the longest "
                            "idle one, from %3")
                 .arg(cap)
                 .arg(senderPort)
                 .arg(idlest->PeerText()));
        idlest->Close();
    }

    // Closes the connections that have been quiet past the bound; their senders open new ones.
    void closeIdle()
    {
        const int idleMs = channel::Acceptor::AdmittedIdleMs();
        std::vector<QPointer<channel::Connector>> quiet;
        for (const auto& c : connectors)
            if (c && c->IsOpen() && c->IdleMs() >= idleMs && !findLane(c.data()) && !c->HasUnreadBytes())
                quiet.push_back(c);
        for (const auto& c : quiet)
            if (c)
                c->Close();
    }

    void forget(channel::Connector* c)
    {
        for (auto it = connectors.begin(); it != connectors.end();) {
            if (it->isNull() || it->data() == c)
                it = connectors.erase(it);
            else
                ++it;
        }
        // What the connection sent before it closed is still delivered; the lane goes once
        // it is empty.
        if (const std::shared_ptr<Lane> lane = findLane(c)) {
            lane->connector.clear();
            eraseIfDone(lane);
        }
    }

    std::shared_ptr<Lane> findLane(const channel::Connector* connector) const
    {
        for (const auto& lane : lanes)
            if (lane->connector.data() == connector)
                return lane;
        return nullptr;
    }

    std::shared_ptr<Lane> laneOf(channel::Connector* connector)
    {
        if (std::shared_ptr<Lane> lane = findLane(connector))
            return lane;
        auto lane = std::make_shared<Lane>();
        lane->connector = connector;
        lane->peerPort = connector->PeerPort();
        lane->senderPort = connector->SenderPort();
        lane->peerText = connector->PeerText();
        lanes.push_back(lane);
        return lane;
    }

    // A frame of the lane could not be decoded: the connection closes with the warning, and
    // the frames after it are discarded.
    void dropLane(const std::shared_ptr<Lane>& lane, const QString& why)
    {
        lane->waiting.clear();
        if (lane->connector)
            lane->connector->Drop(why);
        else
            warn(QStringLiteral("Channel: dropped a frame from %1: %2; connection closed").arg(lane->peerText, why));
        eraseIfDone(lane);
    }

    void eraseIfDone(const std::shared_ptr<Lane>& lane)
    {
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

    // Unmapping a large segment costs: it goes on the worker.
    void releaseHeld(Lane& lane)
    {
        if (!lane.held)
            return;
        std::shared_ptr<channel::SharedMemorySegment> held = std::move(lane.held);
        decoder.Post([held] {});
    }

    // Tells the sender that the content just decoded no longer needs its segment; sent before
    // the handler runs, so that a sender waiting for the handler's answer finds it first.
    void sendDone(channel::Connector* connector)
    {
        channel::FrameFields fields;
        fields.functionType = std::int32_t(FunctionType::Heartbeat);
        fields.operationType = channel::kOperationSharedMemoryDone;
        connector->Send(fields);
    }

    // One waiting frame per posted event, so that a handler's nested event loop takes the next.
    void schedulePump(const std::shared_ptr<Lane>& lane)
    {
        if (lane->pumpPosted || lane->decoding || lane->waiting.empty() || !home)
            return;
        lane->pumpPosted = true;
        std::weak_ptr<Lane> weak = lane;
        QMetaObject::invokeMethod(
            home.data(),
            [this, weak] {
                if (const std::shared_ptr<Lane> l = weak.lock())
                    pump(l);
            },
            Qt::QueuedConnection);
    }

    void pump(const std::shared_ptr<Lane>& lane)
    {
        lane->pumpPosted = false;
        if (lane->decoding || lane->waiting.empty())
            return;
        Frame frame = std::move(lane->waiting.front());
        lane->waiting.pop_front();
        process(lane, frame.header, std::move(frame.payload));
        eraseIfDone(lane);
    }

    void onFrame(channel::Connector* connector, const channel::FrameHeader& header, QByteArray payload,
                 const channel::PayloadCheck& check)
    {
        const bool sharedMemory = header.UsesSharedMemory() && !header.className.empty();
        const std::shared_ptr<Lane> lane = findLane(connector);
        const bool decodeHere = !channel::ChannelProof::IsProofFrame(header)
                                && header.functionType != std::int32_t(FunctionType::Heartbeat) && !sharedMemory
                                && !(lane && lane->Busy());
        // A content decoded here at once is decoded while the check of its payload finishes;
        // every other frame waits for the check first.
        QString why;
        if (!decodeHere && !check.Passed(&why)) {
            connector->Drop(why);
            return;
        }
        if (channel::ChannelProof::IsProofFrame(header)) {
            // A connection is proven once, at its start, on the accepting thread.
            connector->Drop(QStringLiteral("a key proof frame on a proven connection"));
            return;
        }
        if (header.functionType == std::int32_t(FunctionType::Heartbeat)) {
            if (answerHeartbeats)
                answerHeartbeat(connector, header);
            return;
        }
        if (lane && lane->Busy()) {
            lane->waiting.push_back(Frame{header, std::move(payload)});
            return;
        }
        if (!sharedMemory) {
            // The common case, decoded and delivered here at once.
            deliverDecoded(connector, header, std::move(payload), check);
            return;
        }
        process(laneOf(connector), header, std::move(payload));
    }

    void process(const std::shared_ptr<Lane>& lane, const channel::FrameHeader& header, QByteArray payload)
    {
        if (!header.UsesSharedMemory() || header.className.empty()) {
            schedulePump(lane);
            deliverDecoded(lane, header, std::move(payload));
            return;
        }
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
        job->held = std::move(lane->held);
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
            job->message.segment.reset();
            QMetaObject::invokeMethod(
                receiver,
                [this, job, weak] {
                    const std::shared_ptr<Lane> l = weak.lock();
                    if (!l)
                        return; // the server stopped: the message goes unread
                    l->decoding = false;
                    if (!job->ok) {
                        dropLane(l, job->why);
                        return;
                    }
                    l->held = std::move(job->held);
                    if (l->connector)
                        sendDone(l->connector.data());
                    else
                        releaseHeld(*l);
                    schedulePump(l);
                    deliver(l->peerPort, l->senderPort, job->header, std::move(job->message), job->decodeNs);
                    eraseIfDone(l);
                },
                Qt::QueuedConnection);
            segment.reset();
        });
    }

    // Decodes a frame whose content came in its payload, here, and hands it over once the
    // payload has passed its check (a payload that fails it is dropped for that reason, whether
    // it decoded or not).
    void deliverDecoded(channel::Connector* connector, const channel::FrameHeader& header, QByteArray payload,
                        const channel::PayloadCheck& check)
    {
        channel::ChannelMessage message;
        QString why;
        QElapsedTimer decodeTimer;
        decodeTimer.start();
        const bool decoded = channel::MessageDispatcher::Decode(header, payload, message, &why);
        if (!check.Passed(&why) || !decoded) {
            connector->Drop(why);
            return;
        }
        payload.clear();
        deliver(connector->PeerPort(), connector->SenderPort(), header, std::move(message), decodeTimer.nsecsElapsed());
    }

    void deliverDecoded(const std::shared_ptr<Lane>& lane, const channel::FrameHeader& header, QByteArray payload)
    {
        channel::ChannelMessage message;
        QString why;
        QElapsedTimer decodeTimer;
        decodeTimer.start();
        if (!channel::MessageDispatcher::Decode(header, payload, message, &why)) {
            dropLane(lane, why);
            return;
        }
        payload.clear();
        deliver(lane->peerPort, lane->senderPort, header, std::move(message), decodeTimer.nsecsElapsed());
    }

    // The peer is named (for a warning) only when the message finds no handler.
    void deliver(quint16 peerPort, quint16 senderPort, const channel::FrameHeader& header,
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
            event.ok = dispatcher.Handler(message.functionType) != nullptr;
            event.channelNs = decodeNs;
            event.steadyNs = ChannelTrace::Now();
            ChannelTrace::Notify(event);
        }
        const quint16 outerPeerPort = currentPeerPort;
        const quint16 outerSenderPort = currentSenderPort;
        currentPeerPort = peerPort;
        currentSenderPort = senderPort;
        const std::int32_t functionType = message.functionType;
        const std::int32_t operationType = message.operationType;
        const bool handled = dispatcher.Handler(functionType) != nullptr;
        if (handled)
            ChannelTrace::NotifyDispatch(true, functionType, operationType);
        const bool dispatched = dispatcher.Dispatch(std::move(message), &why);
        if (handled)
            ChannelTrace::NotifyDispatch(false, functionType, operationType);
        currentPeerPort = outerPeerPort;
        currentSenderPort = outerSenderPort;
        if (!dispatched)
            warn(QStringLiteral("Channel: %1; message from %2 dropped").arg(why, channel::Connector::PeerTextOf(peerPort)));
    }

    // A connection to the peer listening on port that the peer opened and reads: messages to it
    // go there, so that one connection carries both directions.
    channel::Connector* returnPathTo(std::uint16_t port) const
    {
        channel::Connector* best = nullptr;
        for (const auto& c : connectors)
            if (c && c->IsOpen() && c->WatchedByPeer() && c->SenderPort() == port
                && (!best || c->IdleMs() < best->IdleMs()))
                best = c.data();
        return best;
    }

    // A message a server sent back on a connection this side opened to it.
    void onReturned(std::uint16_t port, const channel::FrameHeader& header, const QByteArray& payload)
    {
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
        if (!channel::MessageDispatcher::Decode(header, payload, message, &why)) {
            warn(QStringLiteral("Channel: dropped a frame from %1: %2").arg(peer, why));
            return;
        }
        deliver(0, port, header, std::move(message), decodeTimer.nsecsElapsed());
    }

    void answerHeartbeat(channel::Connector* connector, const channel::FrameHeader& header)
    {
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
        lastHeartbeatAnsweredMs = std::max<qint64>(1, QDeadlineTimer::current().deadline());
    }

    // deferred: called from inside a handler or a socket slot, where the objects on the stack
    // must outlive the call; at application exit nothing is on the stack.
    void stop(bool deferred)
    {
        if (recorded) {
            SocketPortConfig::RemoveRecord(guid);
            recorded = false;
        }
        // A decode under way ends first; its message and the frames waiting behind it go unread.
        decoder.Stop();
        lanes.clear();
        std::vector<QPointer<channel::Connector>> open;
        open.swap(connectors);
        for (const auto& c : open)
            if (c)
                c->Close();
        // The acceptor's thread ends here; what it had handed over and is not delivered yet
        // goes with home.
        acceptor.reset();
        if (home) {
            if (deferred)
                home->deleteLater();
            else
                delete home.data();
        }
        home.clear();
        idleSweep = nullptr; // went with home
        channel::ClientConnections::SetMessageSink(nullptr, {});
        g_returnThread = nullptr;
        g_returnPath = nullptr;
        port = 0;
        channel::ClientConnections::SetLocalServerPort(0);
        heartbeatAnswer.clear();
    }
};

ProcessServer::ProcessServer() : m_pImpl(new Impl) {}

ProcessServer::~ProcessServer()
{
    m_pImpl->stop(false);
    delete m_pImpl;
    if (g_instance == this)
        g_instance = nullptr;
}

ProcessServer* ProcessServer::GetInstance()
{
    if (!g_available)
        return nullptr;
    if (!g_instance) {
        g_instance = new ProcessServer();
        // The sockets must go while Qt still runs; the handlers stay, since the code that
        // defined them may be unloaded by then.
        qAddPostRoutine([] {
            if (g_instance)
                g_instance->m_pImpl->stop(false);
        });
    }
    return g_instance;
}

void ProcessServer::SetAvailableForTest(bool available)
{
    g_available = available;
}

void ProcessServer::SetApplicationName(const std::wstring& appName)
{
    m_pImpl->appName = appName;
    if (m_pImpl->recorded)
        m_pImpl->writeRecord();
}

const std::wstring& ProcessServer::GetApplicationName() const
{
    return m_pImpl->appName;
}

bool ProcessServer::RegisterProcessServerEventHandle(std::int32_t functionType,
                                                     OwnerPtr<IProcessServerEventHandle> handler)
{
    if (!handler)
        return false;
    m_pImpl->dispatcher.Register(functionType, std::move(handler));
    return true;
}

IProcessServerEventHandle* ProcessServer::GetEventHandle(std::int32_t functionType) const
{
    return m_pImpl->dispatcher.Handler(functionType);
}

void ProcessServer::UnregisterProcessServerEventHandle(std::int32_t functionType)
{
    m_pImpl->dispatcher.Register(functionType, nullptr);
}

std::wstring ProcessServer::GetListenProblem() const
{
    return m_pImpl->listenProblem.toStdWString();
}

void ProcessServer::UnregisterAllEventHandles()
{
    m_pImpl->dispatcher.Clear();
}

bool ProcessServer::Listen(std::uint16_t port, int /*maxConnectionsHint*/)
{
    Impl& d = *m_pImpl;
    if (d.acceptor && d.acceptor->IsListening())
        return true;
    QString why;
    d.key = channel::ChannelSecret::Get(&why);
    if (d.key.isEmpty()) {
        d.listenProblem = why;
        warn(QStringLiteral("Channel: cannot listen: %1").arg(why));
        return false;
    }
    auto* home = new QObject();
    auto acceptor = std::make_unique<channel::Acceptor>(
        d.key, home, [&d, home](std::shared_ptr<channel::AdmittedConnection> admitted) { d.onAdmitted(home, admitted); });
    if (!acceptor->Listen(port, &why)) {
        d.listenProblem = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(why);
        warn(QStringLiteral("Channel: %1").arg(d.listenProblem));
        delete home;
        return false;
    }
    d.home = home;
    d.port = acceptor->Port();
    d.heartbeatAnswer.clear();
    d.acceptor = std::move(acceptor);
    channel::ClientConnections::SetLocalServerPort(d.port);
    d.idleSweep = new QTimer(home);
    d.idleSweep->setInterval(std::max(1, std::min(channel::Acceptor::AdmittedIdleMs() / 4, 30000)));
    QObject::connect(d.idleSweep, &QTimer::timeout, home, [&d] { d.closeIdle(); });
    d.idleSweep->start();
    // What the peers send back on this thread's connections reaches the same handlers.
    channel::ClientConnections::SetMessageSink(
        home, [&d](std::uint16_t from, const channel::FrameHeader& header, const QByteArray& payload) {
            d.onReturned(from, header, payload);
        });
    g_returnPath = [&d](std::uint16_t to) { return d.returnPathTo(to); };
    g_returnThread = home->thread();
    if (!d.writeRecord()) {
        d.stop(true);
        d.listenProblem = QStringLiteral("cannot write the port record of this process into the runtime folder");
        return false;
    }
    d.listenProblem.clear();
    return true;
}

void ProcessServer::Stop()
{
    m_pImpl->stop(true);
}

bool ProcessServer::IsListening() const
{
    return m_pImpl->acceptor && m_pImpl->acceptor->IsListening();
}

std::uint16_t ProcessServer::GetPort() const
{
    return m_pImpl->port;
}

const Guid& ProcessServer::GetServerGuid() const
{
    return m_pImpl->guid;
}

bool ProcessServer::IsCurrentSender(std::int64_t processId) const
{
    const quint16 peerPort = m_pImpl->currentPeerPort;
    return peerPort != 0 && channel::ProcessHoldsTcpConnection(processId, peerPort, m_pImpl->port);
}

namespace channel {

bool SendOnPeersConnection(std::uint16_t port, const FrameFields& fields, const QByteArray& payload, int timeoutMs,
                           bool* tried, QString* why)
{
    *tried = false;
    if (g_returnThread.load() != QThread::currentThread() || !g_returnPath)
        return false;
    Connector* connector = g_returnPath(port);
    if (!connector)
        return false;
    *tried = true;
    return connector->SendNow(fields, payload, timeoutMs, why);
}

} // namespace channel

std::uint16_t ProcessServer::GetCurrentSenderPort() const
{
    return m_pImpl->currentSenderPort;
}

std::int64_t ProcessServer::GetLastHeartbeatAnsweredMs() const
{
    return m_pImpl->lastHeartbeatAnsweredMs;
}

void ProcessServer::SetAnswerHeartbeats(bool answer)
{
    m_pImpl->answerHeartbeats = answer;
}

} // namespace qolt

#include "qolt/ProcessServer.h"

#include "channel/Acceptor.h"
#include "channel/ChannelProof.h"
#include "channel/ChannelSecret.h"
#include "channel/Connector.h"
#include "channel/FrameEncoder.h"
#include "channel/MessageDispatcher.h"
#include "channel/ProcessInfo.h"
#include "diagnostics/LogCategories.h"
#include "qolt/ChannelTrace.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/SocketPortConfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <vector>

namespace qolt {

namespace {
bool g_available = true;
ProcessServer* g_instance = nullptr;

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
    std::uint16_t port = 0;
    bool recorded = false;
    bool answerHeartbeats = true;
    QString listenProblem;
    // The connection of the message whose handler runs (handlers may nest in event loops).
    QPointer<channel::Connector> currentConnector;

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
        auto* connector = new channel::Connector(
            admitted->Release(), peerPort, std::move(admitted->Reader()),
            [this](channel::Connector* c, const channel::FrameHeader& h, QByteArray payload) {
                onFrame(c, h, std::move(payload));
            },
            home);
        QObject::connect(connector, &channel::Connector::closed, connector, [this](channel::Connector* c) {
            forget(c);
            c->deleteLater();
        });
        connectors.emplace_back(connector);
    }

    void forget(channel::Connector* c)
    {
        for (auto it = connectors.begin(); it != connectors.end();) {
            if (it->isNull() || it->data() == c)
                it = connectors.erase(it);
            else
                ++it;
        }
    }

    void onFrame(channel::Connector* connector, const channel::FrameHeader& header, QByteArray payload)
    {
        if (channel::ChannelProof::IsProofFrame(header)) {
            // A sender proves a connection once, at its start, where the acceptor answers; a
            // later challenge is answered all the same.
            if (channel::ChannelProof::IsChallenge(header))
                connector->Send(channel::ChannelProof::Answer(key, payload, port));
            else
                connector->Drop(QStringLiteral("a key proof answer sent to a server"));
            return;
        }
        if (header.functionType == std::int32_t(FunctionType::Heartbeat)) {
            if (answerHeartbeats)
                answerHeartbeat(connector, header);
            return;
        }
        channel::ChannelMessage message;
        QString why;
        QElapsedTimer decodeTimer;
        decodeTimer.start();
        if (!channel::MessageDispatcher::Decode(header, payload, message, &why)) {
            connector->Drop(why);
            return;
        }
        payload.clear();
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
            event.channelNs = decodeTimer.nsecsElapsed();
            event.steadyNs = ChannelTrace::Now();
            ChannelTrace::Notify(event);
        }
        const QPointer<channel::Connector> outerConnector = currentConnector;
        currentConnector = connector;
        const bool dispatched = dispatcher.Dispatch(std::move(message), &why);
        currentConnector = outerConnector;
        if (!dispatched)
            warn(QStringLiteral("Channel: %1; message from %2 dropped").arg(why, connector->PeerText()));
    }

    void answerHeartbeat(channel::Connector* connector, const channel::FrameHeader& header)
    {
        if (header.operationType != std::int32_t(OperationType::HeartbeatRequest)) {
            warn(QStringLiteral("Channel: ignored heartbeat operation %1 from %2")
                     .arg(header.operationType)
                     .arg(connector->PeerText()));
            return;
        }
        const RpcServerInfo info(port);
        QByteArray payload;
        channel::FrameEncoder::SerializeContent(info, payload, nullptr);
        channel::FrameFields fields;
        fields.functionType = std::int32_t(FunctionType::Heartbeat);
        fields.operationType = std::int32_t(OperationType::HeartbeatReply);
        fields.className = RpcServerInfo::ClassType().GetName();
        connector->Send(channel::FrameEncoder::Encode(key, fields, payload));
    }

    // deferred: called from inside a handler or a socket slot, where the objects on the stack
    // must outlive the call; at application exit nothing is on the stack.
    void stop(bool deferred)
    {
        if (recorded) {
            SocketPortConfig::RemoveRecord(guid);
            recorded = false;
        }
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
        port = 0;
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
    d.acceptor = std::move(acceptor);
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
    const channel::Connector* connector = m_pImpl->currentConnector.data();
    return connector && channel::ProcessHoldsTcpConnection(processId, connector->PeerPort(), m_pImpl->port);
}

void ProcessServer::SetAnswerHeartbeats(bool answer)
{
    m_pImpl->answerHeartbeats = answer;
}

} // namespace qolt

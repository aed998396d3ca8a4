// qolt::ProcessServer: listening, the handlers per function type, and delivery on the GUI thread.
#include "qolt/ProcessServer.h"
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

namespace {
// Keeps the one server of the process and passes its public calls on to an Impl. Listen first gets
// the key and the port, then sets up home, the object whose life bounds the timer and the
// callbacks, and last writes the port record; stop takes all of it down again. While the server
// listens, the two send functions at the end let its thread answer a peer on a connection that the
// peer itself opened, through the hook that Listen installs and stop clears.
bool g_available = true;
ProcessServer* g_instance = nullptr;

// The listening server's connections that its peers read, for the messages that go back on them.
// Only the server's thread reads or writes find; any thread may ask which thread that is.
std::atomic<QThread*> g_returnThread{nullptr};
// The function Listen puts here refers to the Impl, so stop must clear it before the Impl goes.
std::function<channel::Connector*(std::uint16_t port)> g_returnPath;
} // namespace

// Undoes whatever Listen has set up, also when Listen got only part of the way; a second call
// finds the members cleared. With deferred, home is deleted by the event loop later, so that a
// handler running under one of home's events may stop the server; without it home goes at once,
// which also works when no event loop will run again.
void ProcessServer::Impl::stop(bool deferred)
{
    if (recorded) {
        SocketPortConfig::RemoveRecord(guid);
        recorded = false;
    }
    // A decode under way ends first; its message and the frames waiting behind it go unread.
    decoder.Stop();
    // Posted pumps and decode results hold their lane weakly, so a late one finds nothing to work
    // on.
    lanes.clear();
    std::vector<QPointer<channel::Connector>> open;
    // A closed signal leads to forget, which erases from connectors; walking a swapped-out list
    // keeps this loop valid even if Close raises the signal at once.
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
    // With deleteLater the object still exists for a while; clearing home makes the code that
    // tests it see the stop immediately.
    home.clear();
    idleSweep = nullptr; // went with home
    channel::ClientConnections::SetMessageSink(nullptr, {});
    g_returnThread = nullptr;
    g_returnPath = nullptr;
    port = 0;
    channel::ClientConnections::SetLocalServerPort(0);
    heartbeatAnswer.clear();
}

ProcessServer::ProcessServer() : m_pImpl(new Impl) {}

ProcessServer::~ProcessServer()
{
    // Must come before the delete: the worker, the timer and the callbacks all reach into the
    // Impl.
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
            // The destructor resets g_instance, so a server destroyed earlier is not touched here.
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
    // A record already written still holds the old name. Before Listen the name is only kept for
    // the record to come.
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
    // Null stands for removal here, which is why RegisterProcessServerEventHandle turns a null
    // handler down.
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

void ProcessServer::PrepareForContentsOf(std::uint64_t bytes)
{
    Impl& d = *m_pImpl;
    // A hint below 1 MiB (1 << 20 = 1048576 bytes), or one given while nothing listens, is
    // ignored.
    if (!d.home || bytes < (1u << 20))
        return;
    d.decoder.Post([bytes] { channel::SharedMemorySegment::PrepareMemoryForContentsOf(bytes); });
}

bool ProcessServer::Listen(std::uint16_t port, int /*maxConnectionsHint*/)
{
    Impl& d = *m_pImpl;
    // A second call while listening succeeds without looking at port: the server stays on the port
    // it has.
    if (d.acceptor && d.acceptor->IsListening())
        return true;
    QString why;
    d.key = channel::ChannelSecret::Get(&why);
    if (d.key.isEmpty()) {
        d.listenProblem = why;
        Impl::warn(QStringLiteral("Channel: cannot listen: %1").arg(why));
        return false;
    }
    auto* home = new QObject();
    // The callback carries the home of this very Listen, by which onAdmitted recognizes a
    // connection admitted before a stop.
    auto acceptor = std::make_unique<channel::Acceptor>(
        d.key, home, [&d, home](std::shared_ptr<channel::AdmittedConnection> admitted) { d.onAdmitted(home, admitted); });
    if (!acceptor->Listen(port, &why)) {
        d.listenProblem = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(why);
        Impl::warn(QStringLiteral("Channel: %1").arg(d.listenProblem));
        delete home;
        return false;
    }
    d.home = home;
    d.port = acceptor->Port();
    // The cached answer contains the port, so one made for an earlier Listen must not be reused.
    d.heartbeatAnswer.clear();
    d.acceptor = std::move(acceptor);
    channel::ClientConnections::SetLocalServerPort(d.port);
    d.idleSweep = new QTimer(home);
    // A quarter of the idle limit, within 1 to 30000 ms: a limit of 60000 is swept every 15000,
    // one of 600000 every 30000. The lower bound matters for a limit under 4, whose quarter is 0
    // and would make the timer fire without pause.
    d.idleSweep->setInterval(std::max(1, std::min(channel::Acceptor::AdmittedIdleMs() / 4, 30000)));
    QObject::connect(d.idleSweep, &QTimer::timeout, home, [&d] { d.closeIdle(); });
    d.idleSweep->start();
    // What the peers send back on this thread's connections reaches the same handlers.
    channel::ClientConnections::SetMessageSink(
        home, [&d](std::uint16_t from, const channel::FrameHeader& header, const QByteArray& payload,
                   const std::shared_ptr<channel::DecodeAhead>& ahead) { d.onReturned(from, header, payload, ahead); });
    g_returnPath = [&d](std::uint16_t to) { return d.returnPathTo(to); };
    g_returnThread = home->thread();
    // A server without its record does not stay up: stop undoes all the steps above.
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
    // The peer's end of the connection is the one looked up, so its port comes first. A message
    // that came through onReturned has peer port 0 and is confirmed for no process.
    return peerPort != 0 && channel::ProcessHoldsTcpConnection(processId, peerPort, m_pImpl->port);
}

namespace channel {

namespace {

// The connection of the peer listening on port that a message from this thread may go on.
Connector* peersConnection(std::uint16_t port, bool* tried)
{
    *tried = false;
    // The thread is compared first because g_returnPath itself is unguarded: other threads must
    // leave before they look at it.
    if (g_returnThread.load() != QThread::currentThread() || !g_returnPath)
        return nullptr;
    Connector* connector = g_returnPath(port);
    *tried = connector != nullptr;
    return connector;
}

} // namespace

bool SendOnPeersConnection(std::uint16_t port, const FrameFields& fields, const QByteArray& payload, int timeoutMs,
                           bool* tried, QString* why)
{
    // Both a missing connection and a failed send return false; tried tells them apart, being true
    // only when a connection was found.
    Connector* connector = peersConnection(port, tried);
    return connector && connector->SendNow(fields, payload, timeoutMs, why);
}

bool SendContentOnPeersConnection(std::uint16_t port, const FrameFields& fields, const NdbObject& content,
                                  qint64 size, int timeoutMs, bool* tried, QString* why)
{
    Connector* connector = peersConnection(port, tried);
    return connector && connector->SendContentNow(fields, content, size, timeoutMs, why);
}

} // namespace channel

std::uint16_t ProcessServer::GetCurrentSenderPort() const
{
    return m_pImpl->currentSenderPort;
}

std::int64_t ProcessServer::GetLastHeartbeatAnsweredMs() const
{
    // A reading of Qt's monotonic clock, set in answerHeartbeat: compare it with QDeadlineTimer,
    // not with the time of day.
    return m_pImpl->lastHeartbeatAnsweredMs;
}

void ProcessServer::SetAnswerHeartbeats(bool answer)
{
    m_pImpl->answerHeartbeats = answer;
}

} // namespace qolt

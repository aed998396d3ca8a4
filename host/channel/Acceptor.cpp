// The acceptor: the listening socket and the proof every new connection must give.
#include "channel/Acceptor.h"

#include "channel/ChannelProof.h"
#include "channel/LoopbackSocket.h"
#include "qolt/DebugMessageMgr.h"

#include <QMetaObject>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qolt::channel {

namespace {

// These limits are process-wide and atomic, so a setter and a reader may be on different threads.
// Listen copies the first two into the acceptor before its thread starts, while the last two are
// read afresh on each accessor call.
std::atomic<int> g_authTimeoutMs{Acceptor::kDefaultAuthTimeoutMs};
std::atomic<int> g_maxUnauthenticated{Acceptor::kDefaultMaxUnauthenticated};
std::atomic<int> g_admittedIdleMs{Acceptor::kDefaultAdmittedIdleMs};
std::atomic<int> g_maxAdmittedPerPeer{Acceptor::kDefaultMaxAdmittedPerPeer};

using Clock = std::chrono::steady_clock;

QString peerText(std::uint16_t port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// One accepted connection that has not authenticated yet.
struct Waiting {
    // Set to -1 once the socket is closed or handed to an AdmittedConnection, so that the final
    // sweep in Run does not close it again.
    int fd;
    std::uint16_t peerPort;
    // Fixed when the connection is accepted. Answering the challenge does not extend it, so the
    // whole proof has to fit in this one period.
    Clock::time_point deadline;
    FrameReader reader;
    QByteArray serverNonce; // set once its challenge is answered
    // Set together with serverNonce. The reader is bound to it for the confirmation, and Admit
    // seals the outgoing frames with it.
    QByteArray sessionKey;
};

} // namespace

AdmittedConnection::AdmittedConnection(int fd, std::uint16_t peerPort, FrameReader reader, FrameSequence outgoing,
                                       std::uint16_t senderPort, bool watched)
    : m_fd(fd), m_peerPort(peerPort), m_senderPort(senderPort), m_watched(watched), m_reader(std::move(reader)),
      m_outgoing(std::move(outgoing))
{
}

AdmittedConnection::~AdmittedConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Passes ownership of the socket to the caller, who must close it. The destructor then finds -1
// and leaves it alone; a second call returns -1.
int AdmittedConnection::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void Acceptor::SetLimitsForTest(int authTimeoutMs, int maxUnauthenticated)
{
    g_authTimeoutMs = authTimeoutMs;
    g_maxUnauthenticated = maxUnauthenticated;
}

void Acceptor::SetAdmittedLimitsForTest(int idleMs, int maxPerPeer)
{
    g_admittedIdleMs = idleMs;
    g_maxAdmittedPerPeer = maxPerPeer;
}

int Acceptor::AdmittedIdleMs()
{
    return g_admittedIdleMs;
}

int Acceptor::MaxAdmittedPerPeer()
{
    return g_maxAdmittedPerPeer;
}

Acceptor::Acceptor(const QByteArray& key, QObject* context, AdmitCallback onAdmitted)
    : m_key(key), m_context(context), m_onAdmitted(std::move(onAdmitted))
{
}

// Stops in a fixed order: wake the thread, join it, then close the descriptors it polls. Closing
// them before the join would let the loop poll or accept on a number the system may have given to
// another file by then.
Acceptor::~Acceptor()
{
    if (m_thread.joinable()) {
        // An eventfd takes an eight-byte count. Writing 1 makes it readable, which ends the poll
        // even when no connection is active.
        const std::uint64_t one = 1;
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// May be called again after a failure: the listening socket is closed and reset, and an eventfd
// already made is kept for the next try. Once the thread runs, a further call returns true and
// ignores the port it is given.
bool Acceptor::Listen(std::uint16_t port, QString* errorText)
{
    // Callers turn errno into text in the argument, before this closes the socket, so the close
    // cannot overwrite the error being reported.
    auto fail = [&](const QString& why) {
        if (errorText)
            *errorText = why;
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    };
    if (m_thread.joinable())
        return true;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return fail(SystemErrorText(errno));
    const int on = 1;
    // As a listening server may: a port in TIME_WAIT after a stop can be taken again.
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = LoopbackAddress(port);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail(SystemErrorText(errno));
    if (::listen(m_listenFd, SOMAXCONN) != 0)
        return fail(SystemErrorText(errno));
    // With port 0 the system picks the port at bind, so the real number is read back here. It also
    // goes into each answer to a challenge.
    socklen_t length = sizeof address;
    if (::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail(SystemErrorText(errno));
    m_port = ntohs(address.sin_port);
    if (m_wakeFd < 0)
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return fail(SystemErrorText(errno));
    // Everything the loop reads must be in place before the thread starts, since these members are
    // plain and not locked.
    m_authTimeoutMs = g_authTimeoutMs;
    m_maxUnauthenticated = g_maxUnauthenticated;
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Queues the call even if the caller is already on the context's thread, so it does not run inside
// the caller.
void Acceptor::Post(std::function<void()> call)
{
    // The context outlives this thread: its owner stops the acceptor before deleting it.
    QMetaObject::invokeMethod(m_context, std::move(call), Qt::QueuedConnection);
}

// The accepting thread's state and steps: connections that have not authenticated yet, each
// read as far as its proof has come.
class Acceptor::Loop {
public:
    explicit Loop(Acceptor& owner) : m_owner(owner) {}

    void Run()
    {
        for (;;) {
            CloseExpired();
            std::vector<pollfd> fds = PollSet();
            const int ready = ::poll(fds.data(), nfds_t(fds.size()), TimeoutMs());
            if (ready < 0 && errno != EINTR)
                break;
            // A timeout or an interrupted poll only starts another round, in which CloseExpired
            // removes the connections whose time is up.
            if (ready <= 0)
                continue;
            if (fds[0].revents != 0)
                break; // the owner stops
            ServeReady(fds);
            if (fds[1].revents != 0)
                AcceptNew();
        }
        // The acceptor's thread owns the sockets still waiting here, so it closes them on its way
        // out. Admitted ones have left the queue by now.
        for (Waiting& w : m_waiting)
            if (w.fd >= 0)
                ::close(w.fd);
    }

private:
    void Warn(const QString& text)
    {
        m_owner.Post([text] { QOLT_DEBUG_WARN(text.toStdWString()); });
    }

    // Closes the socket but leaves the entry in m_waiting; removing it is the caller's part.
    // Without a reason given, it closes without a warning.
    void Close(Waiting& w, const QString& why = QString())
    {
        if (!why.isEmpty())
            Warn(why);
        ::close(w.fd);
        w.fd = -1;
    }

    void Drop(Waiting& w, const QString& why)
    {
        Close(w, QStringLiteral("Channel: dropped a frame from %1: %2; connection closed").arg(peerText(w.peerPort), why));
    }

    // Hands the socket, the reader and the session over to the context's thread. The connection is
    // held by a shared_ptr because std::function needs a callable that can be copied; if the
    // queued call is discarded, the last reference closes the socket.
    void Admit(Waiting& w, std::uint16_t senderPort, bool watched)
    {
        auto connection = std::make_shared<AdmittedConnection>(w.fd, w.peerPort, std::move(w.reader),
                                                               FrameSequence(w.sessionKey, kFromServer), senderPort,
                                                               watched);
        w.fd = -1;
        // The callback is copied so that the queued call does not use the acceptor, which may be
        // gone when the call runs.
        AdmitCallback callback = m_owner.m_onAdmitted;
        m_owner.Post([callback, connection] { callback(connection); });
    }

    void CloseExpired()
    {
        const Clock::time_point now = Clock::now();
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if (it->deadline > now) {
                ++it;
                continue;
            }
            Close(*it, QStringLiteral("Channel: no authenticated frame from %1 within %2 ms; connection closed")
                           .arg(peerText(it->peerPort))
                           .arg(m_owner.m_authTimeoutMs));
            it = m_waiting.erase(it);
        }
    }

    std::vector<pollfd> PollSet() const
    {
        // While accepting is paused the slot holds -1, which poll skips with revents 0. The slot
        // itself stays, so waiting connections begin at index 2 either way.
        const bool accepting = m_acceptPausedUntil <= Clock::now();
        std::vector<pollfd> fds;
        fds.reserve(m_waiting.size() + 2);
        fds.push_back({m_owner.m_wakeFd, POLLIN, 0});
        fds.push_back({accepting ? m_owner.m_listenFd : -1, POLLIN, 0});
        for (const Waiting& w : m_waiting)
            fds.push_back({w.fd, POLLIN, 0});
        return fds;
    }

    int TimeoutMs() const
    {
        const Clock::time_point now = Clock::now();
        Clock::time_point wakeAt = now + std::chrono::hours(1);
        if (!m_waiting.empty())
            wakeAt = m_waiting.front().deadline; // deadlines grow with the order of arrival
        // A pause that ends before the oldest deadline shortens the wait, so that the listening
        // socket returns to the poll set on time.
        if (m_acceptPausedUntil > now && m_acceptPausedUntil < wakeAt)
            wakeAt = m_acceptPausedUntil;
        // The cast cuts off the fraction, so one is added to avoid waking too early: with 4.2 ms
        // left the wait is 5 ms.
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() + 1);
    }

    // Connections first, so that one accepted just now has a slot in the poll set next round.
    void ServeReady(const std::vector<pollfd>& fds)
    {
        // The index advances even when an entry is erased, because fds keeps the order from before
        // the poll. With three waiting at slots 2, 3 and 4, erasing the second leaves the iterator
        // on the third just as the index reaches 4.
        std::size_t index = 2;
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++index) {
            if (fds[index].revents != 0 && !Serve(*it))
                it = m_waiting.erase(it);
            else
                ++it;
        }
    }

    // Reads what the connection's reader wants. True while the connection stays here.
    bool Serve(Waiting& w)
    {
        for (;;) {
            const qint64 wanted = w.reader.BytesWanted();
            if (wanted <= 0)
                return true;
            const ssize_t got = ::recv(w.fd, w.reader.Buffer(), size_t(wanted), MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            // Zero means the peer closed its end, a negative value a real socket error. Both end
            // the connection without a warning.
            if (got <= 0) {
                Close(w);
                return false;
            }
            const FrameReader::Status status = w.reader.Commit(got);
            if (status == FrameReader::Status::Error) {
                Drop(w, w.reader.ErrorText());
                return false;
            }
            // Checked as soon as the header is accepted, so a frame of another kind is refused
            // without waiting for its payload.
            if (w.reader.HeaderAccepted() && !ChannelProof::IsProofFrame(w.reader.Header())) {
                Drop(w, QStringLiteral("a frame before the key proof"));
                return false;
            }
            if (status == FrameReader::Status::FrameReady && !TakeProof(w))
                return false;
        }
    }

    // The next step of the key proof: a challenge is answered, a confirmation admits. True
    // while the connection stays here.
    bool TakeProof(Waiting& w)
    {
        const FrameHeader header = w.reader.Header();
        const QByteArray payload = w.reader.TakeFrame();
        // An empty serverNonce marks the first step, in which only a challenge will do. After that
        // only a confirmation passes, so a second challenge on the same connection is dropped.
        if (w.serverNonce.isEmpty() && ChannelProof::IsChallenge(header))
            return Answer(w, payload);
        std::uint16_t senderPort = 0;
        bool watched = false;
        QString why;
        if (w.serverNonce.isEmpty()
            || !ChannelProof::CheckConfirmation(header, payload, w.serverNonce, &senderPort, &watched, &why)) {
            // The reason is empty when the first frame was no challenge, since CheckConfirmation
            // is then not called.
            Drop(w, why.isEmpty() ? QStringLiteral("a key proof frame out of turn") : why);
            return false;
        }
        Admit(w, senderPort, watched);
        // False here does not mean failure: the connection now belongs to the context's side, and
        // the caller must remove its entry.
        return false;
    }

    // The answer is sealed with the channel key, because the connector needs the server nonce
    // inside it before it can derive the session key.
    bool Answer(Waiting& w, const QByteArray& senderNonce)
    {
        w.serverNonce = ChannelProof::NewNonce();
        w.sessionKey = ChannelProof::SessionKey(m_owner.m_key, senderNonce, w.serverNonce);
        const QByteArray answer = ChannelProof::Answer(m_owner.m_key, senderNonce, w.serverNonce, m_owner.m_port);
        // A fresh connection's socket buffer takes these few bytes at once.
        const ssize_t sent = ::send(w.fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        // No unsent rest is kept for later, so a partial send counts as a failure just like an
        // error.
        if (sent != answer.size()) {
            Close(w);
            return false;
        }
        // The confirmation, and every frame after it, is sealed for this session.
        w.reader.Bind(w.sessionKey, kFromConnector, 0);
        return true;
    }

    void AcceptNew()
    {
        // Accepts until the queue is empty, which accept4 reports as EAGAIN and which ends in the
        // plain return below.
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(m_owner.m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && MakeRoom())
                    continue;
                return;
            }
            // Room is made before the new entry is added, so the limit holds afterwards: at 128 of
            // 128 the oldest goes, leaving 127, and the new one makes 128 again.
            if (int(m_waiting.size()) >= m_owner.m_maxUnauthenticated) {
                Close(m_waiting.front(),
                      QStringLiteral("Channel: more than %1 connections have not authenticated; closed the oldest, from %2")
                          .arg(m_owner.m_maxUnauthenticated)
                          .arg(peerText(m_waiting.front().peerPort)));
                m_waiting.pop_front();
            }
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            m_waiting.push_back({fd, ntohs(peer.sin_port),
                                 Clock::now() + std::chrono::milliseconds(m_owner.m_authTimeoutMs),
                                 FrameReader(m_owner.m_key), QByteArray(), QByteArray()});
            // A sender writes its first frame at once; it is often there already.
            if (!Serve(m_waiting.back()))
                m_waiting.pop_back();
        }
    }

    // Out of descriptors: the oldest waiting connection makes room (true), else the listening
    // socket rests for a moment instead of waking this loop at once.
    bool MakeRoom()
    {
        if (!m_waiting.empty()) {
            Close(m_waiting.front());
            m_waiting.pop_front();
            return true;
        }
        // The connection not yet accepted keeps the listening socket readable, so without this
        // pause poll would return at once, over and over. PollSet and TimeoutMs both honour the
        // pause.
        m_acceptPausedUntil = Clock::now() + std::chrono::milliseconds(100);
        return false;
    }

    Acceptor& m_owner;
    std::deque<Waiting> m_waiting;
    Clock::time_point m_acceptPausedUntil{};
};

void Acceptor::Run()
{
    Loop(*this).Run();
}

} // namespace qolt::channel

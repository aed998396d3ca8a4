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

std::atomic<int> g_authTimeoutMs{Acceptor::kDefaultAuthTimeoutMs};
std::atomic<int> g_maxUnauthenticated{Acceptor::kDefaultMaxUnauthenticated};

using Clock = std::chrono::steady_clock;

QString peerText(std::uint16_t port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// One accepted connection that has not authenticated yet.
struct Waiting {
    int fd;
    std::uint16_t peerPort;
    Clock::time_point deadline;
    FrameReader reader;
};

} // namespace

AdmittedConnection::AdmittedConnection(int fd, std::uint16_t peerPort, FrameReader reader)
    : m_fd(fd), m_peerPort(peerPort), m_reader(std::move(reader))
{
}

AdmittedConnection::~AdmittedConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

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

Acceptor::Acceptor(const QByteArray& key, QObject* context, AdmitCallback onAdmitted)
    : m_key(key), m_context(context), m_onAdmitted(std::move(onAdmitted))
{
}

Acceptor::~Acceptor()
{
    if (m_thread.joinable()) {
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

bool Acceptor::Listen(std::uint16_t port, QString* errorText)
{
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
    socklen_t length = sizeof address;
    if (::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail(SystemErrorText(errno));
    m_port = ntohs(address.sin_port);
    if (m_wakeFd < 0)
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return fail(SystemErrorText(errno));
    m_authTimeoutMs = g_authTimeoutMs;
    m_maxUnauthenticated = g_maxUnauthenticated;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void Acceptor::Post(std::function<void()> call)
{
    // The context outlives this thread: its owner stops the acceptor before deleting it.
    QMetaObject::invokeMethod(m_context, std::move(call), Qt::QueuedConnection);
}

void Acceptor::Run()
{
    std::deque<Waiting> waiting;
    Clock::time_point acceptPausedUntil{};

    auto warn = [this](const QString& text) {
        Post([text] { QOLT_DEBUG_WARN(text.toStdWString()); });
    };
    auto closeWaiting = [&](std::deque<Waiting>::iterator it, const QString& why) {
        if (!why.isEmpty())
            warn(why);
        ::close(it->fd);
        return waiting.erase(it);
    };
    auto admit = [this](Waiting& w) {
        auto connection = std::make_shared<AdmittedConnection>(w.fd, w.peerPort, std::move(w.reader));
        w.fd = -1;
        AdmitCallback callback = m_onAdmitted;
        Post([callback, connection] { callback(connection); });
    };

    // Reads what the connection's reader wants. True while the connection stays here.
    auto serve = [&](Waiting& w) -> bool {
        for (;;) {
            const qint64 wanted = w.reader.BytesWanted();
            if (wanted <= 0)
                break;
            const ssize_t got = ::recv(w.fd, w.reader.Buffer(), size_t(wanted), MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (got <= 0) {
                ::close(w.fd);
                w.fd = -1;
                return false;
            }
            const FrameReader::Status status = w.reader.Commit(got);
            if (status == FrameReader::Status::Error) {
                warn(QStringLiteral("Channel: dropped a frame from %1: %2; connection closed")
                         .arg(peerText(w.peerPort), w.reader.ErrorText()));
                ::close(w.fd);
                w.fd = -1;
                return false;
            }
            if (!w.reader.HeaderAccepted())
                continue;
            if (!ChannelProof::IsProofFrame(w.reader.Header())) {
                admit(w);
                return false;
            }
            if (status != FrameReader::Status::FrameReady)
                continue;
            const FrameHeader header = w.reader.Header();
            const QByteArray challenge = w.reader.TakeFrame();
            if (!ChannelProof::IsChallenge(header)) {
                warn(QStringLiteral("Channel: dropped a frame from %1: a key proof answer sent to a server; "
                                    "connection closed")
                         .arg(peerText(w.peerPort)));
                ::close(w.fd);
                w.fd = -1;
                return false;
            }
            const QByteArray answer = ChannelProof::Answer(m_key, challenge, m_port);
            // A fresh connection's socket buffer takes these few bytes at once.
            const ssize_t sent = ::send(w.fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent != answer.size()) {
                ::close(w.fd);
                w.fd = -1;
                return false;
            }
            admit(w);
            return false;
        }
        return true;
    };

    for (;;) {
        const Clock::time_point now = Clock::now();
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->deadline <= now)
                it = closeWaiting(it, QStringLiteral("Channel: no authenticated frame from %1 within %2 ms; connection closed")
                                          .arg(peerText(it->peerPort))
                                          .arg(m_authTimeoutMs));
            else
                ++it;
        }
        const bool accepting = acceptPausedUntil <= now;
        std::vector<pollfd> fds;
        fds.reserve(waiting.size() + 2);
        fds.push_back({m_wakeFd, POLLIN, 0});
        fds.push_back({accepting ? m_listenFd : -1, POLLIN, 0});
        for (const Waiting& w : waiting)
            fds.push_back({w.fd, POLLIN, 0});
        Clock::time_point wakeAt = now + std::chrono::hours(1);
        if (!waiting.empty())
            wakeAt = waiting.front().deadline; // deadlines grow with the order of arrival
        if (!accepting && acceptPausedUntil < wakeAt)
            wakeAt = acceptPausedUntil;
        const auto timeoutMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() + 1;
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), int(timeoutMs));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (fds[0].revents != 0)
            break;

        // Connections first, so that one accepted just now has a slot in fds next round.
        std::size_t index = 2;
        for (auto it = waiting.begin(); it != waiting.end(); ++index) {
            if (fds[index].revents == 0) {
                ++it;
                continue;
            }
            if (serve(*it))
                ++it;
            else
                it = waiting.erase(it);
        }

        if (fds[1].revents == 0)
            continue;
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: the oldest waiting connection makes room, else the
                    // listening socket rests for a moment instead of waking this loop at once.
                    if (!waiting.empty()) {
                        closeWaiting(waiting.begin(), QString());
                        continue;
                    }
                    acceptPausedUntil = Clock::now() + std::chrono::milliseconds(100);
                }
                break;
            }
            if (int(waiting.size()) >= m_maxUnauthenticated)
                closeWaiting(waiting.begin(),
                             QStringLiteral("Channel: more than %1 connections have not authenticated; closed the "
                                            "oldest, from %2")
                                 .arg(m_maxUnauthenticated)
                                 .arg(peerText(waiting.front().peerPort)));
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            waiting.push_back({fd, ntohs(peer.sin_port), Clock::now() + std::chrono::milliseconds(m_authTimeoutMs),
                               FrameReader(m_key)});
            // A sender writes its first frame at once; it is often there already.
            if (!serve(waiting.back()))
                waiting.pop_back();
        }
    }
    for (Waiting& w : waiting)
        if (w.fd >= 0)
            ::close(w.fd);
}

} // namespace qolt::channel

// The acceptor of the process server: it admits the connections that hold the channel key.
#pragma once
#include "channel/FrameReader.h"
#include "channel/FrameSeal.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace qolt::channel {

// A connection whose sender has proven that it holds the key (ChannelProof.h): its socket, the
// reader bound to its session (the confirmation taken), the sequence of the frames this side
// sends on it, and the port its sender listens on (0: none). The socket is closed with this
// object unless Release takes it.
class AdmittedConnection {
public:
    AdmittedConnection(int fd, std::uint16_t peerPort, FrameReader reader, FrameSequence outgoing,
                       std::uint16_t senderPort, bool watched);
    ~AdmittedConnection();
    AdmittedConnection(const AdmittedConnection&) = delete;
    AdmittedConnection& operator=(const AdmittedConnection&) = delete;

    int Release();
    std::uint16_t PeerPort() const { return m_peerPort; }
    std::uint16_t SenderPort() const { return m_senderPort; }
    // The sender's event loop reads what this side sends on the connection.
    bool Watched() const { return m_watched; }
    FrameReader& Reader() { return m_reader; }
    FrameSequence& Outgoing() { return m_outgoing; }

private:
    int m_fd;
    std::uint16_t m_peerPort;
    std::uint16_t m_senderPort;
    bool m_watched;
    FrameReader m_reader;
    FrameSequence m_outgoing;
};

// The server's listening socket on 127.0.0.1, served by a thread of its own so that nothing a
// peer does before it has authenticated costs the event loop anything, and so that a sender's
// key proof is answered even while the event loop is busy (two processes that send to each
// other at the same moment both get their answer).
//
// Each accepted connection must complete the key proof (ChannelProof.h) within AuthTimeoutMs:
// its challenge is answered here, and its confirmation admits it. Otherwise, on a frame that
// fails its checks, on any frame but the proof's, or when more than MaxUnauthenticated
// connections wait and it is the oldest, it is closed. Admitted connections are handed to
// onAdmitted on the thread of context, with the event loop; warnings go the same way.
class Acceptor {
public:
    using AdmitCallback = std::function<void(std::shared_ptr<AdmittedConnection>)>;

    static constexpr int kDefaultAuthTimeoutMs = 5000;
    static constexpr int kDefaultMaxUnauthenticated = 128;
    // Bounds of admitted connections, kept by their server: one that has been quiet this long is
    // closed (its sender opens another when it next sends), and a peer (by the port its proof
    // says it listens on) holds at most so many at a time.
    static constexpr int kDefaultAdmittedIdleMs = 10 * 60 * 1000;
    static constexpr int kDefaultMaxAdmittedPerPeer = 256;
    static int AdmittedIdleMs();
    static int MaxAdmittedPerPeer();

    Acceptor(const QByteArray& key, QObject* context, AdmitCallback onAdmitted);
    ~Acceptor(); // stops the thread and closes every socket it still holds

    // Binds 127.0.0.1:port (0: a free one) and starts serving; false with errorText.
    bool Listen(std::uint16_t port, QString* errorText);
    std::uint16_t Port() const { return m_port; }
    bool IsListening() const { return m_thread.joinable(); }

    // Tests: shorter bounds than those of a product run; applies to acceptors started later.
    static void SetLimitsForTest(int authTimeoutMs, int maxUnauthenticated);
    // The same for the bounds of admitted connections; applies to servers that listen later.
    static void SetAdmittedLimitsForTest(int idleMs, int maxPerPeer);

private:
    class Loop;
    void Run();
    void Post(std::function<void()> call);

    QByteArray m_key;
    QObject* m_context;
    AdmitCallback m_onAdmitted;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::uint16_t m_port = 0;
    int m_authTimeoutMs = kDefaultAuthTimeoutMs;
    int m_maxUnauthenticated = kDefaultMaxUnauthenticated;
    std::thread m_thread;
};

} // namespace qolt::channel

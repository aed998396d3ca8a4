// The acceptor of the process server: it admits the connections that hold the channel key.
#pragma once
#include "channel/FrameReader.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace qolt::channel {

// A connection that has shown it holds the key: its socket and the reader that took its bytes
// so far (the first frame's header accepted, the frame perhaps whole). The socket is closed
// with this object unless Release takes it.
class AdmittedConnection {
public:
    AdmittedConnection(int fd, std::uint16_t peerPort, FrameReader reader);
    ~AdmittedConnection();
    AdmittedConnection(const AdmittedConnection&) = delete;
    AdmittedConnection& operator=(const AdmittedConnection&) = delete;

    int Release();
    std::uint16_t PeerPort() const { return m_peerPort; }
    FrameReader& Reader() { return m_reader; }

private:
    int m_fd;
    std::uint16_t m_peerPort;
    FrameReader m_reader;
};

// The server's listening socket on 127.0.0.1, served by a thread of its own so that nothing a
// peer does before it has authenticated costs the event loop anything, and so that a sender's
// key proof is answered even while the event loop is busy (two processes that send to each
// other at the same moment both get their answer).
//
// Each accepted connection must send an authenticated frame header within AuthTimeoutMs;
// otherwise, on a frame that fails its checks, or when more than MaxUnauthenticated connections
// wait and it is the oldest, it is closed. A key proof challenge is answered here and the
// connection then admitted; any other accepted header admits the connection with its frame
// read as far as it got. Admitted connections are handed to onAdmitted on the thread of
// context, with the event loop; warnings go the same way.
class Acceptor {
public:
    using AdmitCallback = std::function<void(std::shared_ptr<AdmittedConnection>)>;

    static constexpr int kDefaultAuthTimeoutMs = 5000;
    static constexpr int kDefaultMaxUnauthenticated = 32;

    Acceptor(const QByteArray& key, QObject* context, AdmitCallback onAdmitted);
    ~Acceptor(); // stops the thread and closes every socket it still holds

    // Binds 127.0.0.1:port (0: a free one) and starts serving; false with errorText.
    bool Listen(std::uint16_t port, QString* errorText);
    std::uint16_t Port() const { return m_port; }
    bool IsListening() const { return m_thread.joinable(); }

    // Tests: shorter bounds than those of a product run; applies to acceptors started later.
    static void SetLimitsForTest(int authTimeoutMs, int maxUnauthenticated);

private:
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

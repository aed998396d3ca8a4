#include "channel/ClientConnections.h"

#include "channel/ChannelProof.h"
#include "channel/FrameReader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/socket.h>
#include <vector>

namespace qolt::channel {

namespace {

using Key = std::pair<std::uint16_t, int>;

struct Cache {
    std::map<Key, QPointer<QTcpSocket>> sockets;
    ~Cache()
    {
        // Sockets of the application's thread belong to the application object and are gone
        // with it; those of other threads are deleted with the thread.
        for (auto& kv : sockets)
            if (kv.second && !kv.second->parent())
                delete kv.second.data();
    }
};

thread_local Cache t_cache;

int remaining(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

void dropSocket(const Key& key)
{
    auto it = t_cache.sockets.find(key);
    if (it == t_cache.sockets.end())
        return;
    QPointer<QTcpSocket> socket = it->second;
    t_cache.sockets.erase(it);
    if (socket) {
        socket->abort();
        delete socket.data();
    }
}

QTcpSocket* connectTo(std::uint16_t port, const QDeadlineTimer& deadline, QString* errorText)
{
    auto* socket = new QTcpSocket();
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        socket->setParent(app);
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket->waitForConnected(remaining(deadline))) {
        if (errorText)
            *errorText = socket->error() == QAbstractSocket::SocketTimeoutError
                             ? QStringLiteral("no connection within the wait")
                             : socket->errorString();
        delete socket;
        return nullptr;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return socket;
}

// A peer that went away has left an end-of-file or a reset that only a read notices; peek for
// it without blocking (one system call) before trusting a cached connection.
bool stillOpen(QTcpSocket* socket)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    char byte;
    const ssize_t n = ::recv(int(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return false;
    // Nothing is due on a connection between requests; whatever is there is stale.
    if (n > 0 || socket->bytesAvailable() > 0) {
        socket->waitForReadyRead(0);
        socket->readAll();
    }
    return socket->state() == QAbstractSocket::ConnectedState;
}

// Reads one authenticated frame from the socket within the deadline.
bool readFrame(QTcpSocket* socket, const QByteArray& key, const QDeadlineTimer& deadline, FrameHeader& header,
               QByteArray& payload, QString* errorText)
{
    FrameReader reader(key);
    for (;;) {
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(remaining(deadline))) {
            if (errorText)
                *errorText = socket->state() == QAbstractSocket::ConnectedState
                                 ? QStringLiteral("no answer within the wait")
                                 : QStringLiteral("the peer closed the connection");
            return false;
        }
        const qint64 got = socket->read(reader.Buffer(), reader.BytesWanted());
        if (got < 0) {
            if (errorText)
                *errorText = socket->errorString();
            return false;
        }
        const FrameReader::Status status = reader.Commit(got);
        if (status == FrameReader::Status::Error) {
            if (errorText)
                *errorText = reader.ErrorText();
            return false;
        }
        if (status == FrameReader::Status::FrameReady) {
            header = reader.Header();
            payload = reader.TakeFrame();
            return true;
        }
    }
}

// Has the listener behind a fresh connection prove that it holds the key.
bool prove(QTcpSocket* socket, std::uint16_t port, const QByteArray& key, const QDeadlineTimer& deadline,
           QString* errorText)
{
    const QByteArray challenge = ChannelProof::NewChallenge();
    QString why;
    FrameHeader header;
    QByteArray payload;
    bool ok = socket->write(ChannelProof::Challenge(key, challenge)) > 0;
    while (ok && socket->bytesToWrite() > 0)
        ok = socket->waitForBytesWritten(remaining(deadline));
    if (!ok)
        why = socket->errorString();
    else if (!readFrame(socket, key, deadline, header, payload, &why)
             || !ChannelProof::CheckAnswer(header, payload, challenge, port, &why))
        ok = false;
    if (!ok && errorText)
        *errorText = QStringLiteral("the listener on port %1 did not prove that it holds the channel key (%2)")
                         .arg(port)
                         .arg(why);
    return ok;
}

// The cached connection if it still works (reused = true), else a new one; a new one is
// proven first when proofKey is given.
QTcpSocket* acquire(const Key& key, const QDeadlineTimer& deadline, bool& reused, QString* errorText,
                    const QByteArray* proofKey = nullptr)
{
    auto it = t_cache.sockets.find(key);
    if (it != t_cache.sockets.end()) {
        if (stillOpen(it->second)) {
            reused = true;
            return it->second;
        }
        dropSocket(key);
    }
    reused = false;
    QTcpSocket* socket = connectTo(key.first, deadline, errorText);
    if (socket && proofKey && !prove(socket, key.first, *proofKey, deadline, errorText)) {
        socket->abort();
        delete socket;
        return nullptr;
    }
    if (socket)
        t_cache.sockets[key] = socket;
    return socket;
}

bool writeAll(QTcpSocket* socket, const QByteArray& frame, const QDeadlineTimer& deadline, QString* errorText)
{
    // Straight to the kernel first: a frame that fits the socket buffer leaves in one system
    // call, without Qt's write buffer and the notifier it would arm. Only what the kernel does
    // not take at once goes through Qt and is waited for.
    qint64 sent = 0;
    if (socket->bytesToWrite() == 0) {
        const int fd = int(socket->socketDescriptor());
        while (sent < frame.size()) {
            const ssize_t n = ::send(fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (errorText)
                *errorText = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (sent == frame.size())
            return true;
    }
    if (socket->write(frame.constData() + sent, frame.size() - sent) != frame.size() - sent) {
        if (errorText)
            *errorText = socket->errorString();
        return false;
    }
    while (socket->bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket->waitForBytesWritten(remaining(deadline))) {
            if (errorText)
                *errorText = socket->state() == QAbstractSocket::ConnectedState
                                 ? QStringLiteral("the peer did not take the frame within the wait")
                                 : socket->errorString();
            return false;
        }
    }
    return true;
}

} // namespace

bool ClientConnections::Write(std::uint16_t port, Purpose purpose, const QByteArray& key, const QByteArray& frame,
                              int timeoutMs, QString* errorText)
{
    const Key cacheKey(port, int(purpose));
    const QDeadlineTimer deadline(timeoutMs);
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool reused = false;
        QTcpSocket* socket = acquire(cacheKey, deadline, reused, errorText, &key);
        if (!socket)
            return false;
        if (writeAll(socket, frame, deadline, errorText))
            return true;
        dropSocket(cacheKey);
        if (!reused || deadline.hasExpired())
            return false;
    }
    return false;
}

bool ClientConnections::Request(std::uint16_t port, const QByteArray& frame, const QByteArray& key, int timeoutMs,
                                FrameHeader& header, QByteArray& payload, QString* errorText)
{
    const Key cacheKey(port, int(Purpose::Heartbeat));
    const QDeadlineTimer deadline(timeoutMs);
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool reused = false;
        QTcpSocket* socket = acquire(cacheKey, deadline, reused, errorText);
        if (!socket)
            return false;
        if (!writeAll(socket, frame, deadline, errorText)) {
            dropSocket(cacheKey);
            if (!reused || deadline.hasExpired())
                return false;
            continue;
        }
        if (!readFrame(socket, key, deadline, header, payload, errorText)) {
            dropSocket(cacheKey);
            return false;
        }
        return true;
    }
    return false;
}

void ClientConnections::DropAll()
{
    std::vector<Key> keys;
    for (const auto& kv : t_cache.sockets)
        keys.push_back(kv.first);
    for (const Key& k : keys)
        dropSocket(k);
}

} // namespace qolt::channel

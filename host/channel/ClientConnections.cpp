// The sending side's cached connections and their answers.
#include "channel/ClientConnections.h"

#include "channel/ChannelProof.h"
#include "channel/LoopbackSocket.h"
#include "channel/FrameFormat.h"
#include "channel/FrameReader.h"
#include "qolt/RpcTypes.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace qolt::channel {

namespace {

using Key = std::pair<std::uint16_t, int>;

// Small answers are read in one piece through this much room; a larger payload is read
// straight into the reader's buffer.
constexpr std::size_t kReadAhead = 4096;

// What a message connection knows of the shared-memory contents sent on it.
struct SharedState {
    explicit SharedState(const QByteArray& key) : reader(key, 0) {}
    FrameReader reader;     // the receiver's "done" frames; nothing else is due from it
    std::uint64_t sent = 0; // shared-memory frames written on the connection
    std::uint64_t done = 0; // "done" frames read from it
    bool confused = false;  // it sent what does not parse: no reuse on this connection
    std::uint64_t parked = 0; // token of the segment kept from the last content, or 0
};

struct Cache {
    std::map<Key, int> sockets;
    std::map<Key, std::unique_ptr<SharedState>> shared;
    ~Cache()
    {
        for (auto& kv : sockets)
            ::close(kv.second);
        for (auto& kv : shared)
            SharedMemorySegment::DropParked(kv.second->parked);
    }
};

thread_local Cache t_cache;

SharedState* sharedState(const Key& key)
{
    auto it = t_cache.shared.find(key);
    return it == t_cache.shared.end() ? nullptr : it->second.get();
}

void forgetShared(const Key& key)
{
    auto it = t_cache.shared.find(key);
    if (it == t_cache.shared.end())
        return;
    SharedMemorySegment::DropParked(it->second->parked);
    t_cache.shared.erase(it);
}

// Counts the receiver's "done" frames among bytes it sent; anything else is stale and ignored.
void takeReceiverBytes(SharedState& state, const char* data, qint64 size)
{
    while (size > 0 && !state.confused) {
        qint64 used = 0;
        const FrameReader::Status status = state.reader.Feed(data, size, &used);
        data += used;
        size -= used;
        if (status == FrameReader::Status::Error) {
            state.confused = true;
            break;
        }
        if (status == FrameReader::Status::FrameReady) {
            const FrameHeader& header = state.reader.Header();
            const bool done = header.functionType == std::int32_t(FunctionType::Heartbeat)
                              && header.operationType == kOperationSharedMemoryDone && header.className.empty()
                              && header.flags == 0;
            state.reader.TakeFrame();
            if (done && ++state.done > state.sent)
                state.confused = true;
        } else if (used == 0) {
            break;
        }
    }
}

int remaining(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

void dropSocket(const Key& key)
{
    auto it = t_cache.sockets.find(key);
    if (it == t_cache.sockets.end())
        return;
    ::close(it->second);
    t_cache.sockets.erase(it);
    forgetShared(key);
}

// Waits until the socket is ready for events (POLLIN or POLLOUT) or the deadline passes.
// 1: ready, 0: the wait ran out, -1: error in errno.
int waitReady(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remaining(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return deadline.hasExpired() ? 0 : 1;
        return 1;
    }
}

// A non-blocking socket connected to 127.0.0.1:port, or -1 with errorText.
int connectTo(std::uint16_t port, const QDeadlineTimer& deadline, QString* errorText)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (errorText)
            *errorText = SystemErrorText(errno);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address = LoopbackAddress(port);
    int error = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            const int ready = waitReady(fd, POLLOUT, deadline);
            socklen_t length = sizeof error;
            if (ready == 0) {
                ::close(fd);
                if (errorText)
                    *errorText = QStringLiteral("no connection within the wait");
                return -1;
            }
            if (ready < 0)
                error = errno;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        ::close(fd);
        if (errorText)
            *errorText = SystemErrorText(error);
        return -1;
    }
    return fd;
}

// A peer that went away has left an end-of-file or a reset that only a read notices; peek for
// it without blocking (one system call) before trusting a cached connection.
bool stillOpen(int fd, SharedState* shared)
{
    char byte;
    ssize_t n;
    do
        n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        return false;
    // Nothing is due on a connection between requests but the receiver's "done" frames for
    // shared memory; whatever else is there is stale.
    if (n > 0) {
        char scratch[4096];
        for (;;) {
            const ssize_t k = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (k > 0 && shared)
                takeReceiverBytes(*shared, scratch, k);
            if (k > 0 || (k < 0 && errno == EINTR))
                continue;
            if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
            break;
        }
    }
    return true;
}

// Reads one authenticated frame from the socket within the deadline. Nothing follows an answer
// on these connections, so bytes read past it would be stale and go with the reader.
bool readFrame(int fd, const QByteArray& key, const QDeadlineTimer& deadline, FrameHeader& header, QByteArray& payload,
               QString* errorText)
{
    FrameReader reader(key);
    char ahead[kReadAhead];
    auto fail = [errorText](const QString& why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    for (;;) {
        // The answer is rarely there at once: wait first, then read.
        const int ready = waitReady(fd, POLLIN, deadline);
        if (ready == 0)
            return fail(QStringLiteral("no answer within the wait"));
        if (ready < 0)
            return fail(SystemErrorText(errno));
        for (;;) {
            const qint64 wanted = reader.BytesWanted();
            const bool direct = wanted >= qint64(kReadAhead);
            const ssize_t got = ::recv(fd, direct ? reader.Buffer() : ahead, direct ? size_t(wanted) : sizeof ahead,
                                       MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (got == 0)
                return fail(QStringLiteral("the peer closed the connection"));
            if (got < 0)
                return fail(SystemErrorText(errno));
            FrameReader::Status status = FrameReader::Status::NeedMore;
            if (direct) {
                status = reader.Commit(got);
            } else {
                qint64 offset = 0;
                while (offset < got) {
                    qint64 used = 0;
                    status = reader.Feed(ahead + offset, got - offset, &used);
                    offset += used;
                    if (status != FrameReader::Status::NeedMore || used == 0)
                        break;
                }
            }
            if (status == FrameReader::Status::Error)
                return fail(reader.ErrorText());
            if (status == FrameReader::Status::FrameReady) {
                header = reader.Header();
                payload = reader.TakeFrame();
                return true;
            }
        }
    }
}

// Writes the header and the payload, one system call while the socket takes them.
bool writeAll(int fd, const QByteArray& head, const QByteArray& payload, const QDeadlineTimer& deadline,
              QString* errorText)
{
    const qint64 total = qint64(head.size()) + payload.size();
    qint64 sent = 0;
    while (sent < total) {
        iovec parts[2];
        int count = 0;
        if (sent < head.size()) {
            parts[count++] = {const_cast<char*>(head.constData()) + sent, size_t(head.size() - sent)};
            if (!payload.isEmpty())
                parts[count++] = {const_cast<char*>(payload.constData()), size_t(payload.size())};
        } else {
            const qint64 at = sent - head.size();
            parts[count++] = {const_cast<char*>(payload.constData()) + at, size_t(payload.size() - at)};
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int ready = waitReady(fd, POLLOUT, deadline);
            if (ready > 0)
                continue;
            if (errorText)
                *errorText = ready == 0 ? QStringLiteral("the peer did not take the frame within the wait")
                                        : SystemErrorText(errno);
            return false;
        }
        if (errorText)
            *errorText = SystemErrorText(n < 0 ? errno : EPIPE);
        return false;
    }
    return true;
}

// Has the listener behind a fresh connection prove that it holds the key.
bool prove(int fd, std::uint16_t port, const QByteArray& key, const QDeadlineTimer& deadline, QString* errorText)
{
    const QByteArray challenge = ChannelProof::NewChallenge();
    QString why;
    FrameHeader header;
    QByteArray payload;
    const bool ok = writeAll(fd, ChannelProof::Challenge(key, challenge), QByteArray(), deadline, &why)
                    && readFrame(fd, key, deadline, header, payload, &why)
                    && ChannelProof::CheckAnswer(header, payload, challenge, port, &why);
    if (!ok && errorText)
        *errorText = QStringLiteral("the listener on port %1 did not prove that it holds the channel key (%2)")
                         .arg(port)
                         .arg(why);
    return ok;
}

// The cached connection if it still works (reused = true), else a new one; a new one is
// proven first when proofKey is given. -1 on failure.
int acquire(const Key& key, const QDeadlineTimer& deadline, bool& reused, QString* errorText,
            const QByteArray* proofKey = nullptr)
{
    auto it = t_cache.sockets.find(key);
    if (it != t_cache.sockets.end()) {
        if (stillOpen(it->second, sharedState(key))) {
            reused = true;
            return it->second;
        }
        dropSocket(key);
    }
    reused = false;
    const int fd = connectTo(key.first, deadline, errorText);
    if (fd >= 0 && proofKey && !prove(fd, key.first, *proofKey, deadline, errorText)) {
        ::close(fd);
        return -1;
    }
    if (fd >= 0)
        t_cache.sockets[key] = fd;
    return fd;
}

} // namespace

bool ClientConnections::Write(std::uint16_t port, Purpose purpose, const QByteArray& key, const QByteArray& frame,
                              int timeoutMs, QString* errorText)
{
    return Write(port, purpose, key, frame, QByteArray(), timeoutMs, errorText);
}

bool ClientConnections::Write(std::uint16_t port, Purpose purpose, const QByteArray& key, const QByteArray& header,
                              const QByteArray& payload, int timeoutMs, QString* errorText)
{
    return Write(port, purpose, key, header, payload, nullptr, timeoutMs, errorText);
}

bool ClientConnections::Write(std::uint16_t port, Purpose purpose, const QByteArray& key, const QByteArray& header,
                              const QByteArray& payload, const std::function<QByteArray()>& trailer, int timeoutMs,
                              QString* errorText)
{
    const Key cacheKey(port, int(purpose));
    const QDeadlineTimer deadline(timeoutMs);
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool reused = false;
        const int fd = acquire(cacheKey, deadline, reused, errorText, &key);
        if (fd < 0)
            return false;
        if (writeAll(fd, header, payload, deadline, errorText)
            && (!trailer || writeAll(fd, trailer(), QByteArray(), deadline, errorText)))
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
        const int fd = acquire(cacheKey, deadline, reused, errorText);
        if (fd < 0)
            return false;
        if (!writeAll(fd, frame, QByteArray(), deadline, errorText)) {
            dropSocket(cacheKey);
            if (!reused || deadline.hasExpired())
                return false;
            continue;
        }
        if (!readFrame(fd, key, deadline, header, payload, errorText)) {
            dropSocket(cacheKey);
            return false;
        }
        return true;
    }
    return false;
}

OwnerPtr<SharedMemorySegment> ClientConnections::TakeReusableSegment(std::uint16_t port, bool* receiverSaysDone)
{
    *receiverSaysDone = false;
    const Key cacheKey(port, int(Purpose::Messages));
    auto it = t_cache.sockets.find(cacheKey);
    SharedState* state = sharedState(cacheKey);
    if (it == t_cache.sockets.end() || !state)
        return nullptr;
    if (!stillOpen(it->second, state)) {
        dropSocket(cacheKey);
        return nullptr;
    }
    *receiverSaysDone = state->done > 0 && !state->confused;
    const std::uint64_t token = state->parked;
    state->parked = 0;
    // Only once the receiver is done with every content sent on the connection (the kept
    // segment's among them) may that segment be written again.
    if (token == 0 || state->confused || state->done != state->sent) {
        SharedMemorySegment::DropParked(token);
        return nullptr;
    }
    return SharedMemorySegment::Unpark(token);
}

bool ClientConnections::WriteSharedMemory(std::uint16_t port, const QByteArray& key, const QByteArray& frame,
                                          bool reusedSegment, int timeoutMs, QString* errorText)
{
    const Key cacheKey(port, int(Purpose::Messages));
    if (!reusedSegment) {
        if (!Write(port, Purpose::Messages, key, frame, timeoutMs, errorText))
            return false;
        std::unique_ptr<SharedState>& state = t_cache.shared[cacheKey];
        if (!state)
            state.reset(new SharedState(key));
        ++state->sent;
        return true;
    }
    auto it = t_cache.sockets.find(cacheKey);
    SharedState* state = sharedState(cacheKey);
    if (it == t_cache.sockets.end() || !state) {
        if (errorText)
            *errorText = QStringLiteral("the connection that the segment was kept for is gone");
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    if (!stillOpen(it->second, state) || !writeAll(it->second, frame, QByteArray(), deadline, errorText)) {
        if (errorText && errorText->isEmpty())
            *errorText = QStringLiteral("the connection that the segment was kept for is gone");
        dropSocket(cacheKey);
        return false;
    }
    ++state->sent;
    return true;
}

void ClientConnections::KeepSegment(std::uint16_t port, OwnerPtr<SharedMemorySegment> segment)
{
    const Key cacheKey(port, int(Purpose::Messages));
    SharedState* state = sharedState(cacheKey);
    auto it = t_cache.sockets.find(cacheKey);
    if (!state || state->confused || it == t_cache.sockets.end()) {
        SharedMemorySegment::Release(std::move(segment));
        return;
    }
    SharedMemorySegment::DropParked(state->parked);
    state->parked = SharedMemorySegment::Park(std::move(segment), ::fcntl(it->second, F_DUPFD_CLOEXEC, 0));
}

bool ClientConnections::WaitForReceiverDone(std::uint16_t port, int timeoutMs)
{
    const Key cacheKey(port, int(Purpose::Messages));
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        auto it = t_cache.sockets.find(cacheKey);
        SharedState* state = sharedState(cacheKey);
        if (it == t_cache.sockets.end() || !state || state->confused)
            return false;
        if (state->done == state->sent)
            return true;
        if (waitReady(it->second, POLLIN, deadline) <= 0)
            return false;
        if (!stillOpen(it->second, state)) {
            dropSocket(cacheKey);
            return false;
        }
    }
}

void ClientConnections::DropAll()
{
    for (auto& kv : t_cache.sockets)
        ::close(kv.second);
    t_cache.sockets.clear();
    for (auto& kv : t_cache.shared)
        SharedMemorySegment::DropParked(kv.second->parked);
    t_cache.shared.clear();
}

} // namespace qolt::channel

// The sending side's plain socket steps: connect, wait, write a frame whole, read a proof's answer.
#include "channel/ClientSocket.h"

#include "channel/ChannelProof.h"
#include "channel/FrameFormat.h"
#include "channel/FrameReader.h"
#include "channel/LoopbackSocket.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qolt::channel {

int remaining(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

bool fail(QString* errorText, const QString& why)
{
    if (errorText)
        *errorText = why;
    return false;
}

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

int connectTo(std::uint16_t port, const QDeadlineTimer& deadline, QString* errorText)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail(errorText, SystemErrorText(errno));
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
                fail(errorText, QStringLiteral("no connection within the wait"));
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
        fail(errorText, SystemErrorText(error));
        return -1;
    }
    return fd;
}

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
            return fail(errorText, ready == 0 ? QStringLiteral("the peer did not take the frame within the wait")
                                              : SystemErrorText(errno));
        }
        return fail(errorText, SystemErrorText(n < 0 ? errno : EPIPE));
    }
    return true;
}

bool readProofAnswer(int fd, const QByteArray& key, const QDeadlineTimer& deadline, FrameHeader& header,
                     QByteArray& payload, QString* errorText)
{
    FrameReader reader(key, kProofAnswerSize);
    for (;;) {
        const ssize_t got = ::recv(fd, reader.Buffer(), size_t(reader.BytesWanted()), MSG_DONTWAIT);
        if (got > 0) {
            const FrameReader::Status status = reader.Commit(got);
            if (status == FrameReader::Status::Error)
                return fail(errorText, reader.ErrorText());
            if (status == FrameReader::Status::FrameReady) {
                header = reader.Header();
                payload = reader.TakeFrame();
                return true;
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            return fail(errorText, QStringLiteral("the listener closed the connection; a listener built before "
                                                  "protocol version %1 refuses this side's key proof")
                                       .arg(kProtocolVersion));
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(errorText, SystemErrorText(errno));
        const int ready = waitReady(fd, POLLIN, deadline);
        if (ready == 0)
            return fail(errorText, QStringLiteral("no answer within the wait"));
        if (ready < 0)
            return fail(errorText, SystemErrorText(errno));
    }
}

} // namespace qolt::channel

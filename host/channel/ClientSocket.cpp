// The sending side's plain socket steps: connect, wait, write a frame whole, read a proof's answer.
#include "channel/ClientSocket.h"

#include "channel/ChannelProof.h"
#include "channel/FrameEncoder.h"
#include "channel/FrameFormat.h"
#include "channel/FrameReader.h"
#include "channel/LoopbackSocket.h"
#include "channel/PayloadHash.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <memory>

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
    // poll takes a negative timeout as a wait without limit, so the value is held at 0 or above
    // before it gets there.
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

bool fail(QString* errorText, const QString& why)
{
    if (errorText)
        *errorText = why;
    return false;
}

// Both outcomes of poll that carry events count as ready: an error or a hang-up on the socket also
// answers 1, and the caller's next call on the socket then reports what happened.
int waitReady(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        // Built anew each round, and the time left is worked out again, so signals that interrupt
        // poll don't lengthen the wait.
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remaining(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // poll can return a little before the deadline because its timeout is in whole
        // milliseconds. The answer is then 1, not 0: the write and read loops try their call
        // again, get EAGAIN and come back here for the rest.
        if (n == 0)
            return deadline.hasExpired() ? 0 : 1;
        return 1;
    }
}

int connectTo(std::uint16_t port, const QDeadlineTimer& deadline, QString* errorText)
{
    // Non-blocking from the start, so that connect returns at once and the deadline governs the
    // wait. On success the caller owns the descriptor; the failure paths below close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail(errorText, SystemErrorText(errno));
        return -1;
    }
    // Without this a small write, such as a trailer after its payload, could be held back until
    // the peer acknowledges earlier data.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address = LoopbackAddress(port);
    int error = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        // A connect interrupted by a signal goes on in the background just like one in progress,
        // so both are waited for instead of calling connect again.
        if (error == EINPROGRESS || error == EINTR) {
            const int ready = waitReady(fd, POLLOUT, deadline);
            // getsockopt overwrites error, which still holds EINPROGRESS or EINTR here, with the
            // outcome of the connect: 0 when it succeeded, or a code such as ECONNREFUSED.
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

// The deadline is looked at only when the socket is full. After a failure an unknown part of the
// bytes may be out, so the connection can't carry another frame. With nothing to write it succeeds
// without a system call, which writeStreamedFrame relies on when its payload has already gone.
bool writeAll(int fd, const QByteArray& head, const QByteArray& payload, const QDeadlineTimer& deadline,
              QString* errorText)
{
    const qint64 total = qint64(head.size()) + payload.size();
    qint64 sent = 0;
    // sent counts over head and payload as one run of bytes. With a head of 100 and a payload of
    // 1000, a first call that takes 300 leaves sent at 300; the next round skips the head and
    // starts at payload offset 200 with 800 bytes to go.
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
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that would end the
        // process. MSG_DONTWAIT keeps the waiting in waitReady, under the deadline, even if the
        // socket is a blocking one.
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
    // The reader lives only for this call, so bytes it took beyond the answer would be lost with
    // it; that holds only while the listener sends nothing more before the confirmation.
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
        // errno is meaningful here because got can only be negative by now: data and a closed
        // connection were handled above.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(errorText, SystemErrorText(errno));
        const int ready = waitReady(fd, POLLIN, deadline);
        if (ready == 0)
            return fail(errorText, QStringLiteral("no answer within the wait"));
        if (ready < 0)
            return fail(errorText, SystemErrorText(errno));
    }
}

bool writeTrailedFrame(int fd, const FrameSeal& seal, const FrameFields& fields, const QByteArray& payload,
                       const QDeadlineTimer& deadline, QString* errorText)
{
    const QByteArray header = FrameEncoder::EncodeFrameHeader(seal, fields, payload);
    if (header.isEmpty())
        return fail(errorText, QStringLiteral("class name \"%1\" cannot go on the wire")
                                   .arg(QString::fromStdWString(fields.className)));
    // Header and payload travel while the helper MACs the payload for the trailer.
    const std::shared_ptr<PayloadHash> mac = FrameEncoder::StartTrailer(seal, header, payload);
    // The whole payload is in memory already, so all of it is released to the MAC in one step.
    mac->Filled(payload.size());
    // The order on the wire is header, payload, trailer. Finish is reached only when the first
    // write succeeded; a failure of either write ends in Cancel.
    const bool ok = writeAll(fd, header, payload, deadline, errorText)
                    && writeAll(fd, mac->Finish(payload.size()), QByteArray(), deadline, errorText);
    if (!ok)
        mac->Cancel();
    return ok;
}

namespace {

// The payload of a frame as the content is serialised into it: every piece, once in the
// frame's buffer, goes to the MAC of the trailer and onto the wire as far as the socket takes
// it without waiting. So serialising, the MAC, the transfer and the receiver's MAC behind it
// run at the same time instead of one after the other. Takes no more than the buffer holds.
class StreamedPayload : public QIODevice {
public:
    StreamedPayload(int fd, char* data, qint64 size, PayloadHash& mac) : m_fd(fd), m_data(data), m_size(size), m_mac(mac)
    {
        open(QIODevice::WriteOnly);
    }
    bool isSequential() const override { return true; }
    qint64 Filled() const { return m_filled; }
    qint64 Sent() const { return m_sent; }
    // The socket's error, 0 while it takes what it is given.
    int SocketError() const { return m_error; }
    // More was written than the buffer holds.
    bool Overflowed() const { return m_overflow; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A write that doesn't fit is refused whole, with nothing copied: with room for 10 bytes left,
    // a write of 20 sets m_overflow. Both that flag and a socket error stick, so later writes fail
    // too, even small ones.
    qint64 writeData(const char* data, qint64 size) override
    {
        if (size > m_size - m_filled)
            m_overflow = true;
        if (m_error != 0 || m_overflow)
            return -1;
        for (qint64 done = 0; done < size;) {
            // Copies no further than the end of the current piece. With 262000 bytes waiting and a
            // write of 500, the first round copies 144, which fills the piece of 262144 and hands
            // it over; the second copies the other 356. The room is never 0, because a full piece
            // is handed over at once.
            const qint64 n = std::min(size - done, kPiece - (m_filled - m_handed));
            std::memcpy(m_data + m_filled, data + done, std::size_t(n));
            m_filled += n;
            done += n;
            if (m_filled - m_handed >= kPiece)
                Hand();
        }
        return m_error == 0 ? size : -1;
    }

private:
    static constexpr qint64 kPiece = 256 * 1024;

    // Bytes must be in the buffer before Filled names them and must not change afterwards, since
    // the helper may be reading them. Sending starts at m_sent, so what an earlier call could not
    // send is tried again first. A full socket is not waited for here, so a slow peer doesn't hold
    // up the serialising.
    void Hand()
    {
        m_mac.Filled(m_filled);
        m_handed = m_filled;
        while (m_error == 0 && m_sent < m_filled) {
            const ssize_t n = ::send(m_fd, m_data + m_sent, std::size_t(m_filled - m_sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                m_sent += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break; // the rest goes after serialising
            else
                m_error = n < 0 ? errno : EPIPE;
        }
    }

    int m_fd;
    char* m_data;
    qint64 m_size;
    PayloadHash& m_mac;
    // m_sent <= m_handed <= m_filled <= m_size holds between calls.
    qint64 m_filled = 0;
    qint64 m_handed = 0;
    qint64 m_sent = 0;
    int m_error = 0;
    bool m_overflow = false;
};

// The thread's buffer of its last streamed payload, kept for the next one, so that a content of
// about that size is not serialised into fresh pages (which the kernel must clear) every time.
constexpr int kMostKeptForStreaming = 32 << 20;
thread_local QByteArray t_streamBuffer;

} // namespace

bool writeStreamedFrame(int fd, const FrameSeal& seal, const FrameFields& fields, const NdbObject& content,
                        qint64 size, const QDeadlineTimer& deadline, QString* errorText)
{
    QByteArray payload;
    // Swapping leaves the thread's buffer empty while this frame uses it, so another streamed send
    // begun on this thread meanwhile would get its own memory.
    payload.swap(t_streamBuffer);
    // size has to fit an int; sendMessage refuses a content above kMaxSocketPayload before it
    // comes here.
    payload.resize(int(size));
    // Declared after payload and before the MAC handle, so on every return it runs once body and
    // that handle are gone, while payload still exists.
    struct KeepBuffer {
        QByteArray& payload;
        ~KeepBuffer()
        {
            // The MAC has let go of it by now (finished or cancelled).
            if (payload.capacity() <= kMostKeptForStreaming)
                t_streamBuffer.swap(payload);
        }
    } keep{payload};
    // Taken before the bytes are shared with the MAC, so that writing them never copies.
    char* const data = payload.data();
    // payload has its final length but not yet its content, so the header can depend on the length
    // alone.
    const QByteArray header = FrameEncoder::EncodeFrameHeader(seal, fields, payload);
    if (header.isEmpty())
        return fail(errorText, QStringLiteral("class name \"%1\" cannot go on the wire")
                                   .arg(QString::fromStdWString(fields.className)));
    const std::shared_ptr<PayloadHash> mac = FrameEncoder::StartTrailer(seal, header, payload);
    // The header has to be out whole before body exists, because body sends payload bytes straight
    // to the socket.
    if (!writeAll(fd, header, QByteArray(), deadline, errorText)) {
        mac->Cancel();
        return false;
    }
    StreamedPayload body(fd, data, size, *mac);
    QString why;
    const bool serialised = FrameEncoder::SerializeContentTo(content, body, &why);
    // Checked before the serialiser's own result: a socket error makes writeData fail, so
    // serialising fails as well, and its message would hide the real cause.
    if (body.SocketError() != 0) {
        mac->Cancel();
        return fail(errorText, SystemErrorText(body.SocketError()));
    }
    // The header has already gone out for size bytes, so a shorter content can't be completed: one
    // measured at 1000 that wrote 900 ends here, without a trailer.
    if (!serialised || body.Filled() != size) {
        mac->Cancel();
        const QString name = QString::fromStdWString(fields.className);
        if (body.Overflowed())
            return fail(errorText, QStringLiteral("content of class \"%1\" wrote more than the %2 bytes it measured")
                                       .arg(name)
                                       .arg(size));
        if (!serialised)
            return fail(errorText, why);
        return fail(errorText, QStringLiteral("content of class \"%1\" wrote %2 bytes, not the %3 it measured")
                                   .arg(name)
                                   .arg(body.Filled())
                                   .arg(size));
    }
    // Releases the tail that didn't fill a piece. Of 600000 bytes, two pieces (524288) were handed
    // over while serialising and the last 75712 are released here.
    mac->Filled(size);
    // Points into the frame's buffer without copying, from the first byte the socket hasn't taken;
    // the buffer outlives both writes. If 400000 of 600000 bytes went out while serialising,
    // 200000 are left, and now the write may wait up to the deadline.
    const QByteArray rest = QByteArray::fromRawData(data + body.Sent(), int(size - body.Sent()));
    const bool ok = writeAll(fd, rest, QByteArray(), deadline, errorText)
                    && writeAll(fd, mac->Finish(size), QByteArray(), deadline, errorText);
    if (!ok)
        mac->Cancel();
    return ok;
}

} // namespace qolt::channel

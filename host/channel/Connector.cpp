// The server's end of one accepted connection: its reads, frames and closing.
#include "channel/Connector.h"

#include "channel/ClientSocket.h"
#include "channel/DecodeAhead.h"
#include "channel/FrameEncoder.h"
#include "qolt/DebugMessageMgr.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qolt::channel {

namespace {

// Small frames arrive several to a read; a payload of this size or more is read straight into
// the reader's buffer instead.
constexpr std::size_t kReadAhead = 64 * 1024;
// Reading pauses while this much waits for delivery (a handler that is slow or nested), so a
// peer that sends faster than the handlers take cannot fill this process's memory.
constexpr qint64 kMaxQueuedBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxQueuedFrames = 256;
// Reading pauses as well while this much of the answers waits for the peer to take it, so a
// peer that asks without reading cannot either.
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;

void warnDropped(const QString& peer, const QString& why)
{
    QOLT_DEBUG_WARN(QStringLiteral("Channel: dropped a frame from %1: %2; connection closed").arg(peer, why).toStdWString());
}

} // namespace

Connector::Connector(int fd, quint16 peerPort, FrameReader reader, FrameSequence outgoing, FrameCallback onFrame,
                     QObject* parent)
    : QObject(parent), m_fd(fd), m_peerPort(peerPort), m_reader(std::move(reader)), m_outgoing(std::move(outgoing)),
      m_onFrame(std::move(onFrame))
{
    m_lastActive.start();
    m_reader.SetCheckLargePayloadsLater(true);
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &Connector::onReadable);
    if (m_reader.GetStatus() == FrameReader::Status::FrameReady) {
        TakeFrameIfReady(FrameReader::Status::FrameReady);
        ScheduleDispatch();
    }
}

Connector::~Connector()
{
    CloseSocket();
}

QString Connector::PeerTextOf(quint16 peerPort)
{
    return QStringLiteral("127.0.0.1:%1").arg(peerPort);
}

void Connector::Send(const FrameFields& fields, const QByteArray& payload)
{
    if (m_closed || m_finishing || m_fd < 0)
        return;
    // Sealed as it goes, so that the frames of this direction keep their order of numbers.
    const QByteArray frame = FrameEncoder::Encode(m_outgoing.Next(), fields, payload);
    if (frame.isEmpty())
        return;
    Queue(frame);
    onWritable();
}

bool Connector::SendNow(const FrameFields& fields, const QByteArray& payload, int timeoutMs, QString* why)
{
    if ((fields.flags & kFlagTrailer) != 0)
        return WriteNow(fields, timeoutMs, why, [&](const FrameSeal& seal, const QDeadlineTimer& deadline) {
            return writeTrailedFrame(m_fd, seal, fields, payload, deadline, why);
        });
    return WriteNow(fields, timeoutMs, why, [&](const FrameSeal& seal, const QDeadlineTimer& deadline) {
        Queue(FrameEncoder::Encode(seal, fields, payload));
        return FlushQueued(deadline, why);
    });
}

bool Connector::SendContentNow(const FrameFields& fields, const NdbObject& content, qint64 size, int timeoutMs,
                               QString* why)
{
    return WriteNow(fields, timeoutMs, why, [&](const FrameSeal& seal, const QDeadlineTimer& deadline) {
        return writeStreamedFrame(m_fd, seal, fields, content, size, deadline, why);
    });
}

bool Connector::WriteNow(const FrameFields& fields, int timeoutMs, QString* why,
                         const std::function<bool(const FrameSeal&, const QDeadlineTimer&)>& write)
{
    if (m_closed || m_finishing || m_fd < 0) {
        if (why)
            *why = QStringLiteral("the connection has closed");
        return false;
    }
    if (!FrameEncoder::IsWireClassName(fields.className)) {
        if (why)
            *why = QStringLiteral("class name \"%1\" cannot go on the wire").arg(QString::fromStdWString(fields.className));
        return false;
    }
    // A peer that has let its end go has left an end-of-file that only a read notices.
    char byte;
    ssize_t peeked;
    do
        peeked = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (peeked < 0 && errno == EINTR);
    if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        if (why)
            *why = QStringLiteral("the peer has closed the connection");
        return false;
    }
    // Behind what is queued, in the order of the numbers.
    const QDeadlineTimer deadline(timeoutMs);
    if (!FlushQueued(deadline, why) || !write(m_outgoing.Next(), deadline)) {
        // Partly written, or not at all: the connection cannot go on in order.
        Close();
        return false;
    }
    StopWriting();
    return true;
}

bool Connector::FlushQueued(const QDeadlineTimer& deadline, QString* why)
{
    for (;;) {
        const Flush flushed = SendQueued();
        if (flushed == Flush::AllSent)
            return true;
        if (flushed == Flush::SocketFull) {
            pollfd p{m_fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
            if (ready > 0 || (ready < 0 && errno == EINTR))
                continue;
            if (why)
                *why = QStringLiteral("the peer did not take the frame within the wait");
        } else if (why) {
            *why = QStringLiteral("the connection broke");
        }
        return false;
    }
}

void Connector::onWritable()
{
    // A broken connection is left to the read side, which sees its end and finishes it.
    if (m_fd >= 0 && SendQueued() == Flush::SocketFull) {
        // The rest goes when the socket can take more; what went already is let go of, so
        // that a peer that keeps asking while it reads slowly does not make the buffer grow.
        if (m_outSent >= kMaxUnsentBytes) {
            m_out.remove(0, int(m_outSent));
            m_outSent = 0;
        }
        if (!m_writeNotifier) {
            m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
            connect(m_writeNotifier, &QSocketNotifier::activated, this, &Connector::onWritable);
        }
        m_writeNotifier->setEnabled(true);
        UpdateReading();
        return;
    }
    StopWriting();
}

void Connector::Queue(const QByteArray& frame)
{
    if (m_out.isEmpty()) {
        m_out = frame; // shared, not copied
        m_outSent = 0;
    } else {
        m_out.append(frame);
    }
}

Connector::Flush Connector::SendQueued()
{
    while (m_outSent < m_out.size()) {
        const ssize_t n =
            ::send(m_fd, m_out.constData() + m_outSent, size_t(m_out.size() - m_outSent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_outSent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Flush::SocketFull;
        return Flush::Broken;
    }
    return Flush::AllSent;
}

void Connector::StopWriting()
{
    m_out.clear();
    m_outSent = 0;
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    UpdateReading();
}

bool Connector::HasUnreadBytes() const
{
    if (m_fd < 0)
        return false;
    char byte;
    ssize_t n;
    do
        n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

void Connector::Drop(const QString& why)
{
    if (m_closed)
        return;
    warnDropped(PeerText(), why);
    Close();
}

void Connector::CloseSocket()
{
    // The notifiers go quiet before the descriptor is closed, so the event loop never watches
    // a closed (or reused) descriptor.
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_out.clear();
    m_outSent = 0;
}

void Connector::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_pending.clear();
    m_ahead.reset();
    m_pendingBytes = 0;
    CloseSocket();
    emit closed(this);
}

void Connector::Finish()
{
    m_finishing = true;
    CloseSocket();
    if (m_pending.empty())
        Close();
}

bool Connector::TakeFrameIfReady(FrameReader::Status status)
{
    if (status != FrameReader::Status::FrameReady)
        return false;
    Pending frame{m_reader.Header(), QByteArray(), PayloadCheck(), std::move(m_ahead)};
    m_ahead.reset();
    frame.payload = m_reader.TakeFrame(frame.check);
    m_pendingBytes += frame.payload.size();
    m_pending.push_back(std::move(frame));
    return true;
}

void Connector::DecodeAheadIfWhole()
{
    if (m_ahead || !m_reader.AwaitingTrailer() || m_reader.Header().className.empty()
        || m_reader.Header().UsesSharedMemory())
        return;
    m_ahead = DecodeAhead::Start(m_reader.Header(), m_reader.Payload());
}

bool Connector::ReadFrames()
{
    if (m_inBuffer.empty())
        m_inBuffer.resize(kReadAhead);
    bool drained = false;
    for (;;) {
        // What was read ahead goes to the reader first.
        while (m_inBegin < m_inEnd) {
            qint64 used = 0;
            const FrameReader::Status status =
                m_reader.Feed(m_inBuffer.data() + m_inBegin, qint64(m_inEnd - m_inBegin), &used);
            m_inBegin += std::size_t(used);
            if (status == FrameReader::Status::Error) {
                warnDropped(PeerText(), m_reader.ErrorText());
                return false;
            }
            if (!TakeFrameIfReady(status))
                DecodeAheadIfWhole();
            if (used == 0 && status != FrameReader::Status::FrameReady)
                break;
        }
        if (m_inBegin < m_inEnd)
            return false; // the reader took nothing: cannot happen with a sound reader
        m_inBegin = m_inEnd = 0;
        if (drained)
            return true;
        if (m_pendingBytes >= kMaxQueuedBytes || m_pending.size() >= kMaxQueuedFrames
            || m_out.size() - m_outSent >= kMaxUnsentBytes)
            return true; // reading resumes as the handlers and the peer take what is queued

        const qint64 wanted = m_reader.BytesWanted();
        const bool direct = wanted >= qint64(kReadAhead);
        char* into = direct ? m_reader.Buffer() : m_inBuffer.data();
        const std::size_t room = direct ? std::size_t(wanted) : m_inBuffer.size();
        const ssize_t got = ::recv(m_fd, into, room, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (got <= 0) {
            // The peer's end, or a broken connection; a frame cut short by it is lost.
            if (m_reader.InsideFrame())
                warnDropped(PeerText(), QStringLiteral("the connection ended inside a frame"));
            return false;
        }
        if (direct) {
            const FrameReader::Status status = m_reader.Commit(got);
            if (status == FrameReader::Status::Error) {
                warnDropped(PeerText(), m_reader.ErrorText());
                return false;
            }
            if (!TakeFrameIfReady(status))
                DecodeAheadIfWhole();
        } else {
            m_inEnd = std::size_t(got);
        }
        // A short read of small frames emptied the socket: what comes later wakes the notifier
        // again, so the read that would only say so is saved. A large payload is read on while
        // it streams in.
        if (!direct && std::size_t(got) < room)
            drained = true;
    }
}

void Connector::UpdateReading()
{
    if (!m_readNotifier || m_fd < 0)
        return;
    const bool room = m_pendingBytes < kMaxQueuedBytes && m_pending.size() < kMaxQueuedFrames
                      && m_out.size() - m_outSent < kMaxUnsentBytes;
    if (m_readNotifier->isEnabled() != room)
        m_readNotifier->setEnabled(room);
}

void Connector::onReadable()
{
    if (m_closed || m_finishing || m_fd < 0)
        return;
    m_lastActive.start();
    QPointer<Connector> self(this);
    if (!ReadFrames()) {
        Finish();
        if (!self || m_closed)
            return;
    } else {
        UpdateReading();
    }
    if (!m_dispatchPosted && !m_pending.empty())
        DispatchOne();
}

void Connector::ScheduleDispatch()
{
    if (m_dispatchPosted || m_pending.empty() || m_closed)
        return;
    m_dispatchPosted = true;
    QMetaObject::invokeMethod(this, [this] { DispatchOne(); }, Qt::QueuedConnection);
}

void Connector::DispatchOne()
{
    m_dispatchPosted = false;
    if (m_closed || m_pending.empty())
        return;
    Pending frame = std::move(m_pending.front());
    m_pending.pop_front();
    m_pendingBytes -= frame.payload.size();
    UpdateReading();
    // Post the next one before the handler runs, so that a nested loop in it delivers it.
    ScheduleDispatch();
    QPointer<Connector> self(this);
    m_onFrame(this, frame.header, std::move(frame.payload), frame.check, frame.ahead);
    if (self && m_finishing && m_pending.empty())
        Close();
}

} // namespace qolt::channel

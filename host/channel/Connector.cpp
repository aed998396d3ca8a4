#include "channel/Connector.h"

#include "qolt/DebugMessageMgr.h"

#include <QMetaObject>

namespace qolt::channel {

namespace {
void warnDropped(const QString& peer, const QString& why)
{
    QOLT_DEBUG_WARN(QStringLiteral("Channel: dropped a frame from %1: %2; connection closed").arg(peer, why).toStdWString());
}
} // namespace

Connector::Connector(QTcpSocket* socket, const QByteArray& key, FrameCallback onFrame, QObject* parent)
    : Connector(socket, FrameReader(key), std::move(onFrame), parent)
{
}

Connector::Connector(QTcpSocket* socket, FrameReader reader, FrameCallback onFrame, QObject* parent)
    : QObject(parent), m_socket(socket), m_reader(std::move(reader)), m_onFrame(std::move(onFrame))
{
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Qt would otherwise pull everything the peer sends into memory; the reader takes only
    // what the frame in hand needs.
    socket->setReadBufferSize(1024 * 1024);
    m_peerPort = socket->peerPort();
    connect(socket, &QTcpSocket::readyRead, this, &Connector::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &Connector::onDisconnected);
    if (m_reader.GetStatus() == FrameReader::Status::FrameReady) {
        Pending frame{m_reader.Header(), QByteArray()};
        frame.payload = m_reader.TakeFrame();
        m_pending.push_back(std::move(frame));
        ScheduleDispatch();
    }
}

Connector::~Connector() = default;

QString Connector::PeerText() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_peerPort);
}

void Connector::Send(const QByteArray& frame)
{
    if (!m_closed && !m_finishing && m_socket)
        m_socket->write(frame);
}

void Connector::Drop(const QString& why)
{
    if (m_closed)
        return;
    warnDropped(PeerText(), why);
    Close();
}

void Connector::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_pending.clear();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    emit closed(this);
}

void Connector::Finish()
{
    m_finishing = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    if (m_pending.empty())
        Close();
}

void Connector::onReadyRead()
{
    while (!m_closed && !m_finishing && m_socket) {
        const qint64 wanted = m_reader.BytesWanted();
        const qint64 got = wanted > 0 ? m_socket->read(m_reader.Buffer(), wanted) : 0;
        if (got < 0) {
            Finish();
            return;
        }
        if (got == 0)
            return;
        const FrameReader::Status status = m_reader.Commit(got);
        if (status == FrameReader::Status::Error) {
            warnDropped(PeerText(), m_reader.ErrorText());
            Finish();
            return;
        }
        if (status == FrameReader::Status::FrameReady) {
            Pending frame{m_reader.Header(), QByteArray()};
            frame.payload = m_reader.TakeFrame();
            m_pending.push_back(std::move(frame));
            ScheduleDispatch();
        }
    }
}

void Connector::onDisconnected()
{
    // A peer may send its last frames and close at once: take what arrived before closing.
    onReadyRead();
    if (!m_closed)
        Finish();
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
    // Post the next one before the handler runs, so that a nested loop in it delivers it.
    ScheduleDispatch();
    QPointer<Connector> self(this);
    m_onFrame(this, frame.header, std::move(frame.payload));
    if (self && m_finishing && m_pending.empty())
        Close();
}

} // namespace qolt::channel

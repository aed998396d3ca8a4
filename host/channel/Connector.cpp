#include "channel/Connector.h"

#include "qolt/DebugMessageMgr.h"

namespace qolt::channel {

Connector::Connector(QTcpSocket* socket, const QByteArray& key, FrameCallback onFrame, QObject* parent)
    : QObject(parent), m_socket(socket), m_reader(key), m_onFrame(std::move(onFrame))
{
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Qt would otherwise pull everything the peer sends into memory; the reader takes only
    // what the frame in hand needs.
    socket->setReadBufferSize(1024 * 1024);
    m_peerPort = socket->peerPort();
    connect(socket, &QTcpSocket::readyRead, this, &Connector::onReadyRead);
    // A peer may send its last frames and close at once: read what arrived before closing.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        QPointer<Connector> self(this);
        onReadyRead();
        if (self)
            Close();
    });
}

Connector::~Connector() = default;

QString Connector::PeerText() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_peerPort);
}

void Connector::Send(const QByteArray& frame)
{
    if (!m_closed && m_socket)
        m_socket->write(frame);
}

void Connector::Drop(const QString& why)
{
    if (m_closed)
        return;
    QOLT_DEBUG_WARN(QStringLiteral("Channel: dropped a frame from %1: %2; connection closed").arg(PeerText(), why).toStdWString());
    Close();
}

void Connector::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    emit closed(this);
}

void Connector::onReadyRead()
{
    QPointer<Connector> self(this);
    while (self && !m_closed && m_socket) {
        const qint64 wanted = m_reader.BytesWanted();
        const qint64 got = wanted > 0 ? m_socket->read(m_reader.Buffer(), wanted) : 0;
        if (got < 0) {
            Close();
            return;
        }
        if (got == 0)
            return;
        const FrameReader::Status status = m_reader.Commit(got);
        if (status == FrameReader::Status::Error) {
            Drop(m_reader.ErrorText());
            return;
        }
        if (status == FrameReader::Status::FrameReady) {
            const FrameHeader header = m_reader.Header();
            QByteArray payload = m_reader.TakeFrame();
            m_onFrame(this, header, std::move(payload));
        }
    }
}

} // namespace qolt::channel

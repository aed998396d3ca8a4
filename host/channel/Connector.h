#pragma once
#include "channel/FrameReader.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <functional>

namespace qolt::channel {

// The server's end of one accepted connection: reads frames as they arrive (on the thread's
// event loop, nested loops included) and hands each authenticated frame to the callback. A
// frame that fails any check closes the connection with a debug warning that says why.
class Connector : public QObject {
    Q_OBJECT
public:
    // Called for every frame that passed the reader. The callback may close this connector,
    // stop the whole server or run a nested event loop; the connector checks that it still
    // lives and is open before it reads on.
    using FrameCallback = std::function<void(Connector* connector, const FrameHeader& header, QByteArray payload)>;

    Connector(QTcpSocket* socket, const QByteArray& key, FrameCallback onFrame, QObject* parent = nullptr);
    ~Connector() override;

    // Queues a frame for the peer (heartbeat answers); the event loop writes it.
    void Send(const QByteArray& frame);
    // Drops the connection with the debug warning "Channel: dropped a frame from <peer>: <why>;
    // connection closed".
    void Drop(const QString& why);
    // Closes without a warning (server stopping, peer gone).
    void Close();
    bool IsOpen() const { return !m_closed; }
    QString PeerText() const;

signals:
    void closed(qolt::channel::Connector* connector);

private:
    void onReadyRead();

    QPointer<QTcpSocket> m_socket;
    FrameReader m_reader;
    FrameCallback m_onFrame;
    bool m_closed = false;
    quint16 m_peerPort = 0;
};

} // namespace qolt::channel

#pragma once
#include "channel/FrameReader.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <deque>
#include <functional>

namespace qolt::channel {

// The server's end of one accepted connection. It reads frames as they arrive and hands each
// authenticated frame to the callback from a posted event of the thread's event loop, one frame
// per event, in the order of the connection. Because delivery goes through the event queue, a
// handler that runs a nested event loop (a modal dialog, a wait) receives the connection's next
// messages inside that loop, as it does those of other connections.
//
// A frame that fails the reader's checks closes the connection with a debug warning; frames
// accepted before it are still delivered. When the peer closes, what it sent before is
// delivered first.
class Connector : public QObject {
    Q_OBJECT
public:
    // The callback may close this connector, stop the whole server, or run a nested event loop.
    using FrameCallback = std::function<void(Connector* connector, const FrameHeader& header, QByteArray payload)>;

    Connector(QTcpSocket* socket, const QByteArray& key, FrameCallback onFrame, QObject* parent = nullptr);
    // Goes on with a reader that has taken the connection's first bytes already (a frame it
    // holds whole is delivered first).
    Connector(QTcpSocket* socket, FrameReader reader, FrameCallback onFrame, QObject* parent = nullptr);
    ~Connector() override;

    // Queues a frame for the peer (heartbeat answers); the event loop writes it.
    void Send(const QByteArray& frame);
    // For a frame that passed the reader but cannot be delivered: warns "Channel: dropped a
    // frame from <peer>: <why>; connection closed", discards the frames queued after it and
    // closes.
    void Drop(const QString& why);
    // Closes at once without a warning and discards what is queued (server stopping).
    void Close();
    bool IsOpen() const { return !m_closed; }
    QString PeerText() const;
    // The peer's end of the connection (its local port on the loopback address).
    quint16 PeerPort() const { return m_peerPort; }

signals:
    // Emitted once; the connector may be deleted later (deleteLater), never inside a callback.
    void closed(qolt::channel::Connector* connector);

private:
    struct Pending {
        FrameHeader header;
        QByteArray payload;
    };
    void onReadyRead();
    void onDisconnected();
    // Stops reading; what is queued is still delivered, then the connector closes.
    void Finish();
    void ScheduleDispatch();
    void DispatchOne();

    QPointer<QTcpSocket> m_socket;
    FrameReader m_reader;
    FrameCallback m_onFrame;
    std::deque<Pending> m_pending;
    bool m_dispatchPosted = false;
    bool m_finishing = false;
    bool m_closed = false;
    quint16 m_peerPort = 0;
};

} // namespace qolt::channel

// The server's end of one accepted connection.
#pragma once
#include "channel/FrameEncoder.h"
#include "channel/FrameReader.h"
#include "channel/FrameSeal.h"

#include <QElapsedTimer>

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QDeadlineTimer;
class QSocketNotifier;

namespace qolt::channel {

class DecodeAhead;

// The server's end of one accepted connection: a non-blocking socket watched by the thread's
// event loop. It reads frames as they arrive and hands each authenticated frame to the
// callback, one frame at a time, in the order of the connection. The frame that completes a
// read is handed over at once; when more frames than one arrived together, the next is posted
// to the event loop before the callback runs, so a handler that runs a nested event loop (a
// modal dialog, a wait) receives the connection's next messages inside that loop, as it does
// those of other connections.
//
// A frame that fails the reader's checks closes the connection with a debug warning; frames
// accepted before it are still delivered. When the peer closes, what it sent before is
// delivered first.
class Connector : public QObject {
    Q_OBJECT
public:
    // The callback may close this connector, stop the whole server, or run a nested event loop.
    // The check of a large payload may still be running when the callback gets it: the callback
    // may decode the payload meanwhile, but uses nothing of it before check.Passed(). Every
    // byte of the frame is in by then: the check never waits for the peer.
    // A large content whose payload was whole before its trailer came has been decoding since
    // (ahead, else null): the callback takes the decoded content from there.
    using FrameCallback = std::function<void(Connector* connector, const FrameHeader& header, QByteArray payload,
                                             const PayloadCheck& check, const std::shared_ptr<DecodeAhead>& ahead)>;

    // Takes the connected socket fd (non-blocking, closed with the connector) and goes on with
    // a reader that may have taken the connection's first bytes already (a frame it holds
    // whole is delivered first). outgoing seals what this side sends on the connection.
    Connector(int fd, quint16 peerPort, FrameReader reader, FrameSequence outgoing, FrameCallback onFrame,
              QObject* parent = nullptr);
    ~Connector() override;

    // Sends a frame to the peer (heartbeat answers), sealed as the next of this side's frames on
    // the connection: straight to the socket, and what the socket does not take at once when it
    // can take more.
    void Send(const FrameFields& fields, const QByteArray& payload = QByteArray());
    // The same for a message to the peer, which waits on the socket (never on the event loop)
    // until the frame, and whatever was queued before it, is written, at most timeoutMs. False
    // with why when the connection cannot take it: the frame is then not on the wire.
    bool SendNow(const FrameFields& fields, const QByteArray& payload, int timeoutMs, QString* why);
    // The same for a content with a trailer (kFlagTrailer in fields) of size bytes
    // (FrameEncoder::MeasureContent), serialised onto the wire as it goes (writeStreamedFrame).
    bool SendContentNow(const FrameFields& fields, const NdbObject& content, qint64 size, int timeoutMs, QString* why);
    // For a frame that passed the reader but cannot be delivered: warns "Channel: dropped a
    // frame from <peer>: <why>; connection closed", discards the frames queued after it and
    // closes.
    void Drop(const QString& why);
    // Closes at once without a warning and discards what is queued (server stopping).
    void Close();
    bool IsOpen() const { return !m_closed; }
    QString PeerText() const { return PeerTextOf(m_peerPort); }
    // "127.0.0.1:<port>", how warnings name the peer whose end has that port.
    static QString PeerTextOf(quint16 peerPort);
    // The peer's end of the connection (its local port on the loopback address).
    quint16 PeerPort() const { return m_peerPort; }
    // The port the peer listens on, as its key proof said (0: none).
    quint16 SenderPort() const { return m_senderPort; }
    void SetSenderPort(quint16 port) { m_senderPort = port; }
    // Whether the peer reads what this side sends on the connection with its event loop (its
    // key proof said so): messages to the peer may then go on this connection.
    bool WatchedByPeer() const { return m_watchedByPeer; }
    void SetWatchedByPeer(bool watched) { m_watchedByPeer = watched; }
    // Milliseconds since the peer last sent anything that was read.
    qint64 IdleMs() const { return m_lastActive.elapsed(); }
    // Whether the socket holds bytes not read yet (the peer is not idle, whatever IdleMs says).
    bool HasUnreadBytes() const;

signals:
    // Emitted once; the connector may be deleted later (deleteLater), never inside a callback.
    void closed(qolt::channel::Connector* connector);

private:
    struct Pending {
        FrameHeader header;
        QByteArray payload;
        PayloadCheck check;
        std::shared_ptr<DecodeAhead> ahead;
    };
    void onReadable();
    void onWritable();
    enum class Flush { AllSent, SocketFull, Broken };
    // Appends an encoded frame behind what the socket has not taken yet.
    void Queue(const QByteArray& frame);
    // Sends what is queued until all of it went, the socket takes no more, or it broke.
    Flush SendQueued();
    // Forgets what is queued and stops waiting for the socket to take more.
    void StopWriting();
    // Checks that the peer is still there, writes what is queued, then has write put the next
    // frame (sealed with the seal given) on the wire, all within timeoutMs; a failure closes the
    // connection (the frame may be partly written).
    bool WriteNow(const FrameFields& fields, int timeoutMs, QString* why,
                  const std::function<bool(const FrameSeal&, const QDeadlineTimer&)>& write);
    // Writes what is queued, waiting on the socket until the deadline.
    bool FlushQueued(const QDeadlineTimer& deadline, QString* why);
    // Reads what the socket holds into frames; false when the connection is to finish.
    bool ReadFrames();
    bool TakeFrameIfReady(FrameReader::Status status);
    // Begins decoding a content whose payload is whole while its trailer is still to come.
    void DecodeAheadIfWhole();
    // Stops reading; what is queued is still delivered, then the connector closes.
    void Finish();
    void CloseSocket();
    void ScheduleDispatch();
    void DispatchOne();
    void UpdateReading();

    int m_fd = -1;
    quint16 m_peerPort = 0;
    quint16 m_senderPort = 0;
    bool m_watchedByPeer = false;
    QElapsedTimer m_lastActive;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    FrameReader m_reader;
    FrameSequence m_outgoing;
    FrameCallback m_onFrame;
    // The decode of the frame being read, begun once its payload was whole.
    std::shared_ptr<DecodeAhead> m_ahead;
    // Bytes read ahead of the reader (small frames come several to a read); reused.
    std::vector<char> m_inBuffer;
    std::size_t m_inBegin = 0;
    std::size_t m_inEnd = 0;
    // What the socket did not take yet.
    QByteArray m_out;
    qint64 m_outSent = 0;
    std::deque<Pending> m_pending;
    qint64 m_pendingBytes = 0;
    bool m_dispatchPosted = false;
    bool m_finishing = false;
    bool m_closed = false;
};

} // namespace qolt::channel

// The state of corvid's listening server: its acceptor and connections, the lanes that keep each
// connection's frames in order while shared-memory contents decode, and delivery to the handlers.
#pragma once
#include "qolt/ProcessServer.h"

#include "channel/Acceptor.h"
#include "channel/Connector.h"
#include "channel/DecodeAhead.h"
#include "channel/DecodeWorker.h"
#include "channel/FrameFormat.h"
#include "channel/MessageDispatcher.h"
#include "channel/SharedMemorySegment.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

namespace qolt {

struct ProcessServer::Impl {
    // A warning of the channel, as a debug warning.
    static void warn(const QString& text);

    std::wstring appName = L"AppCorvid";
    Guid guid = GuidUtils::NewGuid();
    // The acceptor's admitted connections arrive as events of home, the parent of their
    // connectors; home is replaced at every Listen, so that nothing from a stopped acceptor
    // reaches a later one.
    std::unique_ptr<channel::Acceptor> acceptor;
    QPointer<QObject> home;
    std::vector<QPointer<channel::Connector>> connectors;
    channel::MessageDispatcher dispatcher;
    QByteArray key;
    QByteArray heartbeatAnswer; // the payload of the heartbeat's answer, for port; cleared when it changes
    std::uint16_t port = 0;
    QTimer* idleSweep = nullptr; // on home: closes connections idle past the bound
    bool recorded = false;
    bool answerHeartbeats = true;
    // The steady clock's milliseconds of the last heartbeat answered; 0 for none yet.
    qint64 lastHeartbeatAnsweredMs = 0;
    QString listenProblem;
    // The peer's end of the connection whose message the running handler got (handlers may
    // nest in event loops); 0 outside a handler.
    quint16 currentPeerPort = 0;
    // The port that the sender of that message listens on, as its connection's key proof said.
    quint16 currentSenderPort = 0;

    // A shared-memory content is mapped and decoded on the worker, so that this thread goes on
    // answering heartbeats meanwhile. A connection's later frames wait behind it in its lane, so
    // that its messages still reach the handlers in the order they were sent.
    struct Frame {
        channel::FrameHeader header;
        QByteArray payload;
        std::shared_ptr<channel::DecodeAhead> ahead;
    };
    struct Lane {
        QPointer<channel::Connector> connector; // null once the connection has closed
        quint16 peerPort = 0;
        quint16 senderPort = 0;
        QString peerText;
        bool decoding = false;
        bool pumpPosted = false;
        std::deque<Frame> waiting;
        // The segment of the last content, which its sender keeps to write the next one into
        // once this side has answered "done"; held while the connection lasts, or until a
        // content in another segment arrives.
        std::shared_ptr<channel::SharedMemorySegment> held;
        bool Busy() const { return decoding || !waiting.empty(); }
    };
    std::vector<std::shared_ptr<Lane>> lanes; // only connections that sent shared memory
    channel::DecodeWorker decoder;

    bool writeRecord();

    void onAdmitted(QObject* from, const std::shared_ptr<channel::AdmittedConnection>& admitted);

    // A peer holds at most so many connections: one more closes its longest idle one.
    void makeRoomFor(std::uint16_t senderPort);

    // Closes the connections that have been quiet past the bound; their senders open new ones.
    void closeIdle();

    void forget(channel::Connector* c);

    std::shared_ptr<Lane> findLane(const channel::Connector* connector) const;

    std::shared_ptr<Lane> laneOf(channel::Connector* connector);

    // A frame of the lane could not be decoded: the connection closes with the warning, and
    // the frames after it are discarded.
    void dropLane(const std::shared_ptr<Lane>& lane, const QString& why);

    void eraseIfDone(const std::shared_ptr<Lane>& lane);

    // Unmapping a large segment costs: it goes on the worker.
    void releaseHeld(Lane& lane);

    // Tells the sender that the content just decoded no longer needs its segment; sent before
    // the handler runs, so that a sender waiting for the handler's answer finds it first.
    void sendDone(channel::Connector* connector);

    // One waiting frame per posted event, so that a handler's nested event loop takes the next.
    void schedulePump(const std::shared_ptr<Lane>& lane);

    void pump(const std::shared_ptr<Lane>& lane);

    void onFrame(channel::Connector* connector, const channel::FrameHeader& header, QByteArray payload,
                 const channel::PayloadCheck& check, const std::shared_ptr<channel::DecodeAhead>& ahead);

    void process(const std::shared_ptr<Lane>& lane, const channel::FrameHeader& header, QByteArray payload,
                 const std::shared_ptr<channel::DecodeAhead>& ahead = nullptr);

    // A shared-memory content of a few KiB is mapped, decoded and delivered here at once, in its
    // lane's order; false (nothing done) for a larger one, which goes to the worker.
    bool decodeSmallHere(const std::shared_ptr<Lane>& lane, const channel::FrameHeader& header,
                         const QByteArray& payload);

    // Decodes a frame whose content came in its payload, here (or takes what was decoded ahead),
    // and hands it over once the payload has passed its check (a payload that fails it is
    // dropped for that reason, whether it decoded or not).
    void deliverDecoded(channel::Connector* connector, const channel::FrameHeader& header, QByteArray payload,
                        const channel::PayloadCheck& check, const std::shared_ptr<channel::DecodeAhead>& ahead);

    void deliverDecoded(const std::shared_ptr<Lane>& lane, const channel::FrameHeader& header, QByteArray payload,
                        const std::shared_ptr<channel::DecodeAhead>& ahead);

    // The peer is named (for a warning) only when the message finds no handler.
    void deliver(quint16 peerPort, quint16 senderPort, const channel::FrameHeader& header,
                 channel::ChannelMessage message, qint64 decodeNs);

    // A connection to the peer listening on port that the peer opened and reads: messages to it
    // go there, so that one connection carries both directions.
    channel::Connector* returnPathTo(std::uint16_t port) const;

    // A message a server sent back on a connection this side opened to it.
    void onReturned(std::uint16_t port, const channel::FrameHeader& header, const QByteArray& payload,
                    const std::shared_ptr<channel::DecodeAhead>& ahead);

    void answerHeartbeat(channel::Connector* connector, const channel::FrameHeader& header);

    // deferred: called from inside a handler or a socket slot, where the objects on the stack
    // must outlive the call; at application exit nothing is on the stack.
    void stop(bool deferred);
};

} // namespace qolt

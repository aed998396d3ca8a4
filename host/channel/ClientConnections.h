// The sending side's cached connections, one per destination port, purpose and thread.
#pragma once
#include "channel/FrameEncoder.h"
#include "channel/FrameHeader.h"
#include "channel/SharedMemorySegment.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace qolt::channel {

class DecodeAhead;

// The sending side's sockets: one cached connection per destination port, purpose and thread.
// Everything here waits on the socket itself (poll), never on the event loop, so a send can be
// made from any handler or slot without letting other events run.
//
// Every new connection carries nothing before the key proof (ChannelProof.h) has shown that the
// listener holds key; one that cannot is a failure, and no byte of the frame leaves. Frames are
// sealed here, for their place on the connection they go on, so a frame is encoded only once
// its connection is known.
class ClientConnections {
public:
    enum class Purpose { Messages, Heartbeat };

    // Writes the frame of fields and payload to 127.0.0.1:port within timeoutMs. A cached
    // connection that turns out broken is replaced once; a refused connection fails at once. On
    // failure the connection is dropped, so a partly written frame is never followed by another.
    // With kFlagTrailer, header and payload go out at once and the trailer, MACed on the helper
    // thread meanwhile, once the socket has taken them.
    static bool Write(std::uint16_t port, Purpose purpose, const QByteArray& key, const FrameFields& fields,
                      const QByteArray& payload, int timeoutMs, QString* errorText);

    // The same for a frame with kFlagTrailer whose payload is the content, of size bytes as
    // FrameEncoder::MeasureContent counted them: the content is serialised straight into the
    // frame, and each piece of it goes to the trailer's MAC and onto the wire while the rest is
    // serialised. A content that then writes other than size bytes fails the send (the frame is
    // cut short and its connection dropped: the receiver drops it).
    static bool WriteContent(std::uint16_t port, Purpose purpose, const QByteArray& key, const FrameFields& fields,
                             const NdbObject& content, qint64 size, int timeoutMs, QString* errorText);

    // Writes the frame on the heartbeat connection and reads one authenticated answer frame,
    // all within timeoutMs. The connection is dropped when no answer comes in time, so a late
    // answer can never be taken for the next one.
    static bool Request(std::uint16_t port, const QByteArray& key, const FrameFields& fields, int timeoutMs,
                        FrameHeader& header, QByteArray& payload, QString* errorText);

    // Shared memory on the calling thread's message connection to port. Its receiver answers
    // each shared-memory content it has decoded with a "done" frame (kOperationSharedMemoryDone)
    // on that connection; these are read here, before the connection is used again.
    //
    // The segment kept from the last content sent on that connection, when the receiver has
    // since said that it is done with every content sent on it; null otherwise (a kept segment
    // that cannot be used any more goes). receiverSaysDone: whether the receiver behind the
    // connection has answered "done" before, so that a segment sent to it is worth keeping.
    static OwnerPtr<SharedMemorySegment> TakeReusableSegment(std::uint16_t port, bool* receiverSaysDone);
    // Writes a shared-memory frame (payload: the descriptor) as Write does. A frame naming a
    // reused segment goes only on the connection whose receiver holds that segment: no other
    // connection is tried for it.
    static bool WriteSharedMemory(std::uint16_t port, const QByteArray& key, const FrameFields& fields,
                                  const QByteArray& descriptor, bool reusedSegment, int timeoutMs, QString* errorText);
    // Keeps the (sealed, kept) segment of the frame just written for the next content on that
    // connection; it goes with the connection, or after SharedMemorySegment's park time.
    static void KeepSegment(std::uint16_t port, OwnerPtr<SharedMemorySegment> segment);

    // Waits up to timeoutMs until the receiver on that connection has answered "done" to every
    // shared-memory content sent on it (tests and benchmarks: a next content then reuses).
    static bool WaitForReceiverDone(std::uint16_t port, int timeoutMs);

    // The port this process's server listens on, which new connections name in their key proof
    // (0: none). The process server sets it.
    static void SetLocalServerPort(std::uint16_t port);

    // Messages that a server sends back on a message connection of the calling thread: its
    // event loop reads them (the connection's key proof tells the server so) and hands each to
    // sink there, through the event loop (never inside a send), in the order they came, with the
    // port the connection goes to. A null context stops it for connections made later.
    // A large content's decode may have begun while its trailer was on the way (ahead, else null).
    using MessageSink = std::function<void(std::uint16_t port, const FrameHeader& header, const QByteArray& payload,
                                           const std::shared_ptr<DecodeAhead>& ahead)>;
    static void SetMessageSink(QObject* context, MessageSink sink);
    // Whether the calling thread has a message connection to port (a message to port then goes
    // on it, so that the messages of one sender to one receiver keep their order).
    static bool HasMessageConnection(std::uint16_t port);

    // A new proven connection to port that nothing caches (peers and tests that write frames of
    // their own): a blocking socket whose next frame of this side is number 1 of kFromConnector
    // under *sessionKey (0 was the confirmation), and whose server's frames are numbered from 0
    // under kFromServer. -1 with errorText.
    static int OpenProven(std::uint16_t port, const QByteArray& key, int timeoutMs, QByteArray* sessionKey,
                          QString* errorText);

    // Forgets the calling thread's connections (tests: simulate a fresh process).
    static void DropAll();
};

} // namespace qolt::channel

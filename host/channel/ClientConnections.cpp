// The sending side's cached connections and their answers.
#include "channel/ClientConnections.h"

#include "channel/ChannelProof.h"
#include "channel/ClientSocket.h"
#include "channel/DecodeAhead.h"
#include "channel/FrameFormat.h"
#include "channel/FrameHeaderValidator.h"
#include "channel/FrameReader.h"
#include "channel/LoopbackSocket.h"
#include "qolt/RpcTypes.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace qolt::channel {

namespace {

using Key = std::pair<std::uint16_t, int>;

// Answers are read through this much room; a larger payload is read straight into the reader's
// buffer.
constexpr std::size_t kReadAhead = 4096;
std::atomic<std::uint16_t> g_localServerPort{0};

// The calling thread's reader of the messages servers send back (SetMessageSink).
struct Returned {
    std::uint16_t port;
    FrameHeader header;
    QByteArray payload;
    std::shared_ptr<DecodeAhead> ahead;
};
struct Sink {
    QPointer<QObject> context;
    ClientConnections::MessageSink deliver;
    int posted = 0;                  // handed to the event loop, not delivered yet
    std::vector<Returned>* arrived = nullptr; // while the event loop reads a connection
};
thread_local Sink t_sink;

// Through the event loop, after what is posted already.
void postReturned(Returned message)
{
    ClientConnections::MessageSink deliver = t_sink.deliver;
    ++t_sink.posted;
    QMetaObject::invokeMethod(
        t_sink.context.data(),
        [deliver, message] {
            --t_sink.posted;
            deliver(message.port, message.header, message.payload, message.ahead);
        },
        Qt::QueuedConnection);
}

// One proven connection: the frames this side seals on it, the reader of what the server sends
// back (bound to the session), bytes read past the last frame, and what it knows of the
// shared-memory contents sent on it.
struct Connection {
    Connection(int socket, const QByteArray& sessionKey)
        : fd(socket), out(sessionKey, kFromConnector, 1), in(sessionKey, kMaxSocketPayload)
    {
        in.Bind(sessionKey, kFromServer, 0);
    }
    ~Connection()
    {
        // Quiet before the descriptor goes; deleted later, since this may run in its own slot.
        if (notifier) {
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        }
        if (fd >= 0)
            ::close(fd);
        SharedMemorySegment::DropParked(parked);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd;
    FrameSequence out; // 0 was the confirmation
    FrameReader in;
    std::vector<char> ahead;
    std::size_t aheadBegin = 0;
    std::uint64_t sent = 0;   // shared-memory frames written on the connection
    std::uint64_t done = 0;   // "done" frames read from it
    bool confused = false;    // it sent what does not parse: no reuse, no answers on it
    std::uint64_t parked = 0; // token of the segment kept from the last content, or 0
    std::uint16_t provenAs = 0; // the local server's port its confirmation named
    std::uint16_t port = 0;     // where it goes
    // Messages from the server: read by the thread's event loop through this, and handed to
    // the thread's sink.
    std::unique_ptr<QSocketNotifier> notifier;
    // The decode of a large content whose trailer is still to come (such a message only).
    std::shared_ptr<DecodeAhead> decoding;
};

// A message from the server whose payload is whole while its trailer is still to come is
// decoded on the helper meanwhile, as the server does.
void decodeAheadIfWhole(Connection& c)
{
    if (c.decoding || !c.notifier || !c.in.AwaitingTrailer() || c.in.Header().className.empty()
        || c.in.Header().UsesSharedMemory())
        return;
    c.decoding = DecodeAhead::Start(c.in.Header(), c.in.Payload());
}

struct Cache {
    std::map<Key, std::unique_ptr<Connection>> connections;
};

thread_local Cache t_cache;

Connection* cached(const Key& key)
{
    auto it = t_cache.connections.find(key);
    return it == t_cache.connections.end() ? nullptr : it->second.get();
}

void dropConnection(const Key& key)
{
    t_cache.connections.erase(key);
}

bool isDone(const FrameHeader& header)
{
    return header.functionType == std::int32_t(FunctionType::Heartbeat)
           && header.operationType == kOperationSharedMemoryDone && header.className.empty() && header.flags == 0;
}

// The frame the connection's reader holds whole: a "done" frame is counted; another is handed
// out (true) when answer is given, and dropped as stale otherwise.
bool takeReady(Connection& c, FrameHeader* header, QByteArray* answer)
{
    const FrameHeader& got = c.in.Header();
    if (isDone(got)) {
        c.in.TakeFrame();
        if (++c.done > c.sent)
            c.confused = true;
        return false;
    }
    std::shared_ptr<DecodeAhead> decoding = std::move(c.decoding);
    c.decoding.reset();
    if (!answer) {
        const FrameHeader header = got;
        const QByteArray payload = c.in.TakeFrame();
        // A payload that fails its check leaves the reader failed: nothing of it is handed over.
        if (c.in.GetStatus() == FrameReader::Status::Error) {
            c.confused = true;
            return false;
        }
        // A message from the server, on a connection whose reader said it reads them: handed
        // over through the event loop, after those before it.
        if (c.notifier && t_sink.context) {
            if (t_sink.arrived)
                t_sink.arrived->push_back(Returned{c.port, header, payload, std::move(decoding)});
            else
                postReturned(Returned{c.port, header, payload, std::move(decoding)});
        }
        return false;
    }
    *header = got;
    *answer = c.in.TakeFrame();
    return true;
}

// Feeds the bytes read ahead to the connection's reader, frame by frame (takeReady).
bool takeInbound(Connection& c, FrameHeader* header, QByteArray* answer)
{
    bool taken = false;
    while (!taken && !c.confused && c.aheadBegin < c.ahead.size()) {
        qint64 used = 0;
        const FrameReader::Status status =
            c.in.Feed(c.ahead.data() + c.aheadBegin, qint64(c.ahead.size() - c.aheadBegin), &used);
        c.aheadBegin += std::size_t(used);
        if (status == FrameReader::Status::Error)
            c.confused = true;
        else if (status == FrameReader::Status::FrameReady)
            taken = takeReady(c, header, answer);
        else if (used == 0)
            break;
        else
            decodeAheadIfWhole(c);
    }
    if (c.aheadBegin >= c.ahead.size()) {
        c.ahead.clear();
        c.aheadBegin = 0;
    }
    return taken;
}

// Reads what the socket holds, without blocking, into the connection's reader: 1 with an
// answer taken (when one is asked for), 0 once the socket is empty, -1 when the peer has ended
// the connection or it broke.
int readInbound(Connection& c, FrameHeader* header, QByteArray* answer)
{
    if (takeInbound(c, header, answer))
        return 1;
    for (;;) {
        const qint64 wanted = c.in.BytesWanted();
        const bool direct = wanted >= qint64(kReadAhead) && c.ahead.empty();
        char scratch[kReadAhead];
        const ssize_t got = ::recv(c.fd, direct ? c.in.Buffer() : scratch, direct ? size_t(wanted) : sizeof scratch,
                                   MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (got <= 0)
            return -1;
        if (!direct && c.confused)
            continue; // nothing more is read from it
        if (!direct) {
            c.ahead.insert(c.ahead.end(), scratch, scratch + got);
            if (takeInbound(c, header, answer))
                return 1;
            continue;
        }
        const FrameReader::Status status = c.in.Commit(got);
        if (status == FrameReader::Status::Error)
            c.confused = true;
        else if (status == FrameReader::Status::FrameReady && takeReady(c, header, answer))
            return 1;
        else if (status == FrameReader::Status::NeedMore)
            decodeAheadIfWhole(c);
    }
}

// A peer that went away has left an end-of-file or a reset that only a read notices; take what
// it sent meanwhile ("done" frames) without blocking before trusting a cached connection.
bool stillOpen(Connection& c)
{
    return readInbound(c, nullptr, nullptr) >= 0;
}

// Reads one authenticated frame of the server (other than "done") within the deadline.
bool readAnswer(Connection& c, const QDeadlineTimer& deadline, FrameHeader& header, QByteArray& payload,
                QString* errorText)
{
    for (;;) {
        const int got = readInbound(c, &header, &payload);
        if (got > 0)
            return true;
        if (c.confused)
            return fail(errorText, c.in.ErrorText());
        if (got < 0)
            return fail(errorText, QStringLiteral("the peer closed the connection"));
        const int ready = waitReady(c.fd, POLLIN, deadline);
        if (ready == 0)
            return fail(errorText, QStringLiteral("no answer within the wait"));
        if (ready < 0)
            return fail(errorText, SystemErrorText(errno));
    }
}

// Has the listener behind a fresh connection prove that it holds the key, and confirms the
// session; the connection, or null with errorText. watched: this thread's event loop will read
// the messages the server sends back on it.
std::unique_ptr<Connection> prove(int fd, std::uint16_t port, const QByteArray& key, const QDeadlineTimer& deadline,
                                  bool watched, QString* errorText)
{
    const QByteArray nonce = ChannelProof::NewNonce();
    QString why;
    FrameHeader header;
    QByteArray payload;
    QByteArray serverNonce;
    const bool ok = writeAll(fd, ChannelProof::Challenge(key, nonce), QByteArray(), deadline, &why)
                    && readProofAnswer(fd, key, deadline, header, payload, &why)
                    && ChannelProof::CheckAnswer(header, payload, nonce, port, &serverNonce, &why);
    if (!ok) {
        ::close(fd);
        fail(errorText, QStringLiteral("the listener on port %1 did not prove that it holds the channel key (%2)")
                            .arg(port)
                            .arg(why));
        return nullptr;
    }
    const QByteArray sessionKey = ChannelProof::SessionKey(key, nonce, serverNonce);
    auto connection = std::make_unique<Connection>(fd, sessionKey);
    connection->provenAs = g_localServerPort.load();
    connection->port = port;
    const QByteArray confirmation = ChannelProof::Confirmation(FrameSeal(sessionKey, kFromConnector, 0), serverNonce,
                                                               connection->provenAs, watched);
    if (!writeAll(fd, confirmation, QByteArray(), deadline, errorText))
        return nullptr;
    return connection;
}

// Reads what the server sends on the connection from the event loop; a connection that ends
// goes, and one that sends what does not parse is read no more (and never reused for shared
// memory).
void watch(const Key& key, Connection& c)
{
    c.notifier = std::make_unique<QSocketNotifier>(c.fd, QSocketNotifier::Read);
    QObject::connect(c.notifier.get(), &QSocketNotifier::activated, [key] {
        Connection* current = cached(key);
        if (!current)
            return;
        std::vector<Returned> arrived;
        t_sink.arrived = &arrived;
        const bool ended = readInbound(*current, nullptr, nullptr) < 0;
        t_sink.arrived = nullptr;
        if (ended)
            dropConnection(key);
        else if (current->confused)
            current->notifier->setEnabled(false); // nothing more can be read from it; it still carries sends
        if (arrived.empty() || !t_sink.context)
            return;
        // The first at once, unless others wait before it; the rest through the event loop,
        // posted before the first one's handler runs, so that a nested loop in it takes them.
        const bool first = t_sink.posted == 0;
        for (std::size_t i = first ? 1 : 0; i < arrived.size(); ++i)
            postReturned(std::move(arrived[i]));
        if (first)
            t_sink.deliver(arrived[0].port, arrived[0].header, arrived[0].payload, arrived[0].ahead);
    });
}

// The cached connection if it still works (reused = true), else a new, proven one; null on
// failure.
Connection* acquire(const Key& key, const QByteArray& channelKey, const QDeadlineTimer& deadline, bool& reused,
                    QString* errorText)
{
    if (Connection* c = cached(key)) {
        // A connection proven before this process's server listened (or while it listened on
        // another port) would name the wrong sender.
        if (c->provenAs == g_localServerPort.load() && stillOpen(*c)) {
            reused = true;
            return c;
        }
        dropConnection(key);
    }
    reused = false;
    const int fd = connectTo(key.first, deadline, errorText);
    if (fd < 0)
        return nullptr;
    const bool watched = key.second == int(ClientConnections::Purpose::Messages) && t_sink.context;
    std::unique_ptr<Connection> proven = prove(fd, key.first, channelKey, deadline, watched, errorText);
    if (!proven)
        return nullptr;
    Connection* c = proven.get();
    if (watched)
        watch(key, *c);
    t_cache.connections[key] = std::move(proven);
    return c;
}

// Seals the frame for its place on the connection and writes it.
bool writeFrame(Connection& c, const FrameFields& fields, const QByteArray& payload, const QDeadlineTimer& deadline,
                QString* errorText)
{
    const FrameSeal seal = c.out.Next();
    if ((fields.flags & kFlagTrailer) != 0)
        return writeTrailedFrame(c.fd, seal, fields, payload, deadline, errorText);
    const QByteArray header = FrameEncoder::EncodeFrameHeader(seal, fields, payload);
    if (header.isEmpty())
        return fail(errorText, QStringLiteral("class name \"%1\" cannot go on the wire")
                                   .arg(QString::fromStdWString(fields.className)));
    return writeAll(c.fd, header, payload, deadline, errorText);
}

// Writes a frame (write) on the cached connection of cacheKey, opening one where there is none.
// A cached connection that turns out broken is dropped and the frame goes once more on a new
// one; a failed write drops its connection. The connection the frame went on, or null.
template <typename Write>
Connection* writeOnCached(const Key& cacheKey, const QByteArray& key, const QDeadlineTimer& deadline,
                          QString* errorText, const Write& write)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool reused = false;
        Connection* c = acquire(cacheKey, key, deadline, reused, errorText);
        if (!c)
            return nullptr;
        if (write(*c))
            return c;
        dropConnection(cacheKey);
        if (!reused || deadline.hasExpired())
            return nullptr;
    }
    return nullptr;
}

Connection* writeOnCached(const Key& cacheKey, const QByteArray& key, const FrameFields& fields,
                          const QByteArray& payload, const QDeadlineTimer& deadline, QString* errorText)
{
    return writeOnCached(cacheKey, key, deadline, errorText,
                         [&](Connection& c) { return writeFrame(c, fields, payload, deadline, errorText); });
}

} // namespace

bool ClientConnections::Write(std::uint16_t port, Purpose purpose, const QByteArray& key, const FrameFields& fields,
                              const QByteArray& payload, int timeoutMs, QString* errorText)
{
    const QDeadlineTimer deadline(timeoutMs);
    return writeOnCached(Key(port, int(purpose)), key, fields, payload, deadline, errorText) != nullptr;
}

bool ClientConnections::WriteContent(std::uint16_t port, Purpose purpose, const QByteArray& key,
                                     const FrameFields& fields, const NdbObject& content, qint64 size, int timeoutMs,
                                     QString* errorText)
{
    if (size <= 0 || quint64(size) > kMaxSocketPayload || (fields.flags & kFlagTrailer) == 0)
        return fail(errorText, QStringLiteral("a content of %1 bytes cannot be written as it is serialised").arg(size));
    const QDeadlineTimer deadline(timeoutMs);
    return writeOnCached(Key(port, int(purpose)), key, deadline, errorText, [&](Connection& c) {
               return writeStreamedFrame(c.fd, c.out.Next(), fields, content, size, deadline, errorText);
           }) != nullptr;
}

bool ClientConnections::Request(std::uint16_t port, const QByteArray& key, const FrameFields& fields, int timeoutMs,
                                FrameHeader& header, QByteArray& payload, QString* errorText)
{
    const Key cacheKey(port, int(Purpose::Heartbeat));
    const QDeadlineTimer deadline(timeoutMs);
    Connection* c = writeOnCached(cacheKey, key, fields, QByteArray(), deadline, errorText);
    if (!c)
        return false;
    if (!readAnswer(*c, deadline, header, payload, errorText)) {
        dropConnection(cacheKey);
        return false;
    }
    return true;
}

OwnerPtr<SharedMemorySegment> ClientConnections::TakeReusableSegment(std::uint16_t port, bool* receiverSaysDone)
{
    *receiverSaysDone = false;
    const Key cacheKey(port, int(Purpose::Messages));
    Connection* c = cached(cacheKey);
    if (!c)
        return nullptr;
    if (!stillOpen(*c)) {
        dropConnection(cacheKey);
        return nullptr;
    }
    *receiverSaysDone = c->done > 0 && !c->confused;
    const std::uint64_t token = c->parked;
    c->parked = 0;
    // Only once the receiver is done with every content sent on the connection (the kept
    // segment's among them) may that segment be written again.
    if (token == 0 || c->confused || c->done != c->sent) {
        SharedMemorySegment::DropParked(token);
        return nullptr;
    }
    return SharedMemorySegment::Unpark(token);
}

bool ClientConnections::WriteSharedMemory(std::uint16_t port, const QByteArray& key, const FrameFields& fields,
                                          const QByteArray& descriptor, bool reusedSegment, int timeoutMs,
                                          QString* errorText)
{
    const Key cacheKey(port, int(Purpose::Messages));
    if (!reusedSegment) {
        if (!Write(port, Purpose::Messages, key, fields, descriptor, timeoutMs, errorText))
            return false;
        if (Connection* c = cached(cacheKey))
            ++c->sent;
        return true;
    }
    Connection* c = cached(cacheKey);
    if (!c)
        return fail(errorText, QStringLiteral("the connection that the segment was kept for is gone"));
    const QDeadlineTimer deadline(timeoutMs);
    if (!stillOpen(*c) || !writeFrame(*c, fields, descriptor, deadline, errorText)) {
        if (errorText && errorText->isEmpty())
            *errorText = QStringLiteral("the connection that the segment was kept for is gone");
        dropConnection(cacheKey);
        return false;
    }
    ++c->sent;
    return true;
}

void ClientConnections::KeepSegment(std::uint16_t port, OwnerPtr<SharedMemorySegment> segment)
{
    Connection* c = cached(Key(port, int(Purpose::Messages)));
    if (!c || c->confused) {
        SharedMemorySegment::Release(std::move(segment));
        return;
    }
    SharedMemorySegment::DropParked(c->parked);
    c->parked = SharedMemorySegment::Park(std::move(segment), ::fcntl(c->fd, F_DUPFD_CLOEXEC, 0));
}

bool ClientConnections::WaitForReceiverDone(std::uint16_t port, int timeoutMs)
{
    const Key cacheKey(port, int(Purpose::Messages));
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        Connection* c = cached(cacheKey);
        if (!c || c->confused)
            return false;
        if (c->done == c->sent)
            return true;
        if (waitReady(c->fd, POLLIN, deadline) <= 0)
            return false;
        if (!stillOpen(*c)) {
            dropConnection(cacheKey);
            return false;
        }
    }
}

void ClientConnections::SetLocalServerPort(std::uint16_t port)
{
    g_localServerPort = port;
}

int ClientConnections::OpenProven(std::uint16_t port, const QByteArray& key, int timeoutMs, QByteArray* sessionKey,
                                  QString* errorText)
{
    const QDeadlineTimer deadline(timeoutMs);
    const int fd = connectTo(port, deadline, errorText);
    if (fd < 0)
        return -1;
    std::unique_ptr<Connection> proven = prove(fd, port, key, deadline, false, errorText);
    if (!proven)
        return -1;
    if (sessionKey)
        *sessionKey = proven->out.Key();
    proven->fd = -1; // handed out
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void ClientConnections::SetMessageSink(QObject* context, MessageSink sink)
{
    // What was posted to an earlier context went with it.
    t_sink.context = context;
    t_sink.deliver = context ? std::move(sink) : MessageSink();
    t_sink.posted = 0;
}

bool ClientConnections::HasMessageConnection(std::uint16_t port)
{
    return cached(Key(port, int(Purpose::Messages))) != nullptr;
}

void ClientConnections::DropAll()
{
    t_cache.connections.clear();
}

} // namespace qolt::channel

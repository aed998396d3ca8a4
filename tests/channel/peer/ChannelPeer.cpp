// The other process of the channel tests.
//
//   channel_peer serve [--app NAME] [--reply-port P] [--silent-heartbeat]
//       Listens, prints "PORT <n>", and echoes every message of function types 2, 3 and 4 to
//       the reply port: ViewData (5) back through shared memory, everything else as a frame.
//       With --silent-heartbeat it leaves heartbeats unanswered, as a hung process would.
//   channel_peer frame --port P --kind KIND [--wait-ms MS]
//       Connects, proves the connection, writes one frame of the given kind (see frameOfKind)
//       and prints "CLOSED" when the server closes the connection within the wait (or refuses
//       the proof), else "OPEN". A kind that starts with "raw-" is written before any proof.
//   channel_peer send --port P --ft F --op O --label TEXT
//       Sends one BlobContent with the label and exits: 0 when it was written, 2 when not.
//   channel_peer key-digest
//       Prints the SHA-256 of the channel key of its runtime folder (never the key).
#include "ChannelTestContent.h"

#include "channel/ChannelSecret.h"
#include "channel/ClientConnections.h"
#include "channel/FrameEncoder.h"
#include "channel/MessageDispatcher.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <cstdio>
#include <sys/socket.h>

using namespace qolt;
using namespace qolt::channel;

namespace {

QString argument(const QStringList& args, const QString& name, const QString& fallback = QString())
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class EchoHandler : public IProcessServerEventHandle {
public:
    EchoHandler(std::int32_t functionType, std::uint16_t replyPort) : m_functionType(functionType), m_replyPort(replyPort) {}
    void On(OperationType op, OwnerPtr<NdbObject> message) override
    {
        say(QByteArray("GOT ") + QByteArray::number(m_functionType) + ' ' + QByteArray::number(int(op)) + ' '
            + (message ? QString::fromStdWString(message->GetClassType().GetName()).toUtf8() : QByteArray("-")));
        if (m_replyPort == 0)
            return;
        if (op == OperationType::ViewData)
            CommunicationProtocolUtils::SendIpcSharedMemoryMessage(m_replyPort, std::int32_t(op), message.get());
        else
            CommunicationProtocolUtils::SendIpcMessage(m_replyPort, m_functionType, std::int32_t(op), message.get());
    }

private:
    std::int32_t m_functionType;
    std::uint16_t m_replyPort;
};

int serve(const QStringList& args)
{
    ProcessServer* server = ProcessServer::GetInstance();
    server->SetApplicationName(argument(args, QStringLiteral("--app"), QStringLiteral("AppChannelPeer")).toStdWString());
    const auto replyPort = std::uint16_t(argument(args, QStringLiteral("--reply-port"), QStringLiteral("0")).toUInt());
    for (std::int32_t ft : {2, 3, 4})
        server->RegisterProcessServerEventHandle(ft, OwnerPtr<IProcessServerEventHandle>(new EchoHandler(ft, replyPort)));
    server->SetAnswerHeartbeats(!args.contains(QStringLiteral("--silent-heartbeat")));
    if (!server->Listen(0, 1))
        return 1;
    say("PORT " + QByteArray::number(server->GetPort()));
    return QCoreApplication::exec();
}

QByteArray blobPayload()
{
    QByteArray payload;
    FrameEncoder::SerializeContent(corvid::test::BlobContent(L"garbage", QByteArray("abc")), payload, nullptr);
    return payload;
}

// Frames that a receiver must refuse (every kind but "good"), each wrong in one way only; seal:
// the frame's place on its proven connection, or the key alone for a "raw-" kind.
QByteArray frameOfKind(const QString& kind, const FrameSeal& key)
{
    FrameFields fields;
    fields.functionType = 3;
    fields.operationType = 3;
    fields.className = corvid::test::BlobContent::ClassType().GetName();
    const QByteArray payload = blobPayload();

    if (kind == QLatin1String("good"))
        return FrameEncoder::Encode(key, fields, payload);
    if (kind == QLatin1String("bad-magic")) {
        QByteArray frame = FrameEncoder::Encode(key, fields, payload);
        frame[0] = 'X';
        return frame;
    }
    if (kind == QLatin1String("bad-version")) {
        fields.version = 99;
        return FrameEncoder::Encode(key, fields, payload);
    }
    if (kind == QLatin1String("unknown-flags")) {
        fields.flags = 0x8000;
        return FrameEncoder::Encode(key, fields, payload);
    }
    if (kind == QLatin1String("long-class-name")) {
        QByteArray frame = FrameEncoder::Encode(key, fields, payload);
        frame[16] = char(0x01); // length 256 + the real length
        return frame;
    }
    if (kind == QLatin1String("bad-class-char")) {
        // Encode itself refuses such a name; the header-only form signs what it is given.
        fields.className = L"corvid::test::Blob Content";
        return FrameEncoder::EncodeHeader(key, fields, quint32(payload.size()), payload) + payload;
    }
    if (kind == QLatin1String("unknown-class")) {
        fields.className = L"corvid::test::NoSuchContent";
        return FrameEncoder::Encode(key, fields, payload);
    }
    if (kind == QLatin1String("oversize"))
        return FrameEncoder::EncodeHeader(key, fields, kMaxSocketPayload + 1, QByteArray());
    if (kind == QLatin1String("payload-without-class")) {
        fields.className.clear();
        return FrameEncoder::Encode(key, fields, payload);
    }
    if (kind == QLatin1String("bad-digest") || kind == QLatin1String("bad-mac")) {
        QByteArray frame = FrameEncoder::Encode(key, fields, payload);
        const int digestAt = kPrefixSize + int(fields.className.size()) + 4;
        const int at = kind == QLatin1String("bad-digest") ? digestAt : digestAt + kDigestSize;
        frame[at] = char(frame[at] ^ 0x01);
        return frame;
    }
    if (kind == QLatin1String("bad-payload")) {
        QByteArray frame = FrameEncoder::Encode(key, fields, payload);
        frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x01);
        return frame;
    }
    if (kind == QLatin1String("bad-large-payload") || kind == QLatin1String("bad-large-undecodable-payload")) {
        // Large enough to be hashed behind the reads; the altered byte still decodes (a data
        // byte), or, in the second kind, the class name does not.
        QByteArray large;
        FrameEncoder::SerializeContent(corvid::test::BlobContent(L"large", QByteArray(3 << 20, 'd')), large, nullptr);
        QByteArray frame = FrameEncoder::Encode(key, fields, large);
        const int at = kind == QLatin1String("bad-large-payload") ? frame.size() - 1000 : frame.size() - large.size();
        frame[at] = char(frame[at] ^ 0x40);
        return frame;
    }
    if (kind == QLatin1String("bad-trailed-payload") || kind == QLatin1String("bad-trailer")
        || kind == QLatin1String("cut-trailer")) {
        // A large payload authenticated by its trailer: a data byte altered (it still decodes),
        // the trailer altered, or the trailer cut short by the end of the connection.
        QByteArray large;
        FrameEncoder::SerializeContent(corvid::test::BlobContent(L"large", QByteArray(3 << 20, 't')), large, nullptr);
        fields.flags = kFlagTrailer;
        QByteArray frame = FrameEncoder::Encode(key, fields, large);
        if (kind == QLatin1String("cut-trailer"))
            return frame.left(frame.size() - kTrailerSize / 2);
        const int at = kind == QLatin1String("bad-trailer") ? frame.size() - 1 : frame.size() - kTrailerSize - 1000;
        frame[at] = char(frame[at] ^ 0x40);
        return frame;
    }
    if (kind == QLatin1String("undecodable-payload"))
        return FrameEncoder::Encode(key, fields, QByteArray("\x00\x00", 2));
    if (kind == QLatin1String("trailing-bytes"))
        return FrameEncoder::Encode(key, fields, payload + QByteArray("xyz"));
    if (kind == QLatin1String("shm-bad-name")) {
        fields.flags = kFlagSharedMemory;
        return FrameEncoder::Encode(key, fields, MessageDispatcher::SharedMemoryDescriptor(QStringLiteral("/../etc/passwd"), 10));
    }
    if (kind == QLatin1String("shm-missing")) {
        fields.flags = kFlagSharedMemory;
        return FrameEncoder::Encode(
            key, fields,
            MessageDispatcher::SharedMemoryDescriptor(QStringLiteral("/corvid-1-0123456789abcdef0123456789abcdef"), 10));
    }
    if (kind == QLatin1String("shm-bad-kept")) {
        // The word after the size may only say that the sender keeps the segment (1).
        fields.flags = kFlagSharedMemory;
        QByteArray descriptor =
            MessageDispatcher::SharedMemoryDescriptor(QStringLiteral("/corvid-1-0123456789abcdef0123456789abcdef"), 10);
        QDataStream out(&descriptor, QIODevice::Append);
        out.setVersion(kStreamVersion);
        out << quint32(2);
        return FrameEncoder::Encode(key, fields, descriptor);
    }
    if (kind == QLatin1String("raw-v1-challenge")) {
        // What a peer built before the current key proof sends first.
        FrameFields proof;
        proof.functionType = 1;
        proof.operationType = 1;
        proof.flags = kFlagProof;
        proof.version = 1;
        return FrameEncoder::Encode(key, proof, QByteArray(32, 'c'));
    }
    if (kind == QLatin1String("raw-good"))
        return FrameEncoder::Encode(key, fields, payload); // a keyed frame, but no proof before it
    if (kind == QLatin1String("noise")) {
        QByteArray noise(4096, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        return noise;
    }
    return QByteArray();
}

int frame(const QStringList& args)
{
    QString why;
    const QByteArray key = ChannelSecret::Get(&why);
    const QString kind = argument(args, QStringLiteral("--kind"));
    const auto port = quint16(argument(args, QStringLiteral("--port")).toUInt());
    if (key.isEmpty() || frameOfKind(kind, key).isEmpty()) {
        say("BAD ARGUMENTS " + why.toUtf8());
        return 1;
    }
    QTcpSocket socket;
    QByteArray bytes;
    if (kind.startsWith(QLatin1String("raw-"))) {
        bytes = frameOfKind(kind, key);
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        if (!socket.waitForConnected(5000)) {
            say("NO CONNECTION");
            return 1;
        }
    } else {
        QByteArray session;
        const int fd = ClientConnections::OpenProven(port, key, 5000, &session, &why);
        if (fd < 0) {
            say("CLOSED");
            return 0;
        }
        FrameSequence out(session, kFromConnector, 1);
        bytes = frameOfKind(kind, out.Next());
        socket.setSocketDescriptor(fd);
    }
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    // A frame cut short: the peer ends its side, as a sender that dies does.
    if (argument(args, QStringLiteral("--kind")).startsWith(QLatin1String("cut-")))
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    const int waitMs = argument(args, QStringLiteral("--wait-ms"), QStringLiteral("20000")).toInt();
    const bool closed = socket.state() != QAbstractSocket::ConnectedState || socket.waitForDisconnected(waitMs);
    say(closed ? "CLOSED" : "OPEN");
    return 0;
}

int send(const QStringList& args)
{
    const corvid::test::BlobContent content(argument(args, QStringLiteral("--label")).toStdWString(), QByteArray("payload"));
    const bool written = CommunicationProtocolUtils::SendIpcMessage(
        std::uint16_t(argument(args, QStringLiteral("--port")).toUInt()), argument(args, QStringLiteral("--ft")).toInt(),
        argument(args, QStringLiteral("--op")).toInt(), &content);
    say(written ? "WRITTEN" : "NOT WRITTEN");
    return written ? 0 : 2;
}

int keyDigest()
{
    QString why;
    const QByteArray key = ChannelSecret::Get(&why);
    if (key.isEmpty()) {
        say("NO KEY " + why.toUtf8());
        return 1;
    }
    say("DIGEST " + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.size() > 1 ? args.at(1) : QString();
    if (mode == QLatin1String("serve"))
        return serve(args);
    if (mode == QLatin1String("frame"))
        return frame(args);
    if (mode == QLatin1String("send"))
        return send(args);
    if (mode == QLatin1String("key-digest"))
        return keyDigest();
    say("usage: channel_peer serve|frame|send|key-digest ...");
    return 1;
}

// The process server and the sends, across real processes: delivery, refusal of bad frames,
// handlers that tear things down, heartbeat, shared memory and the bounds of every wait.
#include "ChannelTestSupport.h"
#include "KeylessListener.h"
#include "TestSupport.h"

#include "channel/Acceptor.h"
#include "channel/ChannelProof.h"
#include "channel/ChannelSecret.h"
#include "channel/ClientConnections.h"
#include "channel/Connector.h"
#include "channel/DecodeAhead.h"
#include "channel/FrameEncoder.h"
#include "channel/FrameFormat.h"
#include "channel/FrameReader.h"
#include "channel/MessageDispatcher.h"
#include "channel/LoopbackSocket.h"
#include "channel/SharedMemoryHandoff.h"
#include "channel/SharedMemorySegment.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/SocketPortConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvid::test {

// A content whose decoding holds until the test lets it go, so that a test can act while a
// receiver is in the middle of decoding it; its data is read after the gate.
class GateContent : public qolt::RpcSharedObject {
    QOLT_NDB_CLASS(GateContent)
public:
    GateContent() = default;
    explicit GateContent(const std::wstring& label, const QByteArray& data = QByteArray()) : m_label(label), m_data(data) {}
    const std::wstring& GetLabel() const { return m_label; }
    const QByteArray& GetData() const { return m_data; }

    void Serialize(QDataStream& out) const override { out << QString::fromStdWString(m_label) << m_data; }
    bool Deserialize(QDataStream& in) override
    {
        QString label;
        in >> label;
        m_label = label.toStdWString();
        std::unique_lock<std::mutex> lock(s_mutex);
        s_entered = true;
        s_changed.notify_all();
        // Bounded, so that a receiver that decodes on its only thread fails the test instead of
        // hanging it.
        s_changed.wait_for(lock, std::chrono::seconds(10), [] { return s_open; });
        lock.unlock();
        in >> m_data;
        return in.status() == QDataStream::Ok;
    }

    // Closes the gate and forgets an earlier entry. The flags are static and keep their values
    // from one test to the next, so a test that wants a decode held must call this before it
    // sends. Nobody is notified, as closing the gate can release no waiter.
    static void Reset()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_entered = false;
        s_open = false;
    }
    // Blocks the calling thread until a decode has entered, or returns false after ms
    // milliseconds. The flag is tested under the mutex before any waiting, so an entry that
    // happened before the call is not missed.
    static bool WaitUntilEntered(int ms)
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        return s_changed.wait_for(lock, std::chrono::milliseconds(ms), [] { return s_entered; });
    }
    // Looks without waiting, which suits a WaitFor condition on the thread that runs the event
    // loop; WaitUntilEntered would hold that thread up.
    static bool Entered()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_entered;
    }
    // The gate stays open until the next Reset, so later decodes pass straight through as well.
    static void Open()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_open = true;
        s_changed.notify_all();
    }

private:
    std::wstring m_label;
    QByteArray m_data;
    // Static, hence one gate for the whole process and all GateContent objects. It can hold a
    // decode only when the receiver runs in the test's own process; a peer process has flags of
    // its own.
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline bool s_entered = false;
    static inline bool s_open = false;
};

} // namespace corvid::test

QOLT_REGISTER_NDB_CLASS(corvid::test, GateContent)

using namespace qolt;
using corvid::test::BlobContent;
using corvid::test::GateContent;
using corvid::test::Peer;
using corvid::test::WaitFor;

namespace {

// One message as a handler got it. It owns the content, so a test can still examine the decoded
// object long after On has returned. The content is null for a message that was sent without one.
struct Delivery {
    std::int32_t functionType;
    OperationType op;
    OwnerPtr<NdbObject> content;
    // Tries GateContent first and BlobContent second. Null content and content of another class
    // both give "<no blob>", so a wrong delivery fails a comparison with readable text instead of
    // dereferencing null.
    std::wstring Label() const
    {
        if (const auto* gate = content ? content->QueryObject(GateContent::ClassType()) : nullptr)
            return gate->GetLabel();
        const auto* blob = content ? content->QueryObject(BlobContent::ClassType()) : nullptr;
        return blob ? blob->GetLabel() : std::wstring(L"<no blob>");
    }
};

// Records every message; an optional action runs inside On.
class RecordingHandler : public IProcessServerEventHandle {
public:
    // Sink and log are borrowed pointers. The server owns the handler and destroys it when it is
    // replaced or unregistered, and the destructor still writes to the log, so the log has to
    // outlive that moment. The sink is used in On alone.
    RecordingHandler(std::int32_t functionType, std::vector<Delivery>* sink, std::function<void()> action = {},
                     std::vector<std::string>* log = nullptr, std::string tag = {})
        : m_functionType(functionType), m_sink(sink), m_action(std::move(action)), m_log(log), m_tag(std::move(tag))
    {
    }
    // Puts the moment of destruction into the same log as the begin and end lines, so a test can
    // compare their order.
    ~RecordingHandler() override
    {
        if (m_log)
            m_log->push_back(m_tag + " destroyed");
    }
    // The message goes into the sink before the action runs, so an action can count it, as the
    // nested-loop tests do with got.size() == 1. The end line comes after the action, and messages
    // delivered from within the action therefore stand between begin and end.
    void On(OperationType op, OwnerPtr<NdbObject> message) override
    {
        Delivery d{m_functionType, op, std::move(message)};
        if (m_log)
            m_log->push_back(m_tag + " begin " + QString::fromStdWString(d.Label()).toStdString());
        // Moved only now, because the begin line above still needed the content for its label.
        m_sink->push_back(std::move(d));
        if (m_action)
            m_action();
        // Reads members after the action, which may have unregistered this very handler. This
        // works because the server keeps the handler alive until On returns, and that is what the
        // replacing and removing test checks.
        if (m_log)
            m_log->push_back(m_tag + " end");
    }

private:
    std::int32_t m_functionType;
    std::vector<Delivery>* m_sink;
    std::function<void()> m_action;
    std::vector<std::string>* m_log;
    std::string m_tag;
};

// A connection of the test's own to a server, past the key proof, blocking, reads bounded to a
// few seconds; frames sealed with out.Next() go on it, and in reads the server's frames.
struct ProvenSocket {
    explicit ProvenSocket(std::uint16_t port, const QByteArray& key = qolt::channel::ChannelSecret::Get(nullptr))
        : in(key, qolt::channel::kMaxSocketPayload)
    {
        QString why;
        fd = qolt::channel::ClientConnections::OpenProven(port, key, 5000, &sessionKey, &why);
        EXPECT_GE(fd, 0) << why.toStdString();
        Bind();
    }
    // The same with a receive buffer of that size, set before the connection is made; the
    // proof made here by hand, as a peer of its own would.
    ProvenSocket(std::uint16_t port, int receiveBuffer, const QByteArray& key = qolt::channel::ChannelSecret::Get(nullptr))
        : in(key, qolt::channel::kMaxSocketPayload)
    {
        namespace ch = qolt::channel;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        const timeval bound{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        sockaddr_in address = ch::LoopbackAddress(port);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const QByteArray nonce = ch::ChannelProof::NewNonce();
        Send(ch::ChannelProof::Challenge(key, nonce));
        ch::FrameReader answers(key);
        char byte;
        while (answers.GetStatus() == ch::FrameReader::Status::NeedMore && ::recv(fd, &byte, 1, 0) == 1)
            answers.Feed(&byte, 1, nullptr);
        EXPECT_EQ(answers.GetStatus(), ch::FrameReader::Status::FrameReady) << answers.ErrorText().toStdString();
        const ch::FrameHeader header = answers.Header();
        QByteArray serverNonce;
        QString why;
        EXPECT_TRUE(ch::ChannelProof::CheckAnswer(header, answers.TakeFrame(), nonce, port, &serverNonce, &why))
            << why.toStdString();
        sessionKey = ch::ChannelProof::SessionKey(key, nonce, serverNonce);
        Send(ch::ChannelProof::Confirmation(ch::FrameSeal(sessionKey, ch::kFromConnector, 0), serverNonce, 0, false));
        Bind();
    }
    void Bind()
    {
        out = qolt::channel::FrameSequence(sessionKey, qolt::channel::kFromConnector, 1);
        in.Bind(sessionKey, qolt::channel::kFromServer, 0);
        const timeval bound{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }
    ~ProvenSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ProvenSocket(const ProvenSocket&) = delete;
    ProvenSocket& operator=(const ProvenSocket&) = delete;
    bool Send(const QByteArray& bytes) const
    {
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    int fd = -1;
    QByteArray sessionKey;
    qolt::channel::FrameSequence out;
    qolt::channel::FrameReader in;
};

// The server is one object for the whole process, so each test starts it afresh and stops it
// again. Handlers for function types 2, 3 and 4 record into m_got, and tests read that vector
// after WaitFor has let the event loop deliver.
class ChannelServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = ProcessServer::GetInstance();
        ASSERT_NE(m_server, nullptr);
        m_server->UnregisterAllEventHandles();
        // The three handlers share one sink; the functionType stored with each delivery tells them
        // apart. Type 9 is left without a handler here, and the test of undeliverable messages
        // depends on that.
        for (std::int32_t ft : {2, 3, 4})
            m_server->RegisterProcessServerEventHandle(ft, OwnerPtr<IProcessServerEventHandle>(new RecordingHandler(ft, &m_got)));
        // Port 0 leaves the choice of port to the system, so runs do not compete for a fixed one.
        // GetPort then has to give the real number, which the tests pass to peers on their command
        // lines.
        ASSERT_TRUE(m_server->Listen(0, 1));
        ASSERT_NE(m_server->GetPort(), 0);
    }
    // The server stops first, then its handlers are destroyed while m_got and m_logs still exist.
    // The pickup and park times are process-wide settings that some tests shorten, so they are put
    // back here even when a test ended early on a failed assertion.
    void TearDown() override
    {
        m_server->Stop();
        m_server->UnregisterAllEventHandles();
        channel::ClientConnections::DropAll();
        channel::SharedMemoryHandoff::SetPickupTimeoutMs(30000);
        channel::SharedMemorySegment::SetParkMs(20000);
        // Runs what is still pending in this thread's event loop now, so that it does not run in
        // the middle of the next test.
        QCoreApplication::processEvents();
    }

    // The result speaks for the sending side alone. Whether the message reached a handler is for
    // the caller to check, usually by waiting on m_got.
    bool Send(std::uint16_t port, std::int32_t ft, std::int32_t op, const std::wstring& label)
    {
        const BlobContent content(label, QByteArray("data"));
        return CommunicationProtocolUtils::SendIpcMessage(port, ft, op, &content);
    }

    // Borrowed from GetInstance and not deleted by the fixture.
    ProcessServer* m_server = nullptr;
    // Has no lock: the handlers fill it on the test's own thread, while WaitFor runs the event
    // loop.
    std::vector<Delivery> m_got;
    // Handlers log into these until TearDown destroys them, after the test body.
    std::deque<std::vector<std::string>> m_logs;
};

} // namespace

// The peer sends what it receives back to this server, so each message crosses two process
// borders. Operation 21 must come back as StartEditAfterLaunch and 15 as Journal, the label with
// non-ASCII characters must survive unchanged, and the message without content must still have
// none.
TEST_F(ChannelServerTest, MessagesReachTheHandlerOfTheirFunctionTypeAndComeBackFromAPeer)
{
    Peer peer({QStringLiteral("serve"), QStringLiteral("--reply-port"), QString::number(m_server->GetPort())});
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(Send(peer.Port(), 3, 21, L"编辑族"));
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcMessage(peer.Port(), FunctionType::FamilyEditorApp, OperationType::CloseApp, nullptr));
    ASSERT_TRUE(Send(peer.Port(), 2, 15, L"journal"));
    // The peer's output is added to the failure text, since a fault on its side leaves no other
    // trace here.
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 3; })) << peer.Output().toStdString();
    // One connection, so the order holds.
    EXPECT_EQ(m_got[0].functionType, 3);
    EXPECT_EQ(m_got[0].op, OperationType::StartEditAfterLaunch);
    EXPECT_EQ(m_got[0].Label(), L"编辑族");
    EXPECT_EQ(m_got[1].functionType, 4);
    EXPECT_EQ(m_got[1].op, OperationType::CloseApp);
    EXPECT_EQ(m_got[1].content, nullptr);
    EXPECT_EQ(m_got[2].functionType, 2);
    EXPECT_EQ(m_got[2].op, OperationType::Journal);
}

// Connections that the kernel holds open whose one end is 127.0.0.1:port (the server's side of
// the connections to a server listening there).
int EstablishedAt(std::uint16_t port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QString local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && QString::fromLatin1(fields[1]).toUpper() == local && fields[3] == "01")
            ++count;
    }
    return count;
}

// A peer that answers on the connection a message came on: one connection carries both
// directions, every message of either way reaches its handler in order, and nothing connects
// to this side.
TEST_F(ChannelServerTest, APeersRepliesComeBackOnTheConnectionTheMessagesWentOn)
{
    Peer peer({QStringLiteral("serve"), QStringLiteral("--reply-port"), QString::number(m_server->GetPort())});
    ASSERT_TRUE(peer.Start());
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Send(peer.Port(), 3, 21, L"ask " + std::to_wstring(i)));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 20; })) << peer.Output().toStdString();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(m_got[size_t(i)].Label(), L"ask " + std::to_wstring(i));
    EXPECT_EQ(EstablishedAt(m_server->GetPort()), 0);
    EXPECT_TRUE(m_server->IsListening());

    // Large replies (with a trailer; the second of its class streamed as it is serialised) come
    // back on it as well, in order with a small one between them.
    m_got.clear();
    const QByteArray first = corvid::test::PatternBytes((3 << 20) + 17, 31);
    const QByteArray second = corvid::test::PatternBytes((2 << 20) + 5, 32);
    const BlobContent large1(L"large 1", first), large2(L"large 2", second);
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcMessage(peer.Port(), 3, 21, &large1));
    ASSERT_TRUE(Send(peer.Port(), 3, 21, L"between"));
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcMessage(peer.Port(), 3, 21, &large2));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 3; }, 60000)) << peer.Output().toStdString();
    std::vector<std::wstring> labels;
    for (const Delivery& d : m_got)
        labels.push_back(d.Label());
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"large 1", L"between", L"large 2"}));
    const auto* blob1 = m_got[0].content->QueryObject(BlobContent::ClassType());
    const auto* blob2 = m_got[2].content->QueryObject(BlobContent::ClassType());
    ASSERT_TRUE(blob1 && blob2);
    EXPECT_TRUE(blob1->GetData() == first);
    EXPECT_TRUE(blob2->GetData() == second);
    EXPECT_EQ(EstablishedAt(m_server->GetPort()), 0);

    // With that connection gone, a new one carries both directions again.
    channel::ClientConnections::DropAll();
    m_got.clear();
    ASSERT_TRUE(WaitFor([&] { return peer.Output().count(QStringLiteral("GOT")) >= 23; }));
    ASSERT_TRUE(Send(peer.Port(), 3, 21, L"fresh"));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 1; })) << peer.Output().toStdString();
    EXPECT_EQ(m_got[0].Label(), L"fresh");
}

// The sending process has ended before the delivery is checked, so the frame has to be read and
// handled although its connection is already closing. Operation 4 must arrive as EndEdit.
TEST_F(ChannelServerTest, AMessageSentJustBeforeThePeerExitsIsStillDelivered)
{
    Peer sender({QStringLiteral("send"), QStringLiteral("--port"), QString::number(m_server->GetPort()),
                 QStringLiteral("--ft"), QStringLiteral("3"), QStringLiteral("--op"), QStringLiteral("4"),
                 QStringLiteral("--label"), QStringLiteral("last words")});
    ASSERT_TRUE(sender.Start(false));
    EXPECT_EQ(sender.WaitForExit(), 0) << sender.Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 1; }));
    EXPECT_EQ(m_got[0].op, OperationType::EndEdit);
    EXPECT_EQ(m_got[0].Label(), L"last words");
}

// Function type 9 is not among those registered in SetUp. Its message costs one warning and no
// delivery, and the next message for type 3 must still arrive.
TEST_F(ChannelServerTest, AMessageWithoutAHandlerIsDroppedWithAWarningAndTheConnectionServesOn)
{
    corvid::test::DebugWarningCapture warnings;
    ASSERT_TRUE(Send(m_server->GetPort(), 9, 3, L"nobody"));
    ASSERT_TRUE(Send(m_server->GetPort(), 3, 3, L"somebody"));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 1; }));
    EXPECT_EQ(m_got[0].Label(), L"somebody");
    ASSERT_EQ(warnings.Messages().size(), 1u);
    EXPECT_EQ(QString::fromStdWString(warnings.Messages()[0]).section(QStringLiteral("127.0.0.1:"), 0, 0),
              QStringLiteral("Channel: no handler for function type 9 (operation 3); message from "));
}

// One row of the table below. The name becomes part of the test's name, where GoogleTest wants
// unique names made of letters and digits. The kind goes to the peer as its --kind argument, and
// the error is a piece of text that the server's warning must contain.
struct BadFrameCase {
    const char* name;
    const char* kind;
    bool foreignKey; // sent by a peer with a runtime folder (and so a key) of its own
    const char* error;
};

// GoogleTest finds this overload by argument lookup and prints the row's name in its messages;
// without it, it would print the bytes of the struct.
void PrintTo(const BadFrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadFrameTest : public ChannelServerTest, public ::testing::WithParamInterface<BadFrameCase> {};

// A separate process sends one spoiled frame and must see its connection closed. On this side no
// handler may run and exactly one warning must name the reason. A second process then sends a
// proper message, which shows that the failure stayed with the first connection.
TEST_P(BadFrameTest, ReachesNoHandlerClosesTheConnectionAndTheServerServesOthers)
{
    const BadFrameCase& c = GetParam();
    corvid::test::DebugWarningCapture warnings;
    Peer bad({QStringLiteral("frame"), QStringLiteral("--port"), QString::number(m_server->GetPort()),
              QStringLiteral("--kind"), QString::fromLatin1(c.kind)});
    // With a runtime folder of its own the peer also has its own key. The frame it sends is well
    // formed, yet its header cannot authenticate here.
    if (c.foreignKey)
        bad.SetRuntimeDir(corvid::test::PrivateTempDir(QStringLiteral("foreign-") + QString::fromLatin1(c.name)));
    ASSERT_TRUE(bad.Start(false));
    EXPECT_EQ(bad.WaitForExit(), 0);
    EXPECT_EQ(bad.Output().trimmed(), QStringLiteral("CLOSED"));
    EXPECT_TRUE(m_got.empty());
    // The one warning is checked in three parts, since the sender's port in the middle is not
    // known beforehand: the start up to the address, the reason from the table row, and the note
    // that the connection was closed.
    ASSERT_EQ(warnings.Messages().size(), 1u);
    const QString warning = QString::fromStdWString(warnings.Messages()[0]);
    EXPECT_TRUE(warning.startsWith(QStringLiteral("Channel: dropped a frame from 127.0.0.1:"))) << warning.toStdString();
    EXPECT_TRUE(warning.contains(QLatin1String(c.error))) << warning.toStdString();
    EXPECT_TRUE(warning.endsWith(QStringLiteral("; connection closed"))) << warning.toStdString();

    Peer good({QStringLiteral("send"), QStringLiteral("--port"), QString::number(m_server->GetPort()),
               QStringLiteral("--ft"), QStringLiteral("3"), QStringLiteral("--op"), QStringLiteral("3"),
               QStringLiteral("--label"), QStringLiteral("after")});
    ASSERT_TRUE(good.Start(false));
    EXPECT_EQ(good.WaitForExit(), 0);
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 1; }));
    EXPECT_EQ(m_got[0].Label(), L"after");
}

INSTANTIATE_TEST_SUITE_P(
    Frames, BadFrameTest,
    ::testing::Values(BadFrameCase{"WrongKey", "good", true, "header authentication failed"},
                      BadFrameCase{"Noise", "noise", false, "bad magic"},
                      BadFrameCase{"BadMagic", "bad-magic", false, "bad magic"},
                      BadFrameCase{"OtherVersion", "bad-version", false, "unsupported protocol version 99"},
                      BadFrameCase{"PeerBuiltBeforeTheSealedProof", "raw-v1-challenge", false,
                                   "unsupported protocol version 1 (this side speaks 2: a peer built before version 2 "
                                   "is refused"},
                      BadFrameCase{"KeyedFrameWithoutAProof", "raw-good", false, "a frame before the key proof"},
                      BadFrameCase{"UnknownFlags", "unknown-flags", false, "unknown frame flags 0x8000"},
                      BadFrameCase{"LongClassName", "long-class-name", false, "longer than 255"},
                      BadFrameCase{"BadClassName", "bad-class-char", false, "is not allowed (0x20)"},
                      BadFrameCase{"UnknownClass", "unknown-class", false, "unknown content class \"corvid::test::NoSuchContent\""},
                      BadFrameCase{"Oversize", "oversize", false, "payload of 67108865 bytes is larger than the cap of 67108864 bytes"},
                      BadFrameCase{"PayloadWithoutClass", "payload-without-class", false, "without a content class"},
                      BadFrameCase{"DigestAltered", "bad-digest", false, "header authentication failed"},
                      BadFrameCase{"MacAltered", "bad-mac", false, "header authentication failed"},
                      BadFrameCase{"PayloadAltered", "bad-payload", false, "payload does not match its authenticated digest"},
                      BadFrameCase{"LargePayloadAltered", "bad-large-payload", false,
                                   "payload does not match its authenticated digest"},
                      BadFrameCase{"LargePayloadAlteredSoThatItDoesNotDecode", "bad-large-undecodable-payload", false,
                                   "payload does not match its authenticated digest"},
                      BadFrameCase{"TrailedPayloadAltered", "bad-trailed-payload", false,
                                   "payload does not match its authenticated trailer"},
                      BadFrameCase{"TrailerAltered", "bad-trailer", false, "payload does not match its authenticated trailer"},
                      BadFrameCase{"TrailerCutShort", "cut-trailer", false, "the connection ended inside a frame"},
                      BadFrameCase{"UndecodablePayload", "undecodable-payload", false, "is not a valid \"corvid::test::BlobContent\""},
                      BadFrameCase{"TrailingBytes", "trailing-bytes", false, "has 3 bytes left over"},
                      BadFrameCase{"SharedMemoryBadName", "shm-bad-name", false, "is not a channel shared-memory name"},
                      BadFrameCase{"SharedMemoryMissing", "shm-missing", false, "cannot open the shared-memory segment"},
                      BadFrameCase{"SharedMemoryBadKeptWord", "shm-bad-kept", false, "malformed shared-memory descriptor"}),
    [](const ::testing::TestParamInfo<BadFrameCase>& info) { return std::string(info.param.name); });

// The handler stops the server from within its own On call, while a second frame is already
// waiting behind the first. Stop must end delivery at once: "second" may not arrive then, nor
// after the server listens again.
TEST_F(ChannelServerTest, AHandlerThatStopsTheServerEndsDeliverySafely)
{
    std::vector<Delivery> got;
    // Takes the place of the handler that SetUp registered for type 3, so these messages go to the
    // local vector and not to m_got.
    m_server->RegisterProcessServerEventHandle(
        3, OwnerPtr<IProcessServerEventHandle>(new RecordingHandler(3, &got, [this] { m_server->Stop(); })));
    const std::uint16_t port = m_server->GetPort();
    const Guid guid = m_server->GetServerGuid();
    // Both frames are in the socket before the server reads: one read sees them together.
    ASSERT_TRUE(Send(port, 3, 3, L"first"));
    ASSERT_TRUE(Send(port, 3, 3, L"second"));
    ASSERT_TRUE(WaitFor([&] { return !got.empty(); }));
    EXPECT_FALSE(m_server->IsListening());
    std::vector<SocketPortConfigRecord> records;
    // Other servers of the same application may have records of their own, so the loop looks for
    // this server's guid alone instead of expecting an empty list.
    ASSERT_TRUE(SocketPortConfig::GetAppRecords(m_server->GetApplicationName(), records));
    for (const auto& r : records)
        EXPECT_NE(r.GetGuid(), guid);

    // The same server listens again, on the same port, and the cached connection reconnects.
    ASSERT_TRUE(m_server->Listen(port, 1));
    EXPECT_EQ(m_server->GetPort(), port);
    // The earlier handler would stop the server again when "third" arrives, so a plain recording
    // one replaces it.
    m_server->RegisterProcessServerEventHandle(3, OwnerPtr<IProcessServerEventHandle>(new RecordingHandler(3, &got)));
    ASSERT_TRUE(Send(port, 3, 3, L"third"));
    // Waits for two or more, and the exact count is asserted afterwards. A "second" delivered late
    // would thus fail the count instead of being overlooked.
    ASSERT_TRUE(WaitFor([&] { return got.size() >= 2; }));
    // "second" was read with "first", so it would have been queued before "third" arrived.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Label(), L"first");
    EXPECT_EQ(got[1].Label(), L"third");
}

// Each row's action drops the running handler from inside its own On. The logs must show "old
// destroyed" after "old end", which proves that the server held on to the object until the call
// was over. The second message shows who is registered from then on.
TEST_F(ChannelServerTest, AHandlerThatReplacesOrRemovesItselfLivesUntilItReturns)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<Delivery>*, std::vector<std::string>*)> act;
        std::vector<std::string> log;
        // The empty text stands for no receiver, so the test waits for the server's warning
        // instead of for a delivery.
        const char* secondGoesTo; // tag of the handler that gets the next message, or "" for none
    };
    std::vector<Delivery> got;
    const std::vector<Case> cases = {
        {"replaces itself",
         [this](std::vector<Delivery>* sink, std::vector<std::string>* log) {
             m_server->RegisterProcessServerEventHandle(
                 3, OwnerPtr<IProcessServerEventHandle>(new RecordingHandler(3, sink, {}, log, "new")));
         },
         {"old begin one", "old end", "old destroyed", "new begin two", "new end"},
         "new"},
        {"removes every handler",
         [this](std::vector<Delivery>*, std::vector<std::string>*) { m_server->UnregisterAllEventHandles(); },
         {"old begin one", "old end", "old destroyed"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        // A deque keeps references to its elements valid when more are added at the end. Handlers
        // from an earlier row can therefore go on writing to their own log while this row adds
        // one.
        std::vector<std::string>& log = m_logs.emplace_back();
        bool acted = false;
        // In the second row this registration also pushes out the "new" handler left by the first.
        // Its "new destroyed" goes into the first row's log, which has been compared by then.
        m_server->RegisterProcessServerEventHandle(
            3, OwnerPtr<IProcessServerEventHandle>(new RecordingHandler(
                   3, &got,
                   [&] {
                       if (!acted) {
                           // Set before the action runs, so that the action happens once per row.
                           acted = true;
                           c.act(&got, &log);
                       }
                   },
                   &log, "old")));
        corvid::test::DebugWarningCapture warnings;
        ASSERT_TRUE(Send(m_server->GetPort(), 3, 3, L"one"));
        // Three entries mean begin, end and destroyed. The second message leaves only after that,
        // so it cannot meet the old handler.
        ASSERT_TRUE(WaitFor([&] { return log.size() >= 3; }));
        ASSERT_TRUE(Send(m_server->GetPort(), 3, 3, L"two"));
        if (*c.secondGoesTo)
            ASSERT_TRUE(WaitFor([&] { return got.size() == 2; }));
        else
            ASSERT_TRUE(WaitFor([&] { return warnings.Messages().size() == 1; }));
        EXPECT_EQ(log, c.log);
    }
}

// The first call to On does not return until the second message has been delivered, so the server
// must be able to deliver while one of its handlers is still running. The log then reads begin,
// begin, end, end.
TEST_F(ChannelServerTest, AHandlerInANestedEventLoopReceivesTheNextMessageMeanwhile)
{
    std::vector<Delivery> got;
    std::vector<std::string>& log = m_logs.emplace_back();
    m_server->RegisterProcessServerEventHandle(
        3, OwnerPtr<IProcessServerEventHandle>(new RecordingHandler(
               3, &got,
               [&] {
                   // The call for "two" finds got.size() at 2 and returns at once, which in turn
                   // satisfies the condition that the call for "one" is waiting on.
                   if (got.size() == 1)
                       WaitFor([&] { return got.size() == 2; });
               },
               &log, "h")));
    ASSERT_TRUE(Send(m_server->GetPort(), 3, 3, L"one"));
    ASSERT_TRUE(Send(m_server->GetPort(), 3, 3, L"two"));
    // Four entries are reached when both calls have ended, so no handler is still inside its
    // nested wait when the log is compared.
    ASSERT_TRUE(WaitFor([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"h begin one", "h begin two", "h end", "h end"}));
}

// However the stream is cut into reads, every frame comes out whole and in order: many frames to
// one read, frames cut at every byte, a large payload read straight into place between small
// frames, and more than the connection queues while its handlers have not taken them yet.
TEST_F(ChannelServerTest, FramesComeOutWholeAndInOrderHoweverTheStreamIsCut)
{
    struct Case {
        const char* name;
        std::vector<int> dataSizes;
        int piece; // bytes per write; 0: the whole stream in one write
    };
    std::vector<int> burst(600, 3), split(4, 40), mixed{10, 3 << 20, 7, 70000, 1}, queued(20, 1 << 20);
    const std::vector<Case> cases = {
        {"six hundred small frames in one write", burst, 0},
        {"frames cut at every byte", split, 1},
        {"large payloads between small frames", mixed, 0},
        {"more than the connection queues at once", queued, 0},
        {"large payloads cut into odd pieces", mixed, 4093},
    };
    const QByteArray key = channel::ChannelSecret::Get(nullptr);
    ASSERT_FALSE(key.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_got.clear();
        ProvenSocket proven(m_server->GetPort());
        QByteArray stream;
        std::vector<QByteArray> datas;
        for (std::size_t i = 0; i < c.dataSizes.size(); ++i) {
            datas.push_back(corvid::test::PatternBytes(c.dataSizes[i], quint32(i)));
            const BlobContent content(std::to_wstring(i), datas.back());
            QByteArray payload;
            ASSERT_TRUE(channel::FrameEncoder::SerializeContent(content, payload, nullptr));
            channel::FrameFields fields;
            fields.functionType = 3;
            fields.operationType = 4;
            fields.className = BlobContent::ClassType().GetName();
            stream.append(channel::FrameEncoder::Encode(proven.out.Next(), fields, payload));
        }
        const int fd = proven.fd;
        ASSERT_GE(fd, 0);
        // Written from a thread of its own: the server reads on this thread, in WaitFor.
        std::thread writer([&] {
            const int piece = c.piece > 0 ? c.piece : stream.size();
            for (int at = 0; at < stream.size();) {
                const ssize_t n = ::send(fd, stream.constData() + at, size_t(qMin(piece, stream.size() - at)), MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                at += int(n);
            }
        });
        const bool all = WaitFor([&] { return m_got.size() == datas.size(); }, 60000);
        writer.join();
        ASSERT_TRUE(all) << m_got.size() << " of " << datas.size();
        for (std::size_t i = 0; i < datas.size(); ++i) {
            const auto* blob = m_got[i].content->QueryObject(BlobContent::ClassType());
            ASSERT_NE(blob, nullptr);
            EXPECT_EQ(blob->GetLabel(), std::to_wstring(i));
            EXPECT_TRUE(blob->GetData() == datas[i]) << "frame " << i;
        }
    }
}

// One peer is taken through four states: running, stopped, running again and killed. A null answer
// stands for no sign of life, and in the stopped and killed states it has to come within a second.
TEST_F(ChannelServerTest, HeartbeatAnswersWhileThePeerLivesAndIsNullWithinItsBoundOtherwise)
{
    Peer peer({QStringLiteral("serve")});
    ASSERT_TRUE(peer.Start());

    OwnerPtr<RpcServerInfo> answer = CommunicationProtocolUtils::SendHeartBeat(peer.Port());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->GetPort(), peer.Port());

    // Stopped: the kernel still accepts the connection, but nobody answers.
    peer.Pause();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(CommunicationProtocolUtils::SendHeartBeat(peer.Port()), nullptr);
    // The callers tick every 500 ms; a wait of seconds would stall them.
    EXPECT_LT(clock.elapsed(), 1000);

    peer.Resume();
    // The request that went unanswered during the pause must not spoil this one, which has to get
    // a proper answer with the right port.
    answer = CommunicationProtocolUtils::SendHeartBeat(peer.Port());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->GetPort(), peer.Port());

    // After the kill nothing listens on the port any more. This is a different failure from the
    // stopped peer, where the connection still came about, but it has the same result and the same
    // bound.
    peer.Kill();
    clock.restart();
    EXPECT_EQ(CommunicationProtocolUtils::SendHeartBeat(peer.Port()), nullptr);
    EXPECT_LT(clock.elapsed(), 1000);
}

// Each round asks at the current port, checks that the answer carries that port, then stops the
// server and listens anew. An answer still holding the port of an earlier round would fail the
// comparison.
TEST_F(ChannelServerTest, AServerListeningAgainAnswersHeartbeatsWithItsNewPort)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::uint16_t port = m_server->GetPort();
        // Asked from a thread of its own: the answer comes from this thread's event loop.
        OwnerPtr<RpcServerInfo> answer;
        std::atomic<bool> done{false};
        std::thread asker([&] {
            // The plain variable is written here and read by the test after the join, so it needs
            // no lock. The atomic flag just tells the waiting loop that it may stop.
            answer = CommunicationProtocolUtils::SendHeartBeat(port);
            channel::ClientConnections::DropAll();
            done = true;
        });
        const bool finished = WaitFor([&] { return done.load(); }, 5000);
        asker.join();
        ASSERT_TRUE(finished);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->GetPort(), port);
        // The new port is not read here; the next round fetches it at its top, as the first round
        // does with the port from SetUp.
        m_server->Stop();
        ASSERT_TRUE(m_server->Listen(0, 1));
    }
}

// A peer that asks faster than it reads: the answers wait in the server until the peer takes
// them, none lost, none doubled, in order; the server reads no further meanwhile.
TEST_F(ChannelServerTest, HeartbeatAnswersThatThePeerIsSlowToTakeAllArriveWhole)
{
    constexpr int kAsks = 100000;
    channel::FrameFields fields;
    fields.functionType = std::int32_t(FunctionType::Heartbeat);
    fields.operationType = std::int32_t(OperationType::HeartbeatRequest);
    // A small window, so the answers back up into the server.
    ProvenSocket proven(m_server->GetPort(), 4096);
    const int fd = proven.fd;
    ASSERT_GE(fd, 0);
    const timeval unbounded{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &unbounded, sizeof unbounded);
    // Every ask sealed for its place, made before the writer starts.
    std::vector<QByteArray> asks;
    asks.reserve(kAsks);
    for (int i = 0; i < kAsks; ++i)
        asks.push_back(channel::FrameEncoder::Encode(proven.out.Next(), fields, QByteArray()));

    std::atomic<int> answered{0}, wrong{0};
    std::atomic<bool> readerDone{false};
    std::promise<void> allAsked;
    std::thread writer([&] {
        for (const QByteArray& ask : asks)
            if (::send(fd, ask.constData(), size_t(ask.size()), MSG_NOSIGNAL) != ask.size())
                break;
        allAsked.set_value();
    });
    std::thread reader([&] {
        // Starts once every ask is out, or once the writer has been held for a while because
        // the server stopped taking asks while its answers were backed up.
        allAsked.get_future().wait_for(std::chrono::seconds(2));
        channel::FrameReader& frames = proven.in;
        char buffer[1024];
        while (answered.load() < kAsks) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            for (qint64 at = 0; at < n;) {
                qint64 used = 0;
                const channel::FrameReader::Status status = frames.Feed(buffer + at, n - at, &used);
                at += used;
                if (status == channel::FrameReader::Status::Error) {
                    ++wrong;
                    at = n;
                } else if (status == channel::FrameReader::Status::FrameReady) {
                    const channel::FrameHeader header = frames.Header();
                    const QByteArray payload = frames.TakeFrame();
                    OwnerPtr<NdbObject> content;
                    if (header.operationType != std::int32_t(OperationType::HeartbeatReply)
                        || !channel::MessageDispatcher::DecodeContent(header.className, payload.constData(),
                                                                      payload.size(), content, nullptr))
                        ++wrong;
                    ++answered;
                }
            }
        }
        readerDone = true;
    });
    const bool finished = WaitFor([&] { return readerDone.load(); }, 60000);
    if (!finished)
        ::shutdown(fd, SHUT_RDWR);
    writer.join();
    readerDone = true;
    reader.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(answered.load(), kAsks);
    EXPECT_EQ(wrong.load(), 0);
}

// The peer is told not to answer heartbeats. The null answer must not count as a dead port: the
// message that follows still goes out and comes back through the reply port.
TEST_F(ChannelServerTest, AServerThatLeavesHeartbeatsUnansweredStillDeliversMessages)
{
    Peer peer({QStringLiteral("serve"), QStringLiteral("--silent-heartbeat"), QStringLiteral("--reply-port"),
               QString::number(m_server->GetPort())});
    ASSERT_TRUE(peer.Start());
    EXPECT_EQ(CommunicationProtocolUtils::SendHeartBeat(peer.Port()), nullptr);
    ASSERT_TRUE(Send(peer.Port(), 3, 7, L"still here"));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 1; }));
    EXPECT_EQ(m_got[0].Label(), L"still here");
}

TEST_F(ChannelServerTest, SendsNeverRunTheEventLoop)
{
    Peer peer({QStringLiteral("serve")});
    ASSERT_TRUE(peer.Start());
    struct Case {
        const char* name;
        std::function<void()> send;
    };
    const BlobContent blob(L"x", QByteArray(1000, 'x'));
    const std::vector<Case> cases = {
        {"message", [&] { CommunicationProtocolUtils::SendIpcMessage(peer.Port(), 3, 3, &blob); }},
        {"shared memory", [&] { CommunicationProtocolUtils::SendIpcSharedMemoryMessage(peer.Port(), 5, &blob); }},
        {"heartbeat", [&] { CommunicationProtocolUtils::SendHeartBeat(peer.Port()); }},
        {"heartbeat to a stopped peer",
         [&] {
             peer.Pause();
             CommunicationProtocolUtils::SendHeartBeat(peer.Port());
             peer.Resume();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        c.send();
        EXPECT_FALSE(ran);
        EXPECT_TRUE(WaitFor([&] { return ran; }));
    }
    // The peer has picked the segment up before it goes with the test (a loaded machine may be
    // slow to), so that no later test finds it.
    EXPECT_TRUE(WaitFor([] { return corvid::test::SharedMemoryLeftBy(::getpid()).isEmpty(); }));
}

// The peer is killed behind a connection that had just worked. Both kinds of send must return
// false within two seconds together, with one warning each, and the shared-memory send must take
// its segment back.
TEST_F(ChannelServerTest, SendingToAPeerThatIsGoneFailsAtOnce)
{
    Peer peer({QStringLiteral("serve")});
    ASSERT_TRUE(peer.Start());
    // A cached connection first, so that the failure is noticed on a connection that was good.
    ASSERT_TRUE(Send(peer.Port(), 3, 3, L"alive"));
    peer.Kill();
    corvid::test::DebugWarningCapture warnings;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Send(peer.Port(), 3, 3, L"gone"));
    // Its size, 1 MiB, is beside the point; what matters is that a segment prepared for a dead
    // peer is not left in /dev/shm, which the check below looks for under this process's prefix.
    const BlobContent blob(L"x", QByteArray(1 << 20, 'x'));
    EXPECT_FALSE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(peer.Port(), 5, &blob));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(corvid::test::SharedMemoryLeftBy(::getpid()).isEmpty());
    ASSERT_EQ(warnings.Messages().size(), 2u);
    EXPECT_TRUE(QString::fromStdWString(warnings.Messages()[0])
                    .startsWith(QStringLiteral("Channel: cannot send operation 3 of function type 3 to port %1: ").arg(peer.Port())));
    // Port 0 stands for no server and must simply fail. It comes after the warnings were counted,
    // so whatever it reports does not disturb that count.
    EXPECT_FALSE(Send(0, 3, 3, L"nowhere"));
}

// 100 MiB is 104857600 bytes, more than the 67108864 that a socket payload may have, so the
// content can travel by shared memory only. It makes the trip twice, there and back, and neither
// process may leave a named segment.
TEST_F(ChannelServerTest, HundredMebibytesGoThroughSharedMemoryWholeAndLeaveNoSegment)
{
    Peer peer({QStringLiteral("serve"), QStringLiteral("--reply-port"), QString::number(m_server->GetPort())});
    ASSERT_TRUE(peer.Start());
    const QByteArray bytes = corvid::test::PatternBytes(100 * 1024 * 1024, 42);
    {
        // The content goes out of scope before the wait begins, so what comes back cannot depend
        // on the sender's object still being alive.
        const BlobContent content(L"mesh", bytes);
        ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(peer.Port(), 5, &content));
    }
    // The peer decodes it and sends it back through shared memory of its own.
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 1; }, 60000)) << peer.Output().toStdString();
    // The shared-memory send takes no function type. Its messages arrive under type 2, where
    // operation 5 is ViewData.
    EXPECT_EQ(m_got[0].functionType, 2);
    EXPECT_EQ(m_got[0].op, OperationType::ViewData);
    const auto* blob = m_got[0].content->QueryObject(BlobContent::ClassType());
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->GetLabel(), L"mesh");
    EXPECT_TRUE(blob->GetData() == bytes);
    EXPECT_TRUE(corvid::test::SharedMemoryLeftBy(::getpid()).isEmpty());
    EXPECT_TRUE(corvid::test::SharedMemoryLeftBy(peer.Pid()).isEmpty());
}

TEST_F(ChannelServerTest, WhileASharedMemoryContentDecodesHeartbeatsAreAnsweredAndLaterMessagesWaitTheirTurn)
{
    GateContent::Reset();
    const std::uint16_t port = m_server->GetPort();
    // One sending thread: one connection, so the three messages have an order to keep.
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        // Large enough to be decoded on the worker (a small one is decoded at once).
        const GateContent first(L"first", corvid::test::PatternBytes(1 << 20, 4));
        const BlobContent second(L"second", QByteArray("inline"));
        const BlobContent third(L"third", corvid::test::PatternBytes(2 * 1024 * 1024, 7));
        sent = CommunicationProtocolUtils::SendIpcSharedMemoryMessage(port, 5, &first)
               && CommunicationProtocolUtils::SendIpcMessage(port, 2, 5, &second)
               && CommunicationProtocolUtils::SendIpcSharedMemoryMessage(port, 5, &third);
    });
    // Once the decode is held, this thread must still answer within the heartbeat's 200 ms.
    OwnerPtr<RpcServerInfo> answer;
    std::atomic<bool> asked{false};
    std::thread beat([&] {
        if (GateContent::WaitUntilEntered(20000))
            answer = CommunicationProtocolUtils::SendHeartBeat(port);
        asked = true;
    });
    const bool beatEnded = WaitFor([&] { return asked.load(); });
    beat.join();
    sender.join();
    EXPECT_TRUE(beatEnded);
    EXPECT_TRUE(GateContent::Entered());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->GetPort(), port);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(m_got.empty()); // nothing overtakes the content being decoded

    GateContent::Open();
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 3; }));
    std::vector<std::wstring> labels;
    for (const Delivery& d : m_got)
        labels.push_back(d.Label());
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"first", L"second", L"third"}));
    EXPECT_TRUE(corvid::test::SharedMemoryLeftBy(::getpid()).isEmpty());
}

// The counterpart of the earlier nested-loop test for shared memory: the second content has to be
// picked up, decoded and delivered while the handler of the first has not yet returned.
TEST_F(ChannelServerTest, AHandlerInANestedEventLoopReceivesTheNextSharedMemoryMessageMeanwhile)
{
    GateContent::Open();
    std::vector<Delivery> got;
    std::vector<std::string>& log = m_logs.emplace_back();
    // Registered for type 2, because shared-memory messages arrive under that type although the
    // send call names none.
    m_server->RegisterProcessServerEventHandle(
        2, OwnerPtr<IProcessServerEventHandle>(new RecordingHandler(
               2, &got,
               [&] {
                   if (got.size() == 1)
                       WaitFor([&] { return got.size() == 2; });
               },
               &log, "h")));
    const BlobContent one(L"one", QByteArray(1024, 'a'));
    const BlobContent two(L"two", QByteArray(1024, 'b'));
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(m_server->GetPort(), 5, &one));
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(m_server->GetPort(), 5, &two));
    ASSERT_TRUE(WaitFor([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"h begin one", "h begin two", "h end", "h end"}));
}

// The peer is stopped, so it cannot open the segment it is told about. The sender has to remove
// the name itself once the pickup time is over, or the memory would stay in /dev/shm.
TEST_F(ChannelServerTest, ASegmentThatIsNeverPickedUpIsUnlinkedByTheSender)
{
    Peer peer({QStringLiteral("serve")});
    ASSERT_TRUE(peer.Start());
    // The connection is proven while the peer runs; a stopped process proves nothing.
    ASSERT_TRUE(Send(peer.Port(), 3, 3, L"before"));
    peer.Pause();
    channel::SharedMemoryHandoff::SetPickupTimeoutMs(300);
    const BlobContent content(L"late", QByteArray(1 << 20, 'v'));
    // Succeeds although nobody reads: the descriptor went into the socket, and the result says no
    // more than that. Right afterwards one segment still exists, within the 300 ms allowed for the
    // pickup.
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(peer.Port(), 5, &content));
    EXPECT_EQ(corvid::test::SharedMemoryLeftBy(::getpid()).size(), 1);
    EXPECT_TRUE(WaitFor([] { return corvid::test::SharedMemoryLeftBy(::getpid()).isEmpty(); }));
}

// A large content of a class sent large before goes onto the wire while it is serialised,
// measured first. One that then writes more or fewer bytes than it measured fails its send, and
// nothing of the frame it cut short is delivered; the peer serves on, and its answers (written
// the same way) come back whole.
TEST_F(ChannelServerTest, ALargeContentThatWritesOtherThanItMeasuredFailsItsSendAndDeliversNothing)
{
    Peer peer({QStringLiteral("serve"), QStringLiteral("--reply-port"), QString::number(m_server->GetPort())});
    ASSERT_TRUE(peer.Start());
    struct Case {
        const char* name;
        int shift;
        const char* error;
    };
    const Case cases[] = {{"more", 1000, "wrote more than the"}, {"fewer", -1000, "it measured"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_got.clear();
        // The first of its class goes serialised whole; it comes back (so does every later one)
        // as its echo.
        const corvid::test::ShiftingContent first(L"first", corvid::test::PatternBytes(3 << 20, 4), 0);
        ASSERT_TRUE(CommunicationProtocolUtils::SendIpcMessage(peer.Port(), 3, 4, &first));
        ASSERT_TRUE(WaitFor([&] { return !m_got.empty(); }, 60000)) << peer.Output().toStdString();
        m_got.clear();
        corvid::test::DebugWarningCapture warnings;
        const corvid::test::ShiftingContent shifting(L"shifting", corvid::test::PatternBytes(3 << 20, 5), c.shift);
        EXPECT_FALSE(CommunicationProtocolUtils::SendIpcMessage(peer.Port(), 3, 4, &shifting));
        ASSERT_EQ(warnings.Messages().size(), 1u);
        const QString warning = QString::fromStdWString(warnings.Messages()[0]);
        EXPECT_TRUE(warning.contains(QLatin1String(c.error))) << warning.toStdString();
        EXPECT_TRUE(warning.contains(QLatin1String("corvid::test::ShiftingContent"))) << warning.toStdString();

        // Not a whole number of the pieces it goes out in.
        const QByteArray bytes = corvid::test::PatternBytes((3 << 20) + 12345, 6);
        const BlobContent after(L"after", bytes);
        ASSERT_TRUE(CommunicationProtocolUtils::SendIpcMessage(peer.Port(), 3, 4, &after));
        ASSERT_TRUE(WaitFor([&] { return !m_got.empty(); }, 60000)) << peer.Output().toStdString();
        ASSERT_EQ(m_got.size(), 1u);
        EXPECT_EQ(m_got[0].Label(), L"after");
        const auto* blob = m_got[0].content->QueryObject(BlobContent::ClassType());
        ASSERT_NE(blob, nullptr);
        EXPECT_TRUE(blob->GetData() == bytes);
    }
}

// Checks both sides of the limit for contents sent as frames. The first keeps 1024 bytes free for
// what serialization adds, such as the label, and must come back whole; the second must be turned
// down by the sender.
TEST_F(ChannelServerTest, AContentUpToTheSocketCapGoesAsAFrameAndALargerOneIsRefused)
{
    Peer peer({QStringLiteral("serve"), QStringLiteral("--reply-port"), QString::number(m_server->GetPort())});
    ASSERT_TRUE(peer.Start());
    // Far more than the receiver's socket buffer, so it is read in many rounds.
    const QByteArray bytes = corvid::test::PatternBytes(channel::kMaxSocketPayload - 1024, 9);
    {
        const BlobContent content(L"near the cap", bytes);
        ASSERT_TRUE(CommunicationProtocolUtils::SendIpcMessage(peer.Port(), 3, 4, &content));
    }
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 1; }, 60000)) << peer.Output().toStdString();
    const auto* blob = m_got[0].content->QueryObject(BlobContent::ClassType());
    ASSERT_NE(blob, nullptr);
    EXPECT_TRUE(blob->GetData() == bytes);

    corvid::test::DebugWarningCapture warnings;
    // The data alone is as large as the cap allows, so the label and lengths that serialization
    // adds carry the payload over it.
    const BlobContent tooLarge(L"over the cap", QByteArray(int(channel::kMaxSocketPayload), 'o'));
    EXPECT_FALSE(CommunicationProtocolUtils::SendIpcMessage(peer.Port(), 3, 4, &tooLarge));
    ASSERT_EQ(warnings.Messages().size(), 1u);
    EXPECT_TRUE(QString::fromStdWString(warnings.Messages()[0])
                    .endsWith(QStringLiteral("is larger than the socket cap of 67108864 bytes")));
    // The connection was not spoiled: the next message still arrives.
    ASSERT_TRUE(Send(peer.Port(), 3, 4, L"after"));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 2; }));
    EXPECT_EQ(m_got[1].Label(), L"after");
}

namespace {

// The /dev/shm entries with a process's name prefix that appear from now on (inotify).
class SharedMemoryWatch {
public:
    // Events are collected from this point on, so the watch has to exist before the send it is
    // meant to observe. The prefix is kept in encoded bytes, since the kernel reports names in
    // that form.
    explicit SharedMemoryWatch(qint64 pid)
        : m_prefix(QFile::encodeName(channel::SharedMemorySegment::FilePrefixOfProcess(pid)))
    {
        // Non-blocking, so Created can read until nothing is left and return. Two kinds of event
        // are asked for, as a name can appear in the folder by being created there or by a rename.
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, "/dev/shm", IN_CREATE | IN_MOVED_TO);
    }
    ~SharedMemoryWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Watching() const { return m_fd >= 0; }
    // The names created since the last call.
    QStringList Created()
    {
        // Reading takes events off the queue, so each name is reported once. Tests also call this
        // just to discard what happened so far and start counting from zero.
        QStringList names;
        // The records are used in place as inotify_event structs, so the buffer needs their
        // alignment, which a plain char array does not promise.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            // With the queue empty, the non-blocking read returns -1, and that is the normal way
            // out of the loop.
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return names;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && QByteArray(event->name).startsWith(m_prefix))
                    names << QFile::decodeName(event->name);
                // Records vary in length. The name follows the struct and len includes its
                // padding: a struct of 16 bytes with len 32 puts the next record 48 bytes on.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    QByteArray m_prefix;
    int m_fd = -1;
};

// A shared-memory object that this process has open. A descriptor shows the object under the
// path it was opened by: its name for a receiver, "#<inode>" for an object made unnamed.
struct HeldObject {
    QString path;
    // Identifies the object whatever path a descriptor shows, and still does after the name has
    // been removed.
    ino_t inode;
    mode_t mode;
    // Zero once no name refers to the object and only descriptors or mappings keep it alive.
    nlink_t links;
};

// Lists this process's open descriptors through /proc/self/fd, where each entry is a link to what
// it has open. It sees this process alone, so objects held by a peer do not appear.
std::vector<HeldObject> SharedMemoryOpen()
{
    std::vector<HeldObject> held;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed because the link of a deleted object leads nowhere, and Qt lists such
    // broken links under that filter.
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString path = fds.filePath(fd);
        const QString target = QFile::symLinkTarget(path);
        struct stat st {};
        // stat on the /proc entry reaches the open object itself, even after its name is gone. A
        // descriptor that was closed between the listing and this call fails here and is skipped,
        // as happens to the one used for the listing.
        if (!target.startsWith(QLatin1String("/dev/shm/")) || ::stat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        held.push_back(HeldObject{target, st.st_ino, st.st_mode, st.st_nlink});
    }
    return held;
}

// The descriptors of this process on objects that process pid named, and on the same objects
// through other paths.
std::vector<HeldObject> SharedMemoryHeld(qint64 creatorPid)
{
    // Works in two steps. An object belongs to the creator if any descriptor on its inode shows
    // the creator's prefix, and then all descriptors on that inode count. A sender holding it as
    // "#1234" and a receiver holding it by name thus give two entries, although just one path has
    // the prefix.
    const QString prefix = QStringLiteral("/dev/shm/") + channel::SharedMemorySegment::FilePrefixOfProcess(creatorPid);
    const std::vector<HeldObject> open = SharedMemoryOpen();
    std::vector<HeldObject> held;
    for (const HeldObject& h : open) {
        const bool named = std::any_of(open.begin(), open.end(), [&](const HeldObject& o) {
            return o.inode == h.inode && o.path.startsWith(prefix);
        });
        if (named)
            held.push_back(h);
    }
    return held;
}

// Goes by inode, so it works for nameless objects too. Tests use it to wait until sender and
// receiver, both in this process, have let an object go.
bool HoldsInode(ino_t inode)
{
    const std::vector<HeldObject> open = SharedMemoryOpen();
    return std::any_of(open.begin(), open.end(), [&](const HeldObject& h) { return h.inode == inode; });
}

// A listener that holds the channel key and takes shared-memory contents as the receiver of an
// earlier release did: it picks each segment up and decodes it, but never answers "done"; or, as
// a receiver that is wrong about it, answers each content with a "done" under another key, or
// with two at once.
class ReceiverWithoutDone {
public:
    enum class Answer { Nothing, DoneUnderAnotherKey, TwoDones };

    // If any of the calls fails, the constructor returns with the port still 0 and no thread
    // started, and the test asserts on that port. Binding to port 0 lets the kernel choose, and
    // getsockname then fills in the number.
    explicit ReceiverWithoutDone(Answer answer = Answer::Nothing) : m_answer(answer)
    {
        QString why;
        m_key = channel::ChannelSecret::Get(&why);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = channel::LoopbackAddress(0);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // The shutdowns come first, as they wake the thread out of accept or recv. The descriptors are
    // closed after the join, so the thread cannot use a number that has meanwhile been given to
    // another file.
    ~ReceiverWithoutDone()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_connection >= 0)
            ::shutdown(m_connection, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
        if (m_connection >= 0)
            ::close(m_connection);
    }
    std::uint16_t Port() const { return m_port; }

    struct Received {
        QString segment;
        bool kept;
        ino_t inode;
        QByteArray data;
    };
    // Returns a copy made under the lock, because the serving thread may add entries while the
    // test is looking.
    std::vector<Received> Contents()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    void Serve()
    {
        m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_connection < 0)
            return;
        channel::FrameReader reader(m_key);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            for (qint64 at = 0; at < n;) {
                qint64 used = 0;
                const channel::FrameReader::Status status = reader.Feed(buffer + at, n - at, &used);
                at += used;
                if (status == channel::FrameReader::Status::Error)
                    return;
                if (status == channel::FrameReader::Status::FrameReady) {
                    const channel::FrameHeader header = reader.Header();
                    Take(reader, header, reader.TakeFrame());
                }
            }
        }
    }

    void Take(channel::FrameReader& reader, const channel::FrameHeader& header, const QByteArray& payload)
    {
        if (channel::ChannelProof::IsChallenge(header)) {
            const QByteArray nonce = channel::ChannelProof::NewNonce();
            const QByteArray answer = channel::ChannelProof::Answer(m_key, payload, nonce, m_port);
            m_session = channel::ChannelProof::SessionKey(m_key, payload, nonce);
            m_out = channel::FrameSequence(m_session, channel::kFromServer);
            reader.Bind(m_session, channel::kFromConnector, 0);
            ::send(m_connection, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            return;
        }
        if (channel::ChannelProof::IsProofFrame(header))
            return; // the confirmation

        Received received{QString(), false, 0, QByteArray()};
        std::uint64_t size = 0;
        if (!channel::MessageDispatcher::ParseSharedMemoryDescriptor(payload, received.segment, size, &received.kept))
            return;
        struct stat st {};
        if (::stat(QFile::encodeName(QStringLiteral("/dev/shm") + received.segment).constData(), &st) == 0)
            received.inode = st.st_ino;
        std::shared_ptr<channel::SharedMemorySegment> segment =
            channel::SharedMemorySegment::OpenAndUnlink(received.segment, size, nullptr);
        OwnerPtr<NdbObject> content;
        if (segment && channel::MessageDispatcher::DecodeContent(header.className, segment->Data(), qint64(size), content, nullptr))
            if (const auto* blob = content->QueryObject(BlobContent::ClassType()))
                received.data = blob->GetData();
        segment.reset();
        // Answered before the content counts as received, so that the sender has the answer
        // before it sends the next one.
        if (m_answer != Answer::Nothing) {
            channel::FrameFields fields;
            fields.functionType = std::int32_t(FunctionType::Heartbeat);
            fields.operationType = channel::kOperationSharedMemoryDone;
            const channel::FrameSeal seal = m_out.Next();
            QByteArray answer = channel::FrameEncoder::Encode(
                m_answer == Answer::DoneUnderAnotherKey
                    ? channel::FrameSeal(QByteArray(32, 'x'), channel::kFromServer, seal.sequence)
                    : seal,
                fields, QByteArray());
            if (m_answer == Answer::TwoDones)
                answer += channel::FrameEncoder::Encode(m_out.Next(), fields, QByteArray());
            ::send(m_connection, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(received);
    }

    Answer m_answer;
    QByteArray m_key;
    QByteArray m_session;
    channel::FrameSequence m_out;
    int m_listener = -1;
    int m_connection = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Received> m_received;
};

} // namespace

TEST_F(ChannelServerTest, ContentsToOneReceiverReuseOneSegmentThatStaysPrivateAndGoesWithTheConnection)
{
    SharedMemoryWatch watch(::getpid());
    ASSERT_TRUE(watch.Watching());
    const std::uint16_t port = m_server->GetPort();
    // Longer than the first, shorter, longer again: the segment grows past its pages and shrinks;
    // the small ones are decoded at once (not on the worker), in the same segment.
    const int sizes[] = {3 << 20, 5 << 20, 4096, 2 << 20, 100, 6 << 20, 6 << 20};
    ino_t inode = 0;
    for (int i = 0; i < int(std::size(sizes)); ++i) {
        SCOPED_TRACE(i);
        const QByteArray bytes = corvid::test::PatternBytes(sizes[i], quint32(i + 1));
        {
            const BlobContent content(L"view " + std::to_wstring(i), bytes);
            ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(port, 5, &content));
        }
        ASSERT_TRUE(WaitFor([&] { return m_got.size() == size_t(i + 1); }));
        ASSERT_TRUE(channel::ClientConnections::WaitForReceiverDone(port, 20000));
        const auto* blob = m_got[size_t(i)].content->QueryObject(BlobContent::ClassType());
        ASSERT_NE(blob, nullptr);
        EXPECT_TRUE(blob->GetData() == bytes);
        // The first two are new objects (the second one kept, as the receiver had said "done"
        // to the first); every later one goes into that object.
        EXPECT_EQ(watch.Created().size(), i < 2 ? 1 : 0);
        if (i >= 1) {
            // Sender and receiver (both in this process) hold the one object, nameless and
            // private; an earlier one may still be on its way out.
            ASSERT_TRUE(WaitFor([] { return SharedMemoryHeld(::getpid()).size() == 2; }));
            const std::vector<HeldObject> held = SharedMemoryHeld(::getpid());
            for (const HeldObject& h : held) {
                EXPECT_EQ(h.inode, held[0].inode) << h.path.toStdString();
                EXPECT_EQ(h.mode & 07777, 0600u);
                EXPECT_EQ(h.links, 0u);
            }
            inode = held[0].inode;
        }
    }
    EXPECT_TRUE(corvid::test::SharedMemoryLeftBy(::getpid()).isEmpty());
    // Both ends let it go with the connection.
    channel::ClientConnections::DropAll();
    EXPECT_TRUE(WaitFor([&] { return !HoldsInode(inode); }));
}

TEST_F(ChannelServerTest, AContentSentWhileTheReceiverStillReadsTheReusedSegmentGoesToANewOne)
{
    SharedMemoryWatch watch(::getpid());
    ASSERT_TRUE(watch.Watching());
    const std::uint16_t port = m_server->GetPort();
    GateContent::Open();
    for (int i = 0; i < 2; ++i) {
        const BlobContent warmUp(L"warm-up", QByteArray(1 << 20, char('a' + i)));
        ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(port, 5, &warmUp));
        ASSERT_TRUE(WaitFor([&] { return m_got.size() == size_t(i + 1); }));
        ASSERT_TRUE(channel::ClientConnections::WaitForReceiverDone(port, 20000));
    }
    watch.Created();

    // The gate goes into the reused segment; its decoding (on the worker: it is large enough)
    // holds until it is opened.
    GateContent::Reset();
    const GateContent gate(L"gate", corvid::test::PatternBytes(1 << 20, 5));
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(port, 5, &gate));
    ASSERT_TRUE(WaitFor([] { return GateContent::Entered(); }));
    EXPECT_TRUE(watch.Created().isEmpty());
    // No "done" yet: the next content must not touch that segment.
    EXPECT_FALSE(channel::ClientConnections::WaitForReceiverDone(port, 0));
    const QByteArray bytes = corvid::test::PatternBytes(3 << 20, 77);
    const BlobContent after(L"after", bytes);
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(port, 5, &after));
    EXPECT_EQ(watch.Created().size(), 1);

    GateContent::Open();
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 4; }));
    EXPECT_EQ(m_got[2].Label(), L"gate");
    EXPECT_EQ(m_got[3].Label(), L"after");
    const auto* blob = m_got[3].content->QueryObject(BlobContent::ClassType());
    ASSERT_NE(blob, nullptr);
    EXPECT_TRUE(blob->GetData() == bytes);
    EXPECT_TRUE(corvid::test::SharedMemoryLeftBy(::getpid()).isEmpty());
}

// A sender that cuts its segment short while the receiver decodes it, at the first pickup and
// in a reused segment: the receiver lives on, refuses that content with the reason, and takes
// the next one.
TEST_F(ChannelServerTest, ASegmentCutShortWhileItIsDecodedIsRefusedAndTheReceiverServesOn)
{
    const std::uint16_t port = m_server->GetPort();
    const QString prefix = QStringLiteral("/dev/shm/") + channel::SharedMemorySegment::FilePrefixOfProcess(::getpid());
    // Cuts every object this process holds under a name of its own (the receiver's end).
    auto cutHeldSegments = [&] {
        int cut = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            if (!QFile::symLinkTarget(fds.filePath(fd)).startsWith(prefix))
                continue;
            const int writable = ::open(QFile::encodeName(fds.filePath(fd)).constData(), O_RDWR | O_CLOEXEC);
            if (writable >= 0 && ::ftruncate(writable, 4096) == 0)
                ++cut;
            if (writable >= 0)
                ::close(writable);
        }
        return cut;
    };
    struct Case {
        const char* name;
        int before; // contents sent first, so that the cut one goes into a kept segment
    };
    for (const Case& c : {Case{"first pickup", 0}, Case{"reused segment", 2}}) {
        SCOPED_TRACE(c.name);
        m_got.clear();
        channel::ClientConnections::DropAll();
        GateContent::Open();
        for (int i = 0; i < c.before; ++i) {
            const BlobContent warmUp(L"warm-up", QByteArray(2 << 20, char('a' + i)));
            ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(port, 5, &warmUp));
            ASSERT_TRUE(WaitFor([&] { return m_got.size() == size_t(i + 1); }));
            ASSERT_TRUE(channel::ClientConnections::WaitForReceiverDone(port, 20000));
        }
        corvid::test::DebugWarningCapture warnings;
        GateContent::Reset();
        const GateContent gate(L"cut", corvid::test::PatternBytes(8 << 20, 9));
        ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(port, 5, &gate));
        ASSERT_TRUE(WaitFor([] { return GateContent::Entered(); }));
        EXPECT_GE(cutHeldSegments(), 1);
        GateContent::Open();
        ASSERT_TRUE(WaitFor([&] { return !warnings.Messages().empty(); }));
        const QString warning = QString::fromStdWString(warnings.Messages()[0]);
        EXPECT_TRUE(warning.contains(QLatin1String("was cut short by its sender while it was read"))) << warning.toStdString();
        EXPECT_EQ(m_got.size(), size_t(c.before));

        const QByteArray bytes = corvid::test::PatternBytes(3 << 20, 10);
        const BlobContent after(L"after", bytes);
        ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(port, 5, &after));
        ASSERT_TRUE(WaitFor([&] { return m_got.size() == size_t(c.before + 1); }));
        const auto* blob = m_got.back().content->QueryObject(BlobContent::ClassType());
        ASSERT_NE(blob, nullptr);
        EXPECT_TRUE(blob->GetData() == bytes);
    }
}

TEST_F(ChannelServerTest, OnlyTheConnectionAReusedSegmentCameOnCanNameItAgain)
{
    SharedMemoryWatch watch(::getpid());
    ASSERT_TRUE(watch.Watching());
    const std::uint16_t port = m_server->GetPort();
    const QByteArray bytes = corvid::test::PatternBytes(2 << 20, 41);
    for (int i = 0; i < 3; ++i) {
        const BlobContent content(L"kept", bytes);
        ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(port, 5, &content));
        ASSERT_TRUE(WaitFor([&] { return m_got.size() == size_t(i + 1); }));
        ASSERT_TRUE(channel::ClientConnections::WaitForReceiverDone(port, 20000));
    }
    watch.Created();
    // The name of the segment the receiver holds, as its descriptor shows it.
    QString name;
    for (const HeldObject& h : SharedMemoryHeld(::getpid()))
        if (h.path.startsWith(QLatin1String("/dev/shm/corvid-")))
            name = h.path.mid(8).section(QLatin1Char(' '), 0, 0);
    ASSERT_TRUE(channel::SharedMemorySegment::IsValidName(name)) << name.toStdString();

    // A frame naming it on another connection, even one with the key, reaches nothing.
    corvid::test::DebugWarningCapture warnings;
    QString why;
    channel::FrameFields fields;
    fields.functionType = 2;
    fields.operationType = 5;
    fields.flags = channel::kFlagSharedMemory;
    fields.className = BlobContent::ClassType().GetName();
    QByteArray held;
    ASSERT_TRUE(channel::FrameEncoder::SerializeContent(BlobContent(L"kept", bytes), held, &why));
    {
        ProvenSocket other(port);
        const QByteArray frame = channel::FrameEncoder::Encode(
            other.out.Next(), fields,
            channel::MessageDispatcher::SharedMemoryDescriptor(name, std::uint64_t(held.size()), true));
        ASSERT_TRUE(other.Send(frame));
        EXPECT_TRUE(WaitFor([&] { return !warnings.Messages().empty(); }));
    }
    ASSERT_FALSE(warnings.Messages().empty());
    EXPECT_TRUE(QString::fromStdWString(warnings.Messages()[0]).contains(QStringLiteral("cannot open the shared-memory segment")));
    EXPECT_EQ(m_got.size(), 3u);

    // Its own connection goes on with it.
    const QByteArray last = corvid::test::PatternBytes(2 << 20, 42);
    const BlobContent content(L"last", last);
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(port, 5, &content));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 4; }));
    const auto* blob = m_got[3].content->QueryObject(BlobContent::ClassType());
    ASSERT_NE(blob, nullptr);
    EXPECT_TRUE(blob->GetData() == last);
    EXPECT_TRUE(watch.Created().isEmpty());
}

TEST_F(ChannelServerTest, AKeptSegmentThatNoContentTakesInTimeGoesAtBothEnds)
{
    const std::uint16_t port = m_server->GetPort();
    // Compares with the count from before the send, so the helper can be called at any stage of
    // the test. It leaves out the wait for "done", which only the first two calls need.
    auto sendAndCheck = [&](int seed) {
        const QByteArray bytes = corvid::test::PatternBytes(2 << 20, quint32(seed));
        const BlobContent content(L"idle", bytes);
        const size_t before = m_got.size();
        ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(port, 5, &content));
        ASSERT_TRUE(WaitFor([&] { return m_got.size() == before + 1; }));
        const auto* blob = m_got.back().content->QueryObject(BlobContent::ClassType());
        ASSERT_NE(blob, nullptr);
        EXPECT_TRUE(blob->GetData() == bytes);
    };
    for (int i = 0; i < 2; ++i) {
        sendAndCheck(50 + i);
        ASSERT_TRUE(channel::ClientConnections::WaitForReceiverDone(port, 20000));
    }
    // Two descriptors on one object are the sender's end and the receiver's. The count settles
    // only when the first segment, which was not kept, has gone.
    ASSERT_TRUE(WaitFor([] { return SharedMemoryHeld(::getpid()).size() == 2; }));
    const ino_t inode = SharedMemoryHeld(::getpid())[0].inode;

    // Kept for a short time after this content; then the sender lets it go and ends the
    // connection, and the receiver lets its end go with it.
    channel::SharedMemorySegment::SetParkMs(300);
    sendAndCheck(52);
    EXPECT_TRUE(WaitFor([&] { return !HoldsInode(inode); }));
    // Set back before the next send, so that the segment of that content is not given the short
    // time as well.
    channel::SharedMemorySegment::SetParkMs(20000);
    // The next content goes on a new connection, in a new segment.
    sendAndCheck(53);
    EXPECT_TRUE(corvid::test::SharedMemoryLeftBy(::getpid()).isEmpty());
}

// A receiver that never says "done", or says it in a way the sender cannot trust (not under the
// channel key, or more of them than contents sent), is written into no segment again: every
// content gets a new one, never kept, and nothing is held for it.
TEST_F(ChannelServerTest, AReceiverWithoutATrustedDoneGetsANewSegmentForEveryContent)
{
    using Answer = ReceiverWithoutDone::Answer;
    const struct {
        Answer answer;
        const char* name;
    } rows[] = {
        {Answer::Nothing, "never says done"},
        {Answer::DoneUnderAnotherKey, "done under another key"},
        {Answer::TwoDones, "two dones per content"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own listener, and the kernel may give it the port number of an earlier
        // one. Dropping the connections makes sure that no row goes on with a cached connection
        // from the row before.
        channel::ClientConnections::DropAll();
        ReceiverWithoutDone receiver(row.answer);
        ASSERT_NE(receiver.Port(), 0);
        std::vector<QByteArray> sent;
        for (int i = 0; i < 4; ++i) {
            // The seeds do not repeat across rows: the enum values 0, 1 and 2 give 10 to 13, 20 to
            // 23 and 30 to 33. Bytes left over from another content would therefore not match.
            sent.push_back(corvid::test::PatternBytes(2 << 20, quint32(10 + 10 * int(row.answer) + i)));
            const BlobContent content(L"no trusted done", sent.back());
            ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(receiver.Port(), 5, &content));
            // One content at a time: the receiver sends its answer before it records the content,
            // so the answer is on its way before the next send begins.
            ASSERT_TRUE(WaitFor([&] { return receiver.Contents().size() == size_t(i + 1); }));
        }
        const auto got = receiver.Contents();
        QSet<QString> names;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(got[i].data == sent[i]) << i;
            EXPECT_FALSE(got[i].kept) << i;
            names.insert(got[i].segment);
            // An inode of 0 would mean that stat failed in the receiver, and the check that
            // follows would then pass without having tested anything.
            EXPECT_NE(got[i].inode, ino_t(0));
            EXPECT_FALSE(HoldsInode(got[i].inode)) << i;
        }
        // Four contents under four different names show that no segment was used twice.
        EXPECT_EQ(names.size(), 4);
        EXPECT_TRUE(corvid::test::SharedMemoryLeftBy(::getpid()).isEmpty());
    }
}

// The peer holds a segment that it writes again for each reply, and it is killed without a chance
// to tidy up. The receiving end here has to be released when the connection breaks, and no name
// may remain from either process.
TEST_F(ChannelServerTest, APeerThatDiesWhileReusingItsSegmentLeavesNothingBehind)
{
    Peer peer({QStringLiteral("serve"), QStringLiteral("--reply-port"), QString::number(m_server->GetPort())});
    ASSERT_TRUE(peer.Start());
    // The peer sends each view back through shared memory: after the first two, into the
    // segment it keeps, of which this side holds the other end.
    for (int i = 0; i < 4; ++i) {
        const BlobContent content(L"round trip", corvid::test::PatternBytes(2 << 20, quint32(20 + i)));
        ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(peer.Port(), 5, &content));
        ASSERT_TRUE(WaitFor([&] { return m_got.size() == size_t(i + 1); }, 60000)) << peer.Output().toStdString();
    }
    // One and not two: the peer's own descriptor is in another process, and the search covers this
    // process's descriptors only.
    ASSERT_TRUE(WaitFor([&] { return SharedMemoryHeld(peer.Pid()).size() == 1; }));
    const qint64 pid = peer.Pid();
    peer.Kill();
    EXPECT_TRUE(WaitFor([&] { return SharedMemoryHeld(pid).empty(); }));
    EXPECT_TRUE(corvid::test::SharedMemoryLeftBy(pid).isEmpty());
    EXPECT_TRUE(corvid::test::SharedMemoryLeftBy(::getpid()).isEmpty());
}

// The switch hides the server without destroying it: GetInstance gives null meanwhile, and
// afterwards the same object with the same guid. It is process-wide, so it has to be on again
// before other tests run.
TEST(ProcessServerInstanceTest, CanBeSwitchedOffForATestAndBackOn)
{
    ProcessServer* server = ProcessServer::GetInstance();
    ASSERT_NE(server, nullptr);
    const Guid guid = server->GetServerGuid();
    EXPECT_FALSE(guid.IsNull());
    ProcessServer::SetAvailableForTest(false);
    EXPECT_EQ(ProcessServer::GetInstance(), nullptr);
    ProcessServer::SetAvailableForTest(true);
    ASSERT_EQ(ProcessServer::GetInstance(), server);
    EXPECT_EQ(server->GetServerGuid(), guid);
}

namespace {

// A plain blocking connection to 127.0.0.1:port, reads bounded to a few seconds; -1 on failure.
int RawConnect(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // After five seconds without data recv fails, so a server that stays silent makes a read come
    // out short instead of hanging the test.
    const timeval bound{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Looks without waiting and without taking anything. Zero bytes mean an orderly close, and an
// error other than "nothing there yet" means a broken connection. Data still waiting counts as
// open, and MSG_PEEK leaves that byte for a later read.
bool ClosedByServer(int fd)
{
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Returns fewer bytes if the connection ends or the time limit strikes, so callers compare the
// size. Given a generous size, it serves to collect all that still arrives.
QByteArray ReadExactly(int fd, int size)
{
    QByteArray bytes;
    char buffer[4096];
    while (bytes.size() < size) {
        // Asks for no more than is still missing, so bytes of a following frame stay in the
        // socket.
        const ssize_t n = ::recv(fd, buffer, size_t(qMin<int>(sizeof buffer, size - bytes.size())), 0);
        if (n <= 0)
            break;
        bytes.append(buffer, int(n));
    }
    return bytes;
}

QByteArray GoodFrame(const channel::FrameSeal& seal = channel::ChannelSecret::Get(nullptr))
{
    channel::FrameFields fields;
    fields.functionType = 3;
    fields.operationType = 3;
    fields.className = BlobContent::ClassType().GetName();
    QByteArray payload;
    channel::FrameEncoder::SerializeContent(BlobContent(L"raw", QByteArray("raw")), payload, nullptr);
    return channel::FrameEncoder::Encode(seal, fields, payload);
}

int CountStartingWith(const std::vector<std::wstring>& messages, const QString& start)
{
    int n = 0;
    for (const std::wstring& m : messages)
        n += QString::fromStdWString(m).startsWith(start) ? 1 : 0;
    return n;
}

// A forked child that has dropped to the user "nobody", as another local user of the machine
// would be. Only plain system calls in its body: it runs in the child of a process with threads.
class AsNobody {
public:
    // Starts body in the child; false with Skip() saying why when this process cannot act as
    // another user (it does not run as root).
    bool Start(const std::function<int()>& body)
    {
        const passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() != 0) {
            m_skip = "the test runs as uid " + std::to_string(::geteuid()) + ", not as root: it cannot act as another user";
            return false;
        }
        if (!nobody) {
            m_skip = "there is no user nobody to act as";
            return false;
        }
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::getuid() != uid
                || ::setuid(0) == 0)
                ::_exit(125);
            ::_exit(body());
        }
        return m_pid > 0;
    }
    // The child's exit code, or -1 when it did not end within the wait; the event loop runs
    // meanwhile, so this process's server serves the child.
    int Wait()
    {
        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 60000);
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~AsNobody()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Skip() const { return m_skip; }

private:
    pid_t m_pid = -1;
    std::string m_skip;
};

// A listening socket on a free loopback port, as one left free by a process that ended.
int ListenOnFreePort(std::uint16_t* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = channel::LoopbackAddress(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// For a child: a blocking connection to 127.0.0.1:port, or -1.
int ChildConnect(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = channel::LoopbackAddress(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// For a child: reads exactly size bytes within the socket's own bound; false when they do not come.
bool ChildReadExactly(int fd, char* into, int size)
{
    for (int have = 0; have < size;) {
        const ssize_t n = ::recv(fd, into + have, size_t(size - have), 0);
        if (n <= 0)
            return false;
        have += int(n);
    }
    return true;
}

int CountOpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot).size());
}

class UnauthenticatedConnectionsTest : public ChannelServerTest {
protected:
    // The limits are process-wide, so they go back to their defaults before later tests listen.
    // The raw sockets are closed here, which lets a test leave at a failed assertion without
    // cleaning up.
    void TearDown() override
    {
        for (int fd : m_fds)
            ::close(fd);
        channel::Acceptor::SetLimitsForTest(channel::Acceptor::kDefaultAuthTimeoutMs,
                                            channel::Acceptor::kDefaultMaxUnauthenticated);
        ChannelServerTest::TearDown();
    }
    // The server again, with these bounds.
    void Relisten(int authTimeoutMs, int maxUnauthenticated)
    {
        // The limits change while nothing is listening, so the server starts with them in force.
        // It gets a new port as well, which is why Open asks for the port each time.
        m_server->Stop();
        channel::Acceptor::SetLimitsForTest(authTimeoutMs, maxUnauthenticated);
        ASSERT_TRUE(m_server->Listen(0, 1));
    }
    int Open()
    {
        const int fd = RawConnect(m_server->GetPort());
        // EXPECT and not ASSERT, as the fatal kind returns without a value and cannot be used in a
        // function that returns an int.
        EXPECT_GE(fd, 0);
        // Appended in order of connecting, so a lower index is an older connection. The test of
        // the cap relies on this.
        m_fds.push_back(fd);
        return fd;
    }
    std::vector<int> m_fds;
};

} // namespace

TEST_F(UnauthenticatedConnectionsTest, BeyondTheCapTheOldestAreClosedAndAKeyHolderStillGetsThrough)
{
    corvid::test::DebugWarningCapture warnings;
    // Sixty seconds keep the time limit out of this test, so it can only be the cap of 4 that
    // closes connections here.
    Relisten(60000, 4);
    // Idle ones, and ones that stop inside a header, as a slow or hostile peer would.
    const QByteArray good = GoodFrame();
    for (int i = 0; i < 40; ++i) {
        const int fd = Open();
        // Every second connection sends the first 11 to 49 bytes of a proper frame. A started
        // frame must not win a connection any extra protection over an idle one.
        if (i % 2)
            ASSERT_EQ(::send(fd, good.constData(), size_t(10 + i), MSG_NOSIGNAL), 10 + i);
    }
    ASSERT_TRUE(WaitFor([&] {
        // Of 40 connections 4 may remain, so 36 must be closed.
        return std::count_if(m_fds.begin(), m_fds.end(), ClosedByServer) == 36;
    }));
    // Indexes 36 to 39 are the four youngest; the older ones had to make room for them.
    for (int i = 36; i < 40; ++i)
        EXPECT_FALSE(ClosedByServer(m_fds[i])) << i;
    // The warnings come through the event loop.
    EXPECT_TRUE(WaitFor([&] {
        return CountStartingWith(warnings.Messages(), QStringLiteral("Channel: more than 4 connections have not authenticated")) == 36;
    }));

    // This connection comes on top of the four that are still waiting, so the cap is exceeded once
    // more. It must get through nevertheless, since it can authenticate.
    ASSERT_TRUE(Send(m_server->GetPort(), 3, 3, L"through"));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 1; }));
    EXPECT_EQ(m_got[0].Label(), L"through");
}

TEST_F(UnauthenticatedConnectionsTest, OnlyConnectionsWithoutAnAuthenticatedFrameAreClosedAfterTheBound)
{
    corvid::test::DebugWarningCapture warnings;
    Relisten(1000, 32);
    const QByteArray good = GoodFrame();
    ProvenSocket proven(m_server->GetPort());
    const int authenticated = proven.fd;
    ASSERT_TRUE(proven.Send(GoodFrame(proven.out.Next())));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 1; }));
    const int idle = Open();
    const int partial = Open();
    ASSERT_EQ(::send(partial, good.constData(), 40, MSG_NOSIGNAL), 40);

    ASSERT_TRUE(WaitFor([&] { return ClosedByServer(idle) && ClosedByServer(partial); }));
    EXPECT_TRUE(WaitFor([&] {
        return CountStartingWith(warnings.Messages(), QStringLiteral("Channel: no authenticated frame from 127.0.0.1:")) == 2;
    }));
    // The connection that authenticated stays while it is quiet (up to the idle bound of
    // admitted connections, minutes).
    EXPECT_FALSE(ClosedByServer(authenticated));
    ASSERT_TRUE(proven.Send(GoodFrame(proven.out.Next())));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 2; }));
}

// Connections that did authenticate are bounded too: a peer holds at most so many (one more
// closes its longest idle one, with a warning), and one that stays quiet past the idle bound is
// closed; a sender whose cached connection went opens another at its next send.
TEST_F(UnauthenticatedConnectionsTest, AuthenticatedConnectionsAreBoundedInNumberPerPeerAndInIdleTime)
{
    struct Restore {
        ~Restore()
        {
            channel::Acceptor::SetAdmittedLimitsForTest(channel::Acceptor::kDefaultAdmittedIdleMs,
                                                        channel::Acceptor::kDefaultMaxAdmittedPerPeer);
        }
    } restore;
    corvid::test::DebugWarningCapture warnings;
    channel::Acceptor::SetAdmittedLimitsForTest(60000, 3);
    Relisten(5000, 32);
    std::vector<std::unique_ptr<ProvenSocket>> proven;
    for (int i = 0; i < 5; ++i) {
        proven.push_back(std::make_unique<ProvenSocket>(m_server->GetPort()));
        // Admitted one after another, each after the last one's message, so that the order of
        // their idle times is the order they came in.
        ASSERT_TRUE(proven.back()->Send(GoodFrame(proven.back()->out.Next())));
        ASSERT_TRUE(WaitFor([&] { return m_got.size() == size_t(i + 1); }));
    }
    // This process's server is the peer of all five: the two idle longest went.
    EXPECT_TRUE(WaitFor([&] { return ClosedByServer(proven[0]->fd) && ClosedByServer(proven[1]->fd); }));
    for (int i = 2; i < 5; ++i)
        EXPECT_FALSE(ClosedByServer(proven[size_t(i)]->fd)) << i;
    EXPECT_EQ(CountStartingWith(warnings.Messages(),
                                QStringLiteral("Channel: more than 3 connections from the peer listening on port %1")
                                    .arg(m_server->GetPort())),
              2);

    channel::Acceptor::SetAdmittedLimitsForTest(300, 256);
    Relisten(5000, 32);
    ProvenSocket quiet(m_server->GetPort());
    ASSERT_TRUE(quiet.Send(GoodFrame(quiet.out.Next())));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 6; }));
    EXPECT_TRUE(WaitFor([&] { return ClosedByServer(quiet.fd); }));
    // A cached connection closed that way is replaced at the next send.
    ASSERT_TRUE(Send(m_server->GetPort(), 3, 3, L"first"));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 7; }));
    QElapsedTimer idle;
    idle.start();
    ASSERT_TRUE(WaitFor([&] { return idle.elapsed() > 1000; }));
    ASSERT_TRUE(Send(m_server->GetPort(), 3, 3, L"after a quiet while"));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 8; }));
    EXPECT_EQ(m_got[7].Label(), L"after a quiet while");
}

// Another user who took over a port a sender used gets that sender's key proof challenge, and
// replays it to this user's server on many connections: each gets an answer, none is ever
// admitted, and the server closes them all within its bound and keeps no descriptor for them.
TEST_F(UnauthenticatedConnectionsTest, AChallengeAnotherUserRecordedAndReplaysAdmitsNothing)
{
    Relisten(500, 32);
    std::uint16_t takenPort = 0;
    const int taken = ListenOnFreePort(&takenPort);
    ASSERT_GE(taken, 0);
    const std::uint16_t serverPort = m_server->GetPort();
    const int challengeSize = channel::kPrefixSize + channel::kSuffixSize + channel::kProofChallengeSize;
    constexpr int kReplays = 200;
    const int before = CountOpenDescriptors();
    // The child's exit code: how many of its connections the server still held open at the end
    // of its wait (0: none), or 100 when it got no challenge to replay.
    AsNobody other;
    const bool started = other.Start([&] {
        const int from = ::accept(taken, nullptr, nullptr);
        const timeval bound{10, 0};
        ::setsockopt(from, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        char challenge[512];
        if (from < 0 || !ChildReadExactly(from, challenge, challengeSize))
            return 100;
        ::close(from);
        std::vector<pollfd> replays;
        for (int i = 0; i < kReplays; ++i) {
            const int fd = ChildConnect(serverPort);
            if (fd >= 0 && ::send(fd, challenge, size_t(challengeSize), MSG_NOSIGNAL) == challengeSize)
                replays.push_back({fd, POLLIN, 0});
        }
        // Waits until the server has closed every one of them, reading what it answers.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::size_t open = replays.size();
        while (open > 0 && std::chrono::steady_clock::now() < deadline) {
            if (::poll(replays.data(), nfds_t(replays.size()), 1000) <= 0)
                continue;
            for (pollfd& p : replays) {
                if (p.fd < 0 || p.revents == 0)
                    continue;
                char buffer[512];
                if (::recv(p.fd, buffer, sizeof buffer, 0) <= 0) {
                    ::close(p.fd);
                    p.fd = -1;
                    --open;
                }
            }
        }
        return int(std::min<std::size_t>(open, 99));
    });
    if (!started) {
        ::close(taken);
        GTEST_SKIP() << other.Skip();
    }
    // The send to the taken port hands out its challenge, and nothing else.
    const BlobContent content(L"EndEdit", QByteArray("saved"));
    EXPECT_FALSE(CommunicationProtocolUtils::SendIpcMessage(takenPort, 3, 4, &content));
    EXPECT_EQ(other.Wait(), 0);
    ::close(taken);
    EXPECT_TRUE(m_got.empty());
    // None of the replayed connections is held, and the server serves its own user on.
    EXPECT_TRUE(WaitFor([&] { return CountOpenDescriptors() <= before + 2; })) << CountOpenDescriptors() - before;
    ASSERT_TRUE(Send(serverPort, 3, 3, L"after"));
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 1; }));
    EXPECT_EQ(m_got[0].Label(), L"after");
}

// Another user who took over the port of an editor that ended relays the project's heartbeat to
// another of this user's servers: that server's answer does not count, so the project learns
// that its editor is gone.
TEST_F(ChannelServerTest, AHeartbeatRelayedByAnotherUserToAnotherServerGetsNoAnswer)
{
    Peer other({QStringLiteral("serve")});
    ASSERT_TRUE(other.Start());
    ASSERT_NE(CommunicationProtocolUtils::SendHeartBeat(other.Port()), nullptr);
    std::uint16_t takenPort = 0;
    const int taken = ListenOnFreePort(&takenPort);
    ASSERT_GE(taken, 0);
    const std::uint16_t relayTo = other.Port();
    // Relays every byte both ways until either side ends; exit code 0 once it relayed something.
    AsNobody relay;
    const bool started = relay.Start([&] {
        const int from = ::accept(taken, nullptr, nullptr);
        const int to = ChildConnect(relayTo);
        if (from < 0 || to < 0)
            return 1;
        long relayed = 0;
        pollfd both[2] = {{from, POLLIN, 0}, {to, POLLIN, 0}};
        for (;;) {
            if (::poll(both, 2, 10000) <= 0)
                break;
            char buffer[4096];
            const int at = both[0].revents != 0 ? 0 : 1;
            const ssize_t n = ::recv(both[at].fd, buffer, sizeof buffer, 0);
            if (n <= 0 || ::send(both[1 - at].fd, buffer, size_t(n), MSG_NOSIGNAL) != n)
                break;
            relayed += n;
        }
        return relayed > 0 ? 0 : 2;
    });
    if (!started) {
        ::close(taken);
        GTEST_SKIP() << relay.Skip();
    }
    EXPECT_EQ(CommunicationProtocolUtils::SendHeartBeat(takenPort), nullptr);
    channel::ClientConnections::DropAll(); // the relay sees the end of its connection
    EXPECT_EQ(relay.Wait(), 0);
    ::close(taken);
    // The server that was relayed to answers its own heartbeats as before.
    EXPECT_NE(CommunicationProtocolUtils::SendHeartBeat(other.Port()), nullptr);
}

// Three listeners fail the sender's challenge in different ways: one is silent, one answers under
// a different key, and one passes on a genuine answer from this server. For each, both kinds of
// send must fail, with no segment left behind and no content in what the listener received.
TEST_F(ChannelServerTest, NoContentGoesToAListenerThatDoesNotProveItHoldsTheKey)
{
    // Easy to find in a stream of bytes, so the checks at the end can search the received data for
    // it.
    const QByteArray marker("content only the owner may read");
    const BlobContent content(L"EndEdit", marker);
    // Prefix, suffix and challenge with nothing between them, as this frame has no class name. The
    // relay needs the exact size, for it would otherwise wait for more bytes than are coming.
    const int challengeFrameSize = channel::kPrefixSize + channel::kSuffixSize + channel::kProofChallengeSize;

    // Relays the sender's challenge to this user's real server and its answer back, as a
    // listener on a taken-over port could.
    const int relayFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(relayFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(relayFd, 4), 0);
    ASSERT_EQ(::getsockname(relayFd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t relayPort = ntohs(address.sin_port);
    const std::uint16_t realPort = m_server->GetPort();
    QByteArray relayed;
    // Handles one connection, that of the first send. The answer it brings back is made with the
    // key but also with the real server's port, and the sender had connected to the relay's port
    // instead. What still follows from the sender ends up in relayed.
    std::thread relay([&] {
        const int from = ::accept4(relayFd, nullptr, nullptr, SOCK_CLOEXEC);
        const timeval bound{5, 0};
        ::setsockopt(from, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        const int to = RawConnect(realPort);
        const QByteArray challenge = ReadExactly(from, challengeFrameSize);
        ::send(to, challenge.constData(), size_t(challenge.size()), MSG_NOSIGNAL);
        const QByteArray answer =
            ReadExactly(to, channel::kPrefixSize + channel::kSuffixSize + channel::kProofAnswerSize);
        ::send(from, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
        // Reads until the sender closes or five seconds pass; the 1 MiB is just an upper limit.
        relayed = ReadExactly(from, 1 << 20);
        ::close(to);
        ::close(from);
    });

    corvid::test::KeylessListener silent;
    Peer foreign({QStringLiteral("serve")});
    foreign.SetRuntimeDir(corvid::test::PrivateTempDir(QStringLiteral("foreign-listener")));
    ASSERT_TRUE(foreign.Start());

    const struct {
        const char* name;
        std::uint16_t port;
    } listeners[] = {{"answers nothing", silent.Port()}, {"holds another key", foreign.Port()}, {"relays", relayPort}};
    for (const auto& l : listeners) {
        SCOPED_TRACE(l.name);
        corvid::test::DebugWarningCapture warnings;
        EXPECT_FALSE(CommunicationProtocolUtils::SendIpcMessage(l.port, 3, 4, &content));
        EXPECT_FALSE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(l.port, 5, &content));
        EXPECT_TRUE(corvid::test::SharedMemoryLeftBy(::getpid()).isEmpty());
        // One warning for each of the two sends.
        ASSERT_EQ(warnings.Messages().size(), 2u);
        for (const std::wstring& w : warnings.Messages())
            EXPECT_TRUE(QString::fromStdWString(w).contains(
                QStringLiteral("the listener on port %1 did not prove that it holds the channel key").arg(l.port)))
                << QString::fromStdWString(w).toStdString();
    }
    // The relay thread writes relayed, so it has to end before the checks below read it.
    relay.join();
    ::close(relayFd);
    // Each sender left its challenge, and nothing else.
    const QByteArray toSilent = silent.Received();
    // Two sends were tried, and each left one challenge frame and no further byte.
    EXPECT_EQ(toSilent.size(), 2 * challengeFrameSize);
    EXPECT_FALSE(toSilent.contains(marker));
    EXPECT_FALSE(relayed.contains(marker));
    EXPECT_FALSE(foreign.Output().contains(QStringLiteral("GOT"))) << foreign.Output().toStdString();
    EXPECT_TRUE(m_got.empty());
}

namespace {

// A frame with a trailer for the payload of a content of that class, sealed as a connection's
// first frame under key.
QByteArray trailedFrame(const QByteArray& key, const std::wstring& className, std::int32_t operation,
                        const QByteArray& payload)
{
    channel::FrameFields fields;
    fields.functionType = 3;
    fields.operationType = operation;
    fields.className = className;
    fields.flags = channel::kFlagTrailer;
    return channel::FrameEncoder::Encode(channel::FrameSeal(key, channel::kFromConnector, 0), fields, payload);
}

// A connected pair: its first end (non-blocking) for a Connector, which closes it; into the
// other a thread writes a frame but for its trailer, which the test sends when it chooses.
class TrailerWithheld {
public:
    explicit TrailerWithheld(const QByteArray& frame) : m_frame(frame)
    {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0);
        EXPECT_EQ(::fcntl(m_fds[0], F_SETFL, ::fcntl(m_fds[0], F_GETFL) | O_NONBLOCK), 0);
        m_writer = std::thread([this] {
            const qint64 size = m_frame.size() - channel::kTrailerSize;
            for (qint64 at = 0; at < size;) {
                const ssize_t n = ::send(m_fds[1], m_frame.constData() + at, size_t(size - at), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                at += n;
            }
            m_sent = true;
        });
    }
    ~TrailerWithheld()
    {
        if (m_writer.joinable())
            m_writer.join();
        ::close(m_fds[1]);
    }
    int ReadEnd() const { return m_fds[0]; }
    // Everything but the trailer is written.
    bool WaitUntilSent()
    {
        const bool sent = WaitFor([this] { return m_sent.load(); }, 20000);
        m_writer.join();
        return sent;
    }
    // The trailer, with one bit flipped at flipAt (-1: none).
    bool SendTrailer(int flipAt = -1)
    {
        QByteArray trailer = m_frame.right(channel::kTrailerSize);
        if (flipAt >= 0)
            trailer[flipAt] = char(trailer.at(flipAt) ^ 0x10);
        return ::send(m_fds[1], trailer.constData(), size_t(trailer.size()), MSG_NOSIGNAL) == trailer.size();
    }
    void EndInstead() { ::shutdown(m_fds[1], SHUT_WR); }

private:
    QByteArray m_frame;
    int m_fds[2] = {-1, -1};
    std::atomic<bool> m_sent{false};
    std::thread m_writer;
};

// The event loop goes on: n ticks of a timer run.
bool EventLoopTicks(int n)
{
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    return WaitFor([&] { return ticks >= n; }, 20000);
}

} // namespace

// A large content is decoded while its trailer is still on the way, on a helper thread (the event
// loop serves on meanwhile), and reaches the connection's callback only with its trailer, which
// is checked as before: a wrong one refuses what was decoded.
TEST(ConnectorTest, ALargeContentIsDecodedOffTheEventLoopWhileItsTrailerIsOnTheWay)
{
    const QByteArray key(32, '\x6c');
    const QByteArray data = corvid::test::PatternBytes(3 << 20, 8);
    QByteArray large;
    ASSERT_TRUE(channel::FrameEncoder::SerializeContent(GateContent(L"gated", data), large, nullptr));
    const QByteArray frame = trailedFrame(key, GateContent::ClassType().GetName(), 22, large);
    for (const bool alterTrailer : {false, true}) {
        SCOPED_TRACE(alterTrailer ? "altered trailer" : "trailer intact");
        GateContent::Reset();
        TrailerWithheld peer(frame);
        bool called = false;
        bool passed = false;
        bool decoded = false;
        QString why;
        OwnerPtr<NdbObject> content;
        channel::FrameReader reader(key);
        reader.Bind(key, channel::kFromConnector, 0);
        auto* connector = new channel::Connector(
            peer.ReadEnd(), 1234, std::move(reader), channel::FrameSequence(key, 1),
            [&](channel::Connector*, const channel::FrameHeader&, QByteArray, const channel::PayloadCheck& check,
                const std::shared_ptr<channel::DecodeAhead>& ahead) {
                called = true;
                ASSERT_NE(ahead, nullptr);
                channel::ChannelMessage message;
                decoded = ahead->Take(message, &why);
                passed = check.Passed(&why);
                content = std::move(message.content);
            });
        // The decode begins with the payload whole, and holds at the gate: the event loop goes on.
        EXPECT_TRUE(WaitFor([] { return GateContent::Entered(); }, 20000));
        ASSERT_TRUE(peer.WaitUntilSent());
        EXPECT_TRUE(EventLoopTicks(10));
        EXPECT_FALSE(called);
        ASSERT_TRUE(peer.SendTrailer(alterTrailer ? 7 : -1));
        GateContent::Open();
        ASSERT_TRUE(WaitFor([&] { return called; }));
        EXPECT_TRUE(decoded);
        EXPECT_EQ(passed, !alterTrailer) << why.toStdString();
        if (alterTrailer)
            EXPECT_TRUE(why.contains(QLatin1String("does not match its authenticated trailer"))) << why.toStdString();
        const auto* gate = content ? content->QueryObject(GateContent::ClassType()) : nullptr;
        ASSERT_NE(gate, nullptr);
        EXPECT_TRUE(gate->GetData() == data);
        delete connector;
    }
    GateContent::Open();
}

// A large frame is handed to the connection's callback only once its trailer is in: while a
// peer withholds it, the event loop serves on (nothing waits for the peer's bytes), and a wrong
// trailer or a connection that ends instead is refused.
TEST(ConnectorTest, AFrameWithATrailerIsHandedOverWholeAndAWithheldTrailerHoldsNothing)
{
    const QByteArray key(32, '\x6b');
    QByteArray large;
    ASSERT_TRUE(channel::FrameEncoder::SerializeContent(BlobContent(L"late", corvid::test::PatternBytes(3 << 20, 3)),
                                                        large, nullptr));
    const QByteArray frame = trailedFrame(key, BlobContent::ClassType().GetName(), 21, large);
    struct Case {
        const char* name;
        bool alterTrailer;
        bool endInstead;
        const char* error; // null: passes
    };
    const Case cases[] = {{"trailer comes later", false, false, nullptr},
                          {"altered trailer comes later", true, false, "does not match its authenticated trailer"},
                          {"connection ends instead", false, true, "the connection ended inside a frame"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        corvid::test::DebugWarningCapture warnings;
        TrailerWithheld peer(frame);
        bool called = false;
        bool passed = false;
        bool closed = false;
        QString why;
        QByteArray got;
        channel::FrameReader reader(key);
        reader.Bind(key, channel::kFromConnector, 0);
        auto* connector = new channel::Connector(peer.ReadEnd(), 1234, std::move(reader), channel::FrameSequence(key, 1),
                                                 [&](channel::Connector* self, const channel::FrameHeader&,
                                                     QByteArray payload, const channel::PayloadCheck& check,
                                                     const std::shared_ptr<channel::DecodeAhead>&) {
                                                     called = true;
                                                     got = payload;
                                                     passed = check.Passed(&why);
                                                     if (!passed)
                                                         self->Drop(why);
                                                 });
        QObject::connect(connector, &channel::Connector::closed, [&] { closed = true; });
        // The whole payload is in, the trailer is not: the event loop goes on, and nothing is
        // handed over.
        ASSERT_TRUE(peer.WaitUntilSent());
        EXPECT_TRUE(EventLoopTicks(20));
        EXPECT_FALSE(called);
        if (c.endInstead)
            peer.EndInstead();
        else
            ASSERT_TRUE(peer.SendTrailer(c.alterTrailer ? 5 : -1));
        if (c.endInstead) {
            EXPECT_TRUE(WaitFor([&] { return closed; }));
            EXPECT_FALSE(called);
            ASSERT_EQ(warnings.Messages().size(), 1u);
            EXPECT_TRUE(QString::fromStdWString(warnings.Messages()[0]).contains(QLatin1String(c.error)));
        } else {
            ASSERT_TRUE(WaitFor([&] { return called; }));
            EXPECT_EQ(got, large);
            EXPECT_EQ(passed, c.error == nullptr) << why.toStdString();
            if (c.error)
                EXPECT_TRUE(why.contains(QLatin1String(c.error))) << why.toStdString();
        }
        delete connector;
    }
}

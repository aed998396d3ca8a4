// The process server and the sends, across real processes: delivery, refusal of bad frames,
// handlers that tear things down, heartbeat, shared memory and the bounds of every wait.
#include "ChannelTestSupport.h"
#include "TestSupport.h"

#include "channel/ClientConnections.h"
#include "channel/FrameFormat.h"
#include "channel/SharedMemoryHandoff.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/SocketPortConfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace qolt;
using channeltest::BlobContent;
using channeltest::Peer;
using corvid::test::WaitFor;

namespace {

struct Delivery {
    std::int32_t functionType;
    OperationType op;
    OwnerPtr<NdbObject> content;
    std::wstring Label() const
    {
        const auto* blob = content ? content->QueryObject(BlobContent::ClassType()) : nullptr;
        return blob ? blob->GetLabel() : std::wstring(L"<no blob>");
    }
};

// Records every message; an optional action runs inside On.
class RecordingHandler : public IProcessServerEventHandle {
public:
    RecordingHandler(std::int32_t functionType, std::vector<Delivery>* sink, std::function<void()> action = {},
                     std::vector<std::string>* log = nullptr, std::string tag = {})
        : m_functionType(functionType), m_sink(sink), m_action(std::move(action)), m_log(log), m_tag(std::move(tag))
    {
    }
    ~RecordingHandler() override
    {
        if (m_log)
            m_log->push_back(m_tag + " destroyed");
    }
    void On(OperationType op, OwnerPtr<NdbObject> message) override
    {
        Delivery d{m_functionType, op, std::move(message)};
        if (m_log)
            m_log->push_back(m_tag + " begin " + QString::fromStdWString(d.Label()).toStdString());
        m_sink->push_back(std::move(d));
        if (m_action)
            m_action();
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

class ChannelServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = ProcessServer::GetInstance();
        ASSERT_NE(m_server, nullptr);
        m_server->UnregisterAllEventHandles();
        for (std::int32_t ft : {2, 3, 4})
            m_server->RegisterProcessServerEventHandle(ft, OwnerPtr<IProcessServerEventHandle>(new RecordingHandler(ft, &m_got)));
        ASSERT_TRUE(m_server->Listen(0, 1));
        ASSERT_NE(m_server->GetPort(), 0);
    }
    void TearDown() override
    {
        m_server->Stop();
        m_server->UnregisterAllEventHandles();
        channel::ClientConnections::DropAll();
        channel::SharedMemoryHandoff::SetPickupTimeoutMs(30000);
        QCoreApplication::processEvents();
    }

    bool Send(std::uint16_t port, std::int32_t ft, std::int32_t op, const std::wstring& label)
    {
        const BlobContent content(label, QByteArray("data"));
        return CommunicationProtocolUtils::SendIpcMessage(port, ft, op, &content);
    }

    ProcessServer* m_server = nullptr;
    std::vector<Delivery> m_got;
    // Handlers log into these until TearDown destroys them, after the test body.
    std::deque<std::vector<std::string>> m_logs;
};

} // namespace

TEST_F(ChannelServerTest, MessagesReachTheHandlerOfTheirFunctionTypeAndComeBackFromAPeer)
{
    Peer peer({QStringLiteral("serve"), QStringLiteral("--reply-port"), QString::number(m_server->GetPort())});
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(Send(peer.Port(), 3, 21, L"编辑族"));
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcMessage(peer.Port(), FunctionType::FamilyEditorApp, OperationType::CloseApp, nullptr));
    ASSERT_TRUE(Send(peer.Port(), 2, 15, L"journal"));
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

struct BadFrameCase {
    const char* name;
    const char* kind;
    bool foreignKey; // sent by a peer with a runtime folder (and so a key) of its own
    const char* error;
};

void PrintTo(const BadFrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadFrameTest : public ChannelServerTest, public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(BadFrameTest, ReachesNoHandlerClosesTheConnectionAndTheServerServesOthers)
{
    const BadFrameCase& c = GetParam();
    corvid::test::DebugWarningCapture warnings;
    Peer bad({QStringLiteral("frame"), QStringLiteral("--port"), QString::number(m_server->GetPort()),
              QStringLiteral("--kind"), QString::fromLatin1(c.kind)});
    if (c.foreignKey)
        bad.SetRuntimeDir(channeltest::PrivateTempDir(QStringLiteral("foreign-") + QString::fromLatin1(c.name)));
    ASSERT_TRUE(bad.Start(false));
    EXPECT_EQ(bad.WaitForExit(), 0);
    EXPECT_EQ(bad.Output().trimmed(), QStringLiteral("CLOSED"));
    EXPECT_TRUE(m_got.empty());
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
                      BadFrameCase{"UnknownFlags", "unknown-flags", false, "unknown frame flags 0x8000"},
                      BadFrameCase{"LongClassName", "long-class-name", false, "longer than 255"},
                      BadFrameCase{"BadClassName", "bad-class-char", false, "is not allowed (0x20)"},
                      BadFrameCase{"UnknownClass", "unknown-class", false, "unknown content class \"channeltest::NoSuchContent\""},
                      BadFrameCase{"Oversize", "oversize", false, "payload of 67108865 bytes is larger than the cap of 67108864 bytes"},
                      BadFrameCase{"PayloadWithoutClass", "payload-without-class", false, "without a content class"},
                      BadFrameCase{"DigestAltered", "bad-digest", false, "header authentication failed"},
                      BadFrameCase{"MacAltered", "bad-mac", false, "header authentication failed"},
                      BadFrameCase{"PayloadAltered", "bad-payload", false, "payload does not match its authenticated digest"},
                      BadFrameCase{"UndecodablePayload", "undecodable-payload", false, "is not a valid \"channeltest::BlobContent\""},
                      BadFrameCase{"TrailingBytes", "trailing-bytes", false, "has 3 bytes left over"},
                      BadFrameCase{"SharedMemoryBadName", "shm-bad-name", false, "is not a channel shared-memory name"},
                      BadFrameCase{"SharedMemoryMissing", "shm-missing", false, "cannot open the shared-memory segment"}),
    [](const ::testing::TestParamInfo<BadFrameCase>& info) { return std::string(info.param.name); });

TEST_F(ChannelServerTest, AHandlerThatStopsTheServerEndsDeliverySafely)
{
    std::vector<Delivery> got;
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
    ASSERT_TRUE(SocketPortConfig::GetAppRecords(m_server->GetApplicationName(), records));
    for (const auto& r : records)
        EXPECT_NE(r.GetGuid(), guid);

    // The same server listens again, on the same port, and the cached connection reconnects.
    ASSERT_TRUE(m_server->Listen(port, 1));
    EXPECT_EQ(m_server->GetPort(), port);
    m_server->RegisterProcessServerEventHandle(3, OwnerPtr<IProcessServerEventHandle>(new RecordingHandler(3, &got)));
    ASSERT_TRUE(Send(port, 3, 3, L"third"));
    ASSERT_TRUE(WaitFor([&] { return got.size() >= 2; }));
    // "second" was read with "first", so it would have been queued before "third" arrived.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Label(), L"first");
    EXPECT_EQ(got[1].Label(), L"third");
}

TEST_F(ChannelServerTest, AHandlerThatReplacesOrRemovesItselfLivesUntilItReturns)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<Delivery>*, std::vector<std::string>*)> act;
        std::vector<std::string> log;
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
        std::vector<std::string>& log = m_logs.emplace_back();
        bool acted = false;
        m_server->RegisterProcessServerEventHandle(
            3, OwnerPtr<IProcessServerEventHandle>(new RecordingHandler(
                   3, &got,
                   [&] {
                       if (!acted) {
                           acted = true;
                           c.act(&got, &log);
                       }
                   },
                   &log, "old")));
        corvid::test::DebugWarningCapture warnings;
        ASSERT_TRUE(Send(m_server->GetPort(), 3, 3, L"one"));
        ASSERT_TRUE(WaitFor([&] { return log.size() >= 3; }));
        ASSERT_TRUE(Send(m_server->GetPort(), 3, 3, L"two"));
        if (*c.secondGoesTo)
            ASSERT_TRUE(WaitFor([&] { return got.size() == 2; }));
        else
            ASSERT_TRUE(WaitFor([&] { return warnings.Messages().size() == 1; }));
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(ChannelServerTest, AHandlerInANestedEventLoopReceivesTheNextMessageMeanwhile)
{
    std::vector<Delivery> got;
    std::vector<std::string>& log = m_logs.emplace_back();
    m_server->RegisterProcessServerEventHandle(
        3, OwnerPtr<IProcessServerEventHandle>(new RecordingHandler(
               3, &got,
               [&] {
                   if (got.size() == 1)
                       WaitFor([&] { return got.size() == 2; });
               },
               &log, "h")));
    ASSERT_TRUE(Send(m_server->GetPort(), 3, 3, L"one"));
    ASSERT_TRUE(Send(m_server->GetPort(), 3, 3, L"two"));
    ASSERT_TRUE(WaitFor([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"h begin one", "h begin two", "h end", "h end"}));
}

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
    answer = CommunicationProtocolUtils::SendHeartBeat(peer.Port());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->GetPort(), peer.Port());

    peer.Kill();
    clock.restart();
    EXPECT_EQ(CommunicationProtocolUtils::SendHeartBeat(peer.Port()), nullptr);
    EXPECT_LT(clock.elapsed(), 1000);
}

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
}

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
    const BlobContent blob(L"x", QByteArray(1 << 20, 'x'));
    EXPECT_FALSE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(peer.Port(), 5, &blob));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(channeltest::SharedMemoryLeftBy(::getpid()).isEmpty());
    ASSERT_EQ(warnings.Messages().size(), 2u);
    EXPECT_TRUE(QString::fromStdWString(warnings.Messages()[0])
                    .startsWith(QStringLiteral("Channel: cannot send operation 3 of function type 3 to port %1: ").arg(peer.Port())));
    EXPECT_FALSE(Send(0, 3, 3, L"nowhere"));
}

TEST_F(ChannelServerTest, HundredMebibytesGoThroughSharedMemoryWholeAndLeaveNoSegment)
{
    Peer peer({QStringLiteral("serve"), QStringLiteral("--reply-port"), QString::number(m_server->GetPort())});
    ASSERT_TRUE(peer.Start());
    const QByteArray bytes = channeltest::PatternBytes(100 * 1024 * 1024, 42);
    {
        const BlobContent content(L"mesh", bytes);
        ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(peer.Port(), 5, &content));
    }
    // The peer decodes it and sends it back through shared memory of its own.
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 1; }, 60000)) << peer.Output().toStdString();
    EXPECT_EQ(m_got[0].functionType, 2);
    EXPECT_EQ(m_got[0].op, OperationType::ViewData);
    const auto* blob = m_got[0].content->QueryObject(BlobContent::ClassType());
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->GetLabel(), L"mesh");
    EXPECT_TRUE(blob->GetData() == bytes);
    EXPECT_TRUE(channeltest::SharedMemoryLeftBy(::getpid()).isEmpty());
    EXPECT_TRUE(channeltest::SharedMemoryLeftBy(peer.Pid()).isEmpty());
}

TEST_F(ChannelServerTest, ASegmentThatIsNeverPickedUpIsUnlinkedByTheSender)
{
    Peer peer({QStringLiteral("serve")});
    ASSERT_TRUE(peer.Start());
    peer.Pause();
    channel::SharedMemoryHandoff::SetPickupTimeoutMs(300);
    const BlobContent content(L"late", QByteArray(1 << 20, 'v'));
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcSharedMemoryMessage(peer.Port(), 5, &content));
    EXPECT_EQ(channeltest::SharedMemoryLeftBy(::getpid()).size(), 1);
    EXPECT_TRUE(WaitFor([] { return channeltest::SharedMemoryLeftBy(::getpid()).isEmpty(); }));
}

TEST_F(ChannelServerTest, AContentUpToTheSocketCapGoesAsAFrameAndALargerOneIsRefused)
{
    Peer peer({QStringLiteral("serve"), QStringLiteral("--reply-port"), QString::number(m_server->GetPort())});
    ASSERT_TRUE(peer.Start());
    // Far more than the receiver's socket buffer, so it is read in many rounds.
    const QByteArray bytes = channeltest::PatternBytes(channel::kMaxSocketPayload - 1024, 9);
    {
        const BlobContent content(L"near the cap", bytes);
        ASSERT_TRUE(CommunicationProtocolUtils::SendIpcMessage(peer.Port(), 3, 4, &content));
    }
    ASSERT_TRUE(WaitFor([&] { return m_got.size() == 1; }, 60000)) << peer.Output().toStdString();
    const auto* blob = m_got[0].content->QueryObject(BlobContent::ClassType());
    ASSERT_NE(blob, nullptr);
    EXPECT_TRUE(blob->GetData() == bytes);

    corvid::test::DebugWarningCapture warnings;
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

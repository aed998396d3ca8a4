// What the channel reports about each message, as the host prints it: direction, port, function
// and operation types, content class, and whether the message got through.
#include "ChannelTestSupport.h"
#include "TestSupport.h"

#include "qolt/ChannelTrace.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/ProcessServer.h"

#include <gtest/gtest.h>

using namespace qolt;

namespace {
// Passes one message through the channel to a peer process and back, then compares the events an
// observer collected with what was sent. The echo reaches a counting handler, which tells the test
// when the round trip is done. A second send, made after the peer is killed, supplies the failure
// case.
class Sink : public IProcessServerEventHandle {
public:
    explicit Sink(int* count) : m_count(count) {}
    void On(OperationType, OwnerPtr<NdbObject>) override { ++*m_count; }

private:
    int* m_count;
};
} // namespace

TEST(ChannelTraceTest, SentAndReceivedMessagesAreReportedHeartbeatsAreNot)
{
    std::vector<ChannelTraceEvent> events;
    const int handle = ChannelTrace::AddObserver([&](const ChannelTraceEvent& e) { events.push_back(e); });
    ProcessServer* server = ProcessServer::GetInstance();
    int received = 0;
    // Registered under 3 because the echo returns under the function type it was sent with.
    server->RegisterProcessServerEventHandle(3, OwnerPtr<IProcessServerEventHandle>(new Sink(&received)));
    // Port 0 lets the system choose a free port, so listening has to come before the peer is given
    // GetPort().
    ASSERT_TRUE(server->Listen(0, 1));
    // The peer echoes what it gets back to our port under the same function type.
    corvid::test::Peer peer({QStringLiteral("serve"), QStringLiteral("--reply-port"), QString::number(server->GetPort())});
    ASSERT_TRUE(peer.Start());

    EditFamilySharedContent content;
    content.SetFamilyName(L"柱帽1");
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcMessage(peer.Port(), 3, 14, &content));
    ASSERT_NE(CommunicationProtocolUtils::SendHeartBeat(peer.Port()), nullptr);
    ASSERT_TRUE(corvid::test::WaitFor([&] { return received == 1; }));
    // Killed only once the echo has arrived, so the next send finds no receiver.
    peer.Kill();
    EXPECT_FALSE(CommunicationProtocolUtils::SendIpcMessage(peer.Port(), 4, 17, nullptr));
    ChannelTrace::RemoveObserver(handle);

    // Send, echo and failed send make three; a reported heartbeat would make four. Stopping here
    // also keeps the indexing below within bounds.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].direction, ChannelTraceEvent::Direction::Sent);
    EXPECT_EQ(events[0].port, peer.Port());
    EXPECT_EQ(events[0].functionType, 3);
    EXPECT_EQ(events[0].operationType, 14);
    EXPECT_EQ(events[0].className, EditFamilySharedContent::ClassType().GetName());
    EXPECT_TRUE(events[0].ok);
    EXPECT_GT(events[0].channelNs, 0);

    EXPECT_EQ(events[1].direction, ChannelTraceEvent::Direction::Received);
    // A received event carries the listening port, a sent one the destination port.
    EXPECT_EQ(events[1].port, server->GetPort());
    EXPECT_EQ(events[1].operationType, 14);
    EXPECT_TRUE(events[1].ok);

    EXPECT_EQ(events[2].direction, ChannelTraceEvent::Direction::Sent);
    EXPECT_EQ(events[2].operationType, 17);
    // The failed send had null content, hence no class name.
    EXPECT_TRUE(events[2].className.empty());
    EXPECT_FALSE(events[2].ok);

    server->Stop();
    server->UnregisterAllEventHandles();
}

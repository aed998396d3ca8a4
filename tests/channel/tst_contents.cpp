// Every content class crosses to a real peer process and back with all its fields: the peer
// decodes what it gets and encodes it again for the way back, so a field lost or altered in
// either direction shows here. The contents are the shared message samples.
#include "ChannelTestSupport.h"
#include "MessageSamples.h"
#include "TestSupport.h"

#include "channel/FrameEncoder.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/ProcessServer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace qolt;
using corvid::test::WaitFor;

namespace {

// How each class travels: its conversation, an operation it comes with, and whether it goes
// through shared memory.
struct Road {
    // Also picks the inbox in which the test awaits the way back, so it must be one of the types a
    // Collector is registered for, 2 or 3. With another value the wait would run out.
    std::int32_t functionType;
    OperationType op;
    // A class with true here is sent by the call that takes no function type. Its functionType
    // entry then says only where the answer is expected.
    bool sharedMemory;
};

// Keyed by the class name with its namespace, as the samples spell it. A sample added without an
// entry here stops the round trip at the lookup.
const std::map<std::wstring, Road>& Roads()
{
    static const std::map<std::wstring, Road> roads = {
        {L"qolt::EditFamilySharedContent", {3, OperationType::EndEdit, false}},
        {L"qolt::InplaceEditSharedContent", {2, OperationType::StartEdit, false}},
        {L"qolt::InplaceEditSharedModelViewInfo", {2, OperationType::RequestViewData, false}},
        {L"qolt::InplaceEditSharedViewContent", {2, OperationType::ViewData, true}},
        {L"qolt::InplaceEditSharedCameraInfo", {2, OperationType::Reserved16, false}},
        {L"qolt::InplaceEditSharedElementInfo", {2, OperationType::Reserved18, false}},
        {L"qolt::InplaceEditSharedJournalContent", {2, OperationType::Journal, false}},
        {L"qolt::UserDataSharedContent", {3, OperationType::UserData, false}},
        {L"qolt::LoadFamilyToProjectSharedContent", {3, OperationType::ProjectDocument, false}},
        {L"qolt::RpcServerInfo", {3, OperationType::Ready, false}},
        {L"qolt::InplaceEditSharedFinishAnswer", {2, OperationType::FinishEditAnswer, false}},
        {L"qolt::EditFamilySharedLoadAnswer", {3, OperationType::EndEditAnswer, false}},
    };
    return roads;
}

// Stores what the server delivers in a list it does not own, so the list must outlive the
// registration of the handler.
class Collector : public IProcessServerEventHandle {
public:
    explicit Collector(std::vector<std::pair<OperationType, OwnerPtr<NdbObject>>>* sink) : m_sink(sink) {}
    void On(OperationType op, OwnerPtr<NdbObject> message) override { m_sink->emplace_back(op, std::move(message)); }

private:
    std::vector<std::pair<OperationType, OwnerPtr<NdbObject>>>* m_sink;
};

} // namespace

// One peer serves the whole run and the samples go through it one after the other. Each answer is
// compared by operation, by class, by the sample's own check and last by its encoded bytes.
TEST(ContentRoundTripTest, EveryContentClassCrossesToAnotherProcessAndBackWithAllItsFields)
{
    ProcessServer* server = ProcessServer::GetInstance();
    std::map<std::int32_t, std::vector<std::pair<OperationType, OwnerPtr<NdbObject>>>> got;
    // The handlers are in place before Listen, so no answer can come in without one. The pointer
    // to got[ft] stays good while other keys are added, because a std::map does not move its
    // elements.
    for (std::int32_t ft : {2, 3})
        server->RegisterProcessServerEventHandle(ft, OwnerPtr<IProcessServerEventHandle>(new Collector(&got[ft])));
    ASSERT_TRUE(server->Listen(0, 1));
    // The peer gets the port on its command line, so it is made after Listen, when GetPort has the
    // port to report.
    corvid::test::Peer peer({QStringLiteral("serve"), QStringLiteral("--reply-port"), QString::number(server->GetPort())});
    ASSERT_TRUE(peer.Start());

    for (const corvid::test::MessageSample& sample : corvid::test::MessageSamples()) {
        SCOPED_TRACE(QString::fromStdWString(sample.className).toStdString());
        // Checked before at(), which would throw for a missing name instead of naming the class in
        // the failure.
        ASSERT_EQ(Roads().count(sample.className), 1u) << "no road for this class";
        const Road& c = Roads().at(sample.className);
        const OwnerPtr<NdbObject> sent = sample.make();
        auto& inbox = got[c.functionType];
        // Samples of the same function type share an inbox. Without clearing it, the wait would
        // end at once on the previous answer and inbox[0] would be the wrong message.
        inbox.clear();
        const bool written = c.sharedMemory
                                 ? CommunicationProtocolUtils::SendIpcSharedMemoryMessage(peer.Port(), std::int32_t(c.op), sent.get())
                                 : CommunicationProtocolUtils::SendIpcMessage(peer.Port(), c.functionType, std::int32_t(c.op), sent.get());
        ASSERT_TRUE(written);
        ASSERT_TRUE(WaitFor([&] { return !inbox.empty(); })) << peer.Output().toStdString();
        EXPECT_EQ(inbox[0].first, c.op);
        ASSERT_NE(inbox[0].second, nullptr);
        EXPECT_EQ(inbox[0].second->GetClassType().GetName(), sent->GetClassType().GetName());
        sample.check(*inbox[0].second);
        // And nothing that the getters do not show either.
        QByteArray a, b;
        // The object sent and the one that came back are encoded the same way, so a difference in
        // a field that check() cannot reach still shows as different bytes.
        ASSERT_TRUE(channel::FrameEncoder::SerializeContent(*sent, a, nullptr));
        ASSERT_TRUE(channel::FrameEncoder::SerializeContent(*inbox[0].second, b, nullptr));
        EXPECT_EQ(a, b);
    }
    // The server is stopped before its handlers go, and both happen before got, into which the
    // handlers write, is destroyed.
    server->Stop();
    server->UnregisterAllEventHandles();
}

TEST(ContentRoundTripTest, EveryRegisteredContentClassHasARoundTripCase)
{
    // Names are taken from the objects the samples make, not from their className text, so a
    // mislabelled sample cannot pass for coverage.
    std::set<std::wstring> covered;
    for (const corvid::test::MessageSample& sample : corvid::test::MessageSamples())
        covered.insert(sample.make()->GetClassType().GetName());
    for (const std::wstring& name : NdbClassRegistry::Instance().Names()) {
        // The tests' own classes.
        if (name == corvid::test::BlobContent::ClassType().GetName()
            || name == corvid::test::ShiftingContent::ClassType().GetName())
            continue;
        // Fails for a class that is registered without a message sample, which is how a newly
        // added content class is noticed.
        EXPECT_EQ(covered.count(name), 1u) << QString::fromStdWString(name).toStdString();
    }
}

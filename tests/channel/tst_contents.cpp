// Every content class crosses to a real peer process and back with all its fields: the peer
// decodes what it gets and encodes it again for the way back, so a field lost or altered in
// either direction shows here.
#include "ChannelTestSupport.h"
#include "TestSupport.h"

#include "channel/ClientConnections.h"
#include "channel/FrameEncoder.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/GraphicsCodec.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/InplaceEditSharedCameraInfo.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedElementInfo.h"
#include "qolt/InplaceEditSharedJournalContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/LoadFamilyToProjectSharedContent.h"
#include "qolt/Matrix4d.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/UserDataSharedContent.h"

#include <QDataStream>
#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace qolt;
using corvid::test::WaitFor;

namespace {

template <typename T>
const T& As(const NdbObject& object)
{
    const T* typed = object.QueryObject(T::ClassType());
    EXPECT_NE(typed, nullptr);
    static const T empty;
    return typed ? *typed : empty;
}

const UniIdentity kColumns(GuidUtils::NewGuid(), L"结构柱");

QByteArray shapeBytes(const IGraphicsElementShape& shape)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    GraphicsCodec::WriteElementShape(out, shape);
    return bytes;
}

OwnerPtr<IGraphicsElementShape> makeShape(std::int64_t id, bool floatVertices)
{
    auto shape = IGraphicsElementShape::Create(ElementId(id));
    auto mesh = IGraphicsMesh::Create();
    if (floatVertices)
        mesh->SetVertices(std::vector<float>{0, 0, 0, 1.5f, 0, 0, 0, 2.25f, 0, 0, 0, 3});
    else
        mesh->SetVertices(std::vector<double>{0, 0, 0, 1.0 / 3, 0, 0, 0, 1e-7, 0, 0, 0, 1e7});
    mesh->SetTriangleIndices({0, 1, 2, 0, 2, 3});
    mesh->SetGraphicsStyleId(ElementId(11));
    mesh->SetGraphicsMaterialId(ElementId(12));
    auto group = IGraphicsNodeGroup::Create();
    group->AddChild(std::move(mesh));
    group->AddChild(IGraphicsElementShapeReference::Create(ElementId(id + 1), Matrix4d::MakeRotateZ(0.5)));
    shape->AddChild(std::move(group));
    shape->SetBox(Box3d(Vector3d(-1, -2, -3), Vector3d(4, 5, 6)));
    return shape;
}

void expectSameShape(const IGraphicsElementShape* a, const IGraphicsElementShape* b)
{
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a)
        return;
    EXPECT_EQ(a->GetElementId(), b->GetElementId());
    EXPECT_TRUE(a->GetBox() == b->GetBox());
    EXPECT_EQ(a->HasStoredBox(), b->HasStoredBox());
    EXPECT_EQ(a->GetReferencedElementIds(), b->GetReferencedElementIds());
    // Every node, vertex and index.
    EXPECT_EQ(shapeBytes(*a), shapeBytes(*b));
}

OwnerPtr<InplaceEditSharedModelViewInfo> makeView(const std::wstring& name, bool withPlane)
{
    auto view = NewOwner<InplaceEditSharedModelViewInfo>(L"PlanViewType", name, BuiltInViewType::Plan);
    view->SetOrigin(Vector3d(1, 2, 3));
    view->SetRightDirection(Vector3d(1, 0, 0));
    view->SetUpDirection(Vector3d(0, 1, 0));
    view->SetViewDirection(Vector3d(0, 0, -1));
    if (withPlane)
        view->SetWorkPlane(IPlane::Create(Vector3d(0, 0, 3000), Vector3d(0, 0, 1)));
    return view;
}

void expectSameView(const InplaceEditSharedModelViewInfo* a, const InplaceEditSharedModelViewInfo* b)
{
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a)
        return;
    EXPECT_EQ(a->GetViewTypeName(), b->GetViewTypeName());
    EXPECT_EQ(a->GetViewName(), b->GetViewName());
    EXPECT_EQ(a->GetBuiltInViewType(), b->GetBuiltInViewType());
    EXPECT_TRUE(a->GetOrigin() == b->GetOrigin());
    EXPECT_TRUE(a->GetRightDirection() == b->GetRightDirection());
    EXPECT_TRUE(a->GetUpDirection() == b->GetUpDirection());
    EXPECT_TRUE(a->GetViewDirection() == b->GetViewDirection());
    ASSERT_EQ(a->GetWorkPlane() == nullptr, b->GetWorkPlane() == nullptr);
    if (a->GetWorkPlane())
        EXPECT_TRUE(a->GetWorkPlane()->IsEqual(*b->GetWorkPlane()));
}

OwnerPtr<InplaceEditSharedCameraInfo> makeCamera()
{
    auto camera = NewOwner<InplaceEditSharedCameraInfo>();
    camera->SetType(2);
    camera->SetPosition(Vector3d(-100, 250.5, 3000));
    camera->SetDirection(Vector3d(0, 0.6, -0.8));
    camera->SetUpDirection(Vector3d(0, 0.8, 0.6));
    camera->SetNearDist(0.1);
    camera->SetFarDist(1e6);
    camera->SetFieldOfView(0.785);
    camera->SetAspectRatio(16.0 / 9);
    camera->SetOrthoWindowHeight(4500);
    return camera;
}

void expectSameCamera(const InplaceEditSharedCameraInfo* a, const InplaceEditSharedCameraInfo* b)
{
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a)
        return;
    EXPECT_EQ(a->GetType(), b->GetType());
    EXPECT_TRUE(a->GetPosition() == b->GetPosition());
    EXPECT_TRUE(a->GetDirection() == b->GetDirection());
    EXPECT_TRUE(a->GetUpDirection() == b->GetUpDirection());
    EXPECT_EQ(a->GetNearDist(), b->GetNearDist());
    EXPECT_EQ(a->GetFarDist(), b->GetFarDist());
    EXPECT_EQ(a->GetFieldOfView(), b->GetFieldOfView());
    EXPECT_EQ(a->GetAspectRatio(), b->GetAspectRatio());
    EXPECT_EQ(a->GetOrthoWindowHeight(), b->GetOrthoWindowHeight());
}

OwnerPtr<InplaceEditSharedElementInfo> makeElement(std::int64_t id, bool floatVertices)
{
    auto info = NewOwner<InplaceEditSharedElementInfo>();
    info->SetCategoryUid(kColumns);
    info->SetGRep(makeShape(id, floatVertices));
    return info;
}

void expectSameElement(const InplaceEditSharedElementInfo* a, const InplaceEditSharedElementInfo* b)
{
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a)
        return;
    EXPECT_TRUE(a->GetCategoryUid() == b->GetCategoryUid());
    EXPECT_EQ(a->GetCategoryUid().GetName(), b->GetCategoryUid().GetName());
    expectSameShape(a->GetGRep(), b->GetGRep());
}

OwnerPtr<InplaceEditSharedViewContent> makeViewContent()
{
    auto content = NewOwner<InplaceEditSharedViewContent>();
    content->SetViewName(L"1F 平面");
    content->SetCameraInfo(makeCamera());
    auto style = IGraphicsStyleData::Create();
    style->SetColor(Color(10, 20, 30, 200));
    style->SetLineColor(Color(1, 2, 3));
    style->SetLineWidth(2.5);
    style->SetTransparency(0.25);
    content->AddStyleInfo(ElementId(11), style.get());
    content->AddStyleInfo(ElementId(13), IGraphicsStyleData::Create().get());
    auto material = IGraphicsMaterialData::Create();
    material->SetName(L"混凝土");
    material->SetColor(Color(128, 128, 120));
    material->SetTextureName(L"concrete_01");
    material->SetTransparency(0.1);
    material->SetShininess(0.4);
    content->AddMaterialInfo(ElementId(12), material.get());
    content->GetSharedElementInfosFW().push_back(makeElement(501, false));
    content->GetSharedElementInfosFW().push_back(nullptr);
    content->GetSharedElementInfosFW().push_back(makeElement(601, true));
    return content;
}

struct ContentCase {
    const char* name;
    std::int32_t functionType;
    OperationType op;
    bool sharedMemory;
    std::function<OwnerPtr<NdbObject>()> make;
    std::function<void(const NdbObject& sent, const NdbObject& got)> check;
};

std::vector<ContentCase> contentCases()
{
    return {
        {"EditFamilySharedContent", 3, OperationType::EndEdit, false,
         [] {
             auto c = NewOwner<EditFamilySharedContent>();
             c->SetMainServiceGuid(GuidUtils::ToString(GuidUtils::NewGuid(), false, true));
             c->SetMainDocumentPath(L"/tmp/项目 A/临时");
             c->SetEditFamilyFilePath(L"/home/u/族/矩形柱.cvfam");
             c->SetFamilyName(L"矩形柱");
             return OwnerPtr<NdbObject>(std::move(c));
         },
         [](const NdbObject& s, const NdbObject& g) {
             const auto &a = As<EditFamilySharedContent>(s), &b = As<EditFamilySharedContent>(g);
             EXPECT_EQ(a.GetMainServiceGuid(), b.GetMainServiceGuid());
             EXPECT_EQ(a.GetMainDocumentPath(), b.GetMainDocumentPath());
             EXPECT_EQ(a.GetEditFamilyFilePath(), b.GetEditFamilyFilePath());
             EXPECT_EQ(a.GetFamilyName(), b.GetFamilyName());
         }},
        {"InplaceEditSharedContent", 2, OperationType::StartEdit, false,
         [] {
             auto c = NewOwner<InplaceEditSharedContent>();
             c->SetCategoryId(kColumns);
             c->SetCurrentViewName(L"1F");
             c->SetEditFamilyFilePath(L"/tmp/inplace/柱.cvfam");
             c->SetEditingElementId(ElementId(77));
             c->SetFamilyName(L"内建柱");
             c->SetInsertionPoint(Vector3d(1500.5, -2000, 3.25));
             std::vector<OwnerPtr<InplaceEditSharedModelViewInfo>> views;
             views.push_back(makeView(L"1F", true));
             views.push_back(nullptr);
             views.push_back(makeView(L"2F", false));
             c->SetViewInfos(std::move(views));
             c->SetProjectAppPort(40123);
             return OwnerPtr<NdbObject>(std::move(c));
         },
         [](const NdbObject& s, const NdbObject& g) {
             const auto &a = As<InplaceEditSharedContent>(s), &b = As<InplaceEditSharedContent>(g);
             EXPECT_TRUE(a.GetCategoryId() == b.GetCategoryId());
             EXPECT_EQ(a.GetCategoryId().GetName(), b.GetCategoryId().GetName());
             EXPECT_EQ(a.GetCurrentViewName(), b.GetCurrentViewName());
             EXPECT_EQ(a.GetEditFamilyFilePath(), b.GetEditFamilyFilePath());
             EXPECT_EQ(a.GetEditingElementId(), b.GetEditingElementId());
             EXPECT_EQ(a.GetFamilyName(), b.GetFamilyName());
             EXPECT_TRUE(a.GetInsertionPoint() == b.GetInsertionPoint());
             EXPECT_EQ(a.GetProjectAppPort(), b.GetProjectAppPort());
             ASSERT_EQ(a.GetViewInfos().size(), b.GetViewInfos().size());
             for (size_t i = 0; i < a.GetViewInfos().size(); ++i)
                 expectSameView(a.GetViewInfos()[i].get(), b.GetViewInfos()[i].get());
         }},
        {"InplaceEditSharedModelViewInfo", 2, OperationType::RequestViewData, false,
         [] { return OwnerPtr<NdbObject>(makeView(L"南立面", true)); },
         [](const NdbObject& s, const NdbObject& g) {
             expectSameView(&As<InplaceEditSharedModelViewInfo>(s), &As<InplaceEditSharedModelViewInfo>(g));
         }},
        {"InplaceEditSharedViewContent", 2, OperationType::ViewData, true,
         [] { return OwnerPtr<NdbObject>(makeViewContent()); },
         [](const NdbObject& s, const NdbObject& g) {
             const auto &a = As<InplaceEditSharedViewContent>(s), &b = As<InplaceEditSharedViewContent>(g);
             EXPECT_EQ(a.GetViewName(), b.GetViewName());
             expectSameCamera(a.GetCameraInfo(), b.GetCameraInfo());
             ASSERT_EQ(a.GetStyleInfos().size(), b.GetStyleInfos().size());
             for (const auto& [id, style] : a.GetStyleInfos()) {
                 ASSERT_EQ(b.GetStyleInfos().count(id), 1u);
                 EXPECT_TRUE(style->IsEqual(*b.GetStyleInfos().at(id)));
             }
             ASSERT_EQ(a.GetMaterialInfos().size(), b.GetMaterialInfos().size());
             for (const auto& [id, material] : a.GetMaterialInfos()) {
                 ASSERT_EQ(b.GetMaterialInfos().count(id), 1u);
                 EXPECT_TRUE(material->IsEqual(*b.GetMaterialInfos().at(id)));
             }
             ASSERT_EQ(a.GetSharedElementInfos().size(), b.GetSharedElementInfos().size());
             for (size_t i = 0; i < a.GetSharedElementInfos().size(); ++i)
                 expectSameElement(a.GetSharedElementInfos()[i].get(), b.GetSharedElementInfos()[i].get());
         }},
        {"InplaceEditSharedCameraInfo", 2, OperationType::Reserved16, false,
         [] { return OwnerPtr<NdbObject>(makeCamera()); },
         [](const NdbObject& s, const NdbObject& g) {
             expectSameCamera(&As<InplaceEditSharedCameraInfo>(s), &As<InplaceEditSharedCameraInfo>(g));
         }},
        {"InplaceEditSharedElementInfo", 2, OperationType::Reserved18, false,
         [] { return OwnerPtr<NdbObject>(makeElement(900, false)); },
         [](const NdbObject& s, const NdbObject& g) {
             expectSameElement(&As<InplaceEditSharedElementInfo>(s), &As<InplaceEditSharedElementInfo>(g));
         }},
        {"InplaceEditSharedJournalContent", 2, OperationType::Journal, false,
         [] {
             auto c = NewOwner<InplaceEditSharedJournalContent>();
             c->SetJournalMessage({{L"Command", L"cvFinish"}, {L"步骤", L"3"}, {L"z-empty", L""}});
             return OwnerPtr<NdbObject>(std::move(c));
         },
         [](const NdbObject& s, const NdbObject& g) {
             EXPECT_EQ(As<InplaceEditSharedJournalContent>(s).GetJournalMessage(),
                       As<InplaceEditSharedJournalContent>(g).GetJournalMessage());
         }},
        {"UserDataSharedContent", 3, OperationType::UserData, false,
         [] {
             auto c = NewOwner<UserDataSharedContent>();
             c->SetGlobalId(L"g-1");
             c->SetUserId(L"用户-2");
             c->SetDeviceId(L"d-3");
             c->SetCloudTextureLibToken(L"token-4");
             c->SetCloudTextureLibId(L"lib-5");
             c->SetCloudTextureLibProductCode(L"code-6");
             return OwnerPtr<NdbObject>(std::move(c));
         },
         [](const NdbObject& s, const NdbObject& g) {
             const auto &a = As<UserDataSharedContent>(s), &b = As<UserDataSharedContent>(g);
             EXPECT_EQ(a.GetGlobalId(), b.GetGlobalId());
             EXPECT_EQ(a.GetUserId(), b.GetUserId());
             EXPECT_EQ(a.GetDeviceId(), b.GetDeviceId());
             EXPECT_EQ(a.GetCloudTextureLibToken(), b.GetCloudTextureLibToken());
             EXPECT_EQ(a.GetCloudTextureLibId(), b.GetCloudTextureLibId());
             EXPECT_EQ(a.GetCloudTextureLibProductCode(), b.GetCloudTextureLibProductCode());
         }},
        {"LoadFamilyToProjectSharedContent", 3, OperationType::ProjectDocument, false,
         [] {
             auto c = NewOwner<LoadFamilyToProjectSharedContent>();
             c->SetRequestPort(45678);
             c->SetMainServiceGuid(GuidUtils::ToString(GuidUtils::NewGuid(), false, true));
             c->AddMainDocumentPathToNameMap(L"/tmp/a", L"办公楼.cvprj");
             c->AddMainDocumentPathToNameMap(L"/tmp/b", L"住宅.cvprj");
             return OwnerPtr<NdbObject>(std::move(c));
         },
         [](const NdbObject& s, const NdbObject& g) {
             const auto &a = As<LoadFamilyToProjectSharedContent>(s), &b = As<LoadFamilyToProjectSharedContent>(g);
             EXPECT_EQ(a.GetRequestPort(), b.GetRequestPort());
             EXPECT_EQ(a.GetMainServiceGuid(), b.GetMainServiceGuid());
             EXPECT_EQ(a.GetMainDocumentPathToNameMap(), b.GetMainDocumentPathToNameMap());
         }},
        {"RpcServerInfo", 3, OperationType::Ready, false, [] { return OwnerPtr<NdbObject>(NewOwner<RpcServerInfo>(54321)); },
         [](const NdbObject& s, const NdbObject& g) { EXPECT_EQ(As<RpcServerInfo>(s).GetPort(), As<RpcServerInfo>(g).GetPort()); }},
    };
}

class Collector : public IProcessServerEventHandle {
public:
    explicit Collector(std::vector<std::pair<OperationType, OwnerPtr<NdbObject>>>* sink) : m_sink(sink) {}
    void On(OperationType op, OwnerPtr<NdbObject> message) override { m_sink->emplace_back(op, std::move(message)); }

private:
    std::vector<std::pair<OperationType, OwnerPtr<NdbObject>>>* m_sink;
};

} // namespace

TEST(ContentRoundTripTest, EveryContentClassCrossesToAnotherProcessAndBackWithAllItsFields)
{
    ProcessServer* server = ProcessServer::GetInstance();
    std::map<std::int32_t, std::vector<std::pair<OperationType, OwnerPtr<NdbObject>>>> got;
    for (std::int32_t ft : {2, 3})
        server->RegisterProcessServerEventHandle(ft, OwnerPtr<IProcessServerEventHandle>(new Collector(&got[ft])));
    ASSERT_TRUE(server->Listen(0, 1));
    channeltest::Peer peer({QStringLiteral("serve"), QStringLiteral("--reply-port"), QString::number(server->GetPort())});
    ASSERT_TRUE(peer.Start());

    for (const ContentCase& c : contentCases()) {
        SCOPED_TRACE(c.name);
        const OwnerPtr<NdbObject> sent = c.make();
        auto& inbox = got[c.functionType];
        inbox.clear();
        const bool written = c.sharedMemory
                                 ? CommunicationProtocolUtils::SendIpcSharedMemoryMessage(peer.Port(), std::int32_t(c.op), sent.get())
                                 : CommunicationProtocolUtils::SendIpcMessage(peer.Port(), c.functionType, std::int32_t(c.op), sent.get());
        ASSERT_TRUE(written);
        ASSERT_TRUE(WaitFor([&] { return !inbox.empty(); })) << peer.Output().toStdString();
        EXPECT_EQ(inbox[0].first, c.op);
        ASSERT_NE(inbox[0].second, nullptr);
        EXPECT_EQ(inbox[0].second->GetClassType().GetName(), sent->GetClassType().GetName());
        c.check(*sent, *inbox[0].second);
        // And nothing that the getters do not show either.
        QByteArray a, b;
        ASSERT_TRUE(channel::FrameEncoder::SerializeContent(*sent, a, nullptr));
        ASSERT_TRUE(channel::FrameEncoder::SerializeContent(*inbox[0].second, b, nullptr));
        EXPECT_EQ(a, b);
    }
    server->Stop();
    server->UnregisterAllEventHandles();
}

TEST(ContentRoundTripTest, EveryRegisteredContentClassHasARoundTripCase)
{
    std::set<std::wstring> covered;
    for (const ContentCase& c : contentCases())
        covered.insert(c.make()->GetClassType().GetName());
    for (const std::wstring& name : NdbClassRegistry::Instance().Names()) {
        if (name == channeltest::BlobContent::ClassType().GetName())
            continue;
        EXPECT_EQ(covered.count(name), 1u) << QString::fromStdWString(name).toStdString();
    }
}

/*
 * Builds filled-in messages and pairs each with a check that reads the same literals back through
 * the getters, so that a message which has been encoded and decoded can be compared field by
 * field. Parts that occur in several messages have a builder and a matching checker called with
 * the same arguments; a value changed in one must be changed in the other. The samples store
 * functions and no message objects, so a caller makes a message, passes it through whatever is
 * under test and hands the result to the check of the same sample. Failures are recorded through
 * GoogleTest, except for an object of the wrong class, which throws.
 */
#include "MessageSamples.h"

#include "qolt/EditFamilySharedContent.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/InplaceEditSharedCameraInfo.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedElementInfo.h"
#include "qolt/InplaceEditSharedJournalContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/LoadFamilyToProjectSharedContent.h"
#include "qolt/InplaceEditSharedFinishAnswer.h"
#include "qolt/EditFamilySharedLoadAnswer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/UserDataSharedContent.h"

#include <gtest/gtest.h>

using namespace qolt;

namespace corvid::test {

namespace {

// Makes the identity from n alone, so a check can call this again with the same arguments and
// compare instead of sharing an object with the builder. Category(3, ...) has Data1 0xC0DE0003 and
// a last byte of 3. The last byte keeps only the low eight bits of n, but Data1 still tells larger
// numbers apart.
UniIdentity Category(std::uint32_t n, const wchar_t* name)
{
    Guid g;
    g.Data1 = 0xC0DE0000u + n;
    g.Data2 = 0x1234;
    g.Data3 = 0x4ABC;
    g.Data4 = {1, 2, 3, 4, 5, 6, 7, std::uint8_t(n)};
    return UniIdentity(g, name);
}

// Gives the object as a T, or throws when QueryObject finds that it is not one. It has to throw
// because a GoogleTest ASSERT can only leave a function that returns void, and a reference has no
// null to return. The result refers into o and must not outlive it.
template <typename T>
const T& As(const NdbObject& o)
{
    const T* t = o.QueryObject(T::ClassType());
    if (!t)
        throw std::runtime_error("decoded object is of another class");
    return *t;
}

// Spreads k over several fields so that swapped components or mixed-up views show in the check.
// With k = 7 the origin is (7, 8, 9), the up direction (0, 7, 1) and the work plane passes through
// (0, 0, 7). The up direction is not of unit length for the values used here, so a step that
// normalised it would be noticed.
OwnerPtr<InplaceEditSharedModelViewInfo> View(const wchar_t* type, const wchar_t* name, BuiltInViewType builtIn, double k,
                                              bool withPlane)
{
    auto v = NewOwner<InplaceEditSharedModelViewInfo>(type, name, builtIn);
    v->SetOrigin({k, k + 1, k + 2});
    v->SetRightDirection({1, 0, 0});
    v->SetUpDirection({0, k, 1});
    v->SetViewDirection({0, 0, -1});
    // Without a plane the pointer stays unset, which gives the samples a view with an absent
    // optional part.
    if (withPlane)
        v->SetWorkPlane(IPlane::Create({0, 0, k}, {0, 0, 1}));
    return v;
}

// Must be given the arguments the view was built with. It takes a pointer so that a view lost on
// the way is reported as a failure and not dereferenced. A failed ASSERT leaves only this
// function; the calling check goes on with its next line.
void CheckView(const InplaceEditSharedModelViewInfo* v, const wchar_t* type, const wchar_t* name,
               BuiltInViewType builtIn, double k, bool withPlane)
{
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetViewTypeName(), type);
    EXPECT_EQ(v->GetViewName(), name);
    EXPECT_EQ(v->GetBuiltInViewType(), builtIn);
    EXPECT_EQ(v->GetOrigin(), Vector3d(k, k + 1, k + 2));
    EXPECT_EQ(v->GetRightDirection(), Vector3d(1, 0, 0));
    EXPECT_EQ(v->GetUpDirection(), Vector3d(0, k, 1));
    EXPECT_EQ(v->GetViewDirection(), Vector3d(0, 0, -1));
    if (withPlane) {
        ASSERT_TRUE(v->GetWorkPlane());
        EXPECT_EQ(v->GetWorkPlane()->GetOrigin(), Vector3d(0, 0, k));
        EXPECT_EQ(v->GetWorkPlane()->GetNormal(), Vector3d(0, 0, 1));
    } else {
        // An absent plane must come back as absent, not as a default plane.
        EXPECT_FALSE(v->GetWorkPlane());
    }
}

// Gives the scalar fields values that differ from one another, so that two of them exchanged on
// the way cannot pass CheckCamera.
OwnerPtr<InplaceEditSharedCameraInfo> Camera()
{
    auto c = NewOwner<InplaceEditSharedCameraInfo>();
    c->SetType(2);
    c->SetPosition({0, 5, 3});
    c->SetDirection({0, -1, 0});
    c->SetUpDirection({0, 0, 1});
    c->SetNearDist(0.1);
    c->SetFarDist(1000);
    c->SetFieldOfView(0.8);
    c->SetAspectRatio(1.6);
    c->SetOrthoWindowHeight(42);
    return c;
}

// Compares the doubles exactly, without a tolerance. 0.1, 0.8 and 1.6 have no exact binary form,
// so a value narrowed to float on the way would no longer equal its literal.
void CheckCamera(const InplaceEditSharedCameraInfo& c)
{
    EXPECT_EQ(c.GetType(), 2);
    EXPECT_EQ(c.GetPosition(), Vector3d(0, 5, 3));
    EXPECT_EQ(c.GetDirection(), Vector3d(0, -1, 0));
    EXPECT_EQ(c.GetUpDirection(), Vector3d(0, 0, 1));
    EXPECT_EQ(c.GetNearDist(), 0.1);
    EXPECT_EQ(c.GetFarDist(), 1000);
    EXPECT_EQ(c.GetFieldOfView(), 0.8);
    EXPECT_EQ(c.GetAspectRatio(), 1.6);
    EXPECT_EQ(c.GetOrthoWindowHeight(), 42);
}

// Builds a small tree with a mesh and a group at the top and a reference inside the group. The ids
// count up from id: Shape(1000) is element 1000 with style 1001, material 1002 and a reference to
// 1003. Two shapes whose ids are less than four apart would therefore share some of them.
OwnerPtr<IGraphicsElementShape> Shape(std::int64_t id)
{
    auto shape = IGraphicsElementShape::Create(ElementId(id));
    auto mesh = IGraphicsMesh::Create();
    // Three corners as x, y, z triples, in floats; CheckShape reads them back through the float
    // getter.
    mesh->SetVertices(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});
    mesh->SetTriangleIndices({0, 1, 2});
    mesh->SetGraphicsStyleId(ElementId(id + 1));
    mesh->SetGraphicsMaterialId(ElementId(id + 2));
    // Ownership of the mesh passes to the shape here, so its fields are set before this line. The
    // order of the AddChild calls matters as well: CheckShape expects the mesh at index 0 and the
    // group at index 1.
    shape->AddChild(std::move(mesh));
    auto group = IGraphicsNodeGroup::Create();
    // The reference sits one level down, so code that looks only at the direct children of the
    // shape misses it.
    group->AddChild(IGraphicsElementShapeReference::Create(ElementId(id + 3), Matrix4d::MakeTranslate({1, 2, 3})));
    shape->AddChild(std::move(group));
    // The box is set by hand to the extent of the triangle, flat in z; the translated reference is
    // not counted in it.
    shape->SetBox(Box3d({0, 0, 0}, {1, 1, 0}));
    return shape;
}

// Takes the id given to Shape and works out the others from it.
void CheckShape(const IGraphicsElementShape* shape, std::int64_t id)
{
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->GetElementId(), ElementId(id));
    EXPECT_EQ(shape->GetBox(), Box3d({0, 0, 0}, {1, 1, 0}));
    // The list must hold style, material and reference in this order, without the shape's own id:
    // for 1000 it is 1001, 1002, 1003. The last one is found only by descending into the group.
    EXPECT_EQ(shape->GetReferencedElementIds(),
              (std::vector<ElementId>{ElementId(id + 1), ElementId(id + 2), ElementId(id + 3)}));
    // Fatal, because the lines below fetch children by index.
    ASSERT_EQ(shape->GetChildCount(), 2);
    // The cast checks that the child came back as the right class and not merely as some node. The
    // same is done for the group, through its base class, and for the reference.
    const auto* mesh = dynamic_cast<const IGraphicsMesh*>(shape->GetChild(0));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetFloatVertices(), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(mesh->GetTriangleIndices(), (std::vector<std::uint32_t>{0, 1, 2}));
    const auto* group = dynamic_cast<const IGraphicsGroupBase*>(shape->GetChild(1));
    ASSERT_TRUE(group);
    const auto* ref = dynamic_cast<const IGraphicsElementShapeReference*>(group->GetChild(0));
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->GetTransform(), Matrix4d::MakeTranslate({1, 2, 3}));
}

// Ties the parts of a sample to one class, so that the name, and the class looked for by the last
// function, cannot drift apart. That last function gives the address of the object as a T, or null
// for an object of another class, without the caller having to know T.
template <typename T>
MessageSample Sample(std::function<OwnerPtr<NdbObject>()> make, std::function<void(const NdbObject&)> check)
{
    return {T::ClassType().GetName(), std::move(make), std::move(check),
            [](const NdbObject& o) -> const void* { return o.QueryObject(T::ClassType()); }};
}

// The lambdas capture nothing, so each call of a maker builds a fresh message and the samples do
// not affect one another. Makers convert to OwnerPtr<NdbObject> explicitly, which gives all of
// them the same return type. To add a message, push one more Sample whose check covers each field
// its maker sets.
std::vector<MessageSample> BuildSamples()
{
    std::vector<MessageSample> s;

    s.push_back(Sample<EditFamilySharedContent>(
                 [] {
                     auto c = NewOwner<EditFamilySharedContent>();
                     // This GUID is written without braces, while the one in the
                     // LoadFamilyToProjectSharedContent sample has them. Both checks expect the
                     // text unchanged, so neither form may be rewritten into the other.
                     c->SetMainServiceGuid(L"0123ABCD-4567-89EF-0123-456789ABCDEF");
                     c->SetMainDocumentPath(L"/tmp/corvid/docs/项目一");
                     c->SetEditFamilyFilePath(L"/data/families/独立基础.cvfam");
                     c->SetFamilyName(L"独立基础");
                     return OwnerPtr<NdbObject>(std::move(c));
                 },
                 [](const NdbObject& o) {
                     const auto& c = As<EditFamilySharedContent>(o);
                     EXPECT_EQ(c.GetMainServiceGuid(), L"0123ABCD-4567-89EF-0123-456789ABCDEF");
                     EXPECT_EQ(c.GetMainDocumentPath(), L"/tmp/corvid/docs/项目一");
                     EXPECT_EQ(c.GetEditFamilyFilePath(), L"/data/families/独立基础.cvfam");
                     EXPECT_EQ(c.GetFamilyName(), L"独立基础");
                 }));

    s.push_back(Sample<InplaceEditSharedContent>(
                 [] {
                     auto c = NewOwner<InplaceEditSharedContent>();
                     c->SetCategoryId(Category(1, L"柱帽"));
                     c->SetCurrentViewName(L"标高 1");
                     c->SetEditFamilyFilePath(L"/tmp/inplace/柱帽.cvfam");
                     // Larger than 32 bits can hold (4294967295 at most), so an id cut to 32 bits
                     // fails the check.
                     c->SetEditingElementId(ElementId(123456789012LL));
                     c->SetFamilyName(L"柱帽");
                     // A fraction, a negative number and a large one, each in its own component.
                     c->SetInsertionPoint({10, -2.5, 3000});
                     std::vector<OwnerPtr<InplaceEditSharedModelViewInfo>> views;
                     views.push_back(View(L"PlanViewType", L"标高 1", BuiltInViewType::Plan, 1, true));
                     // An empty slot between two real views. It must keep its place: the check
                     // expects three entries with null at index 1, so dropping nulls would fail on
                     // the size.
                     views.push_back(nullptr);
                     views.push_back(View(L"View3DViewType", L"三维", BuiltInViewType::ThreeD, 2, false));
                     c->SetViewInfos(std::move(views));
                     // Above 32767, so a port that passed through a signed 16-bit number would
                     // come back negative.
                     c->SetProjectAppPort(54321);
                     return OwnerPtr<NdbObject>(std::move(c));
                 },
                 [](const NdbObject& o) {
                     const auto& c = As<InplaceEditSharedContent>(o);
                     EXPECT_EQ(c.GetCategoryId(), Category(1, L"柱帽"));
                     EXPECT_EQ(c.GetCategoryId().GetName(), L"柱帽");
                     EXPECT_EQ(c.GetCurrentViewName(), L"标高 1");
                     EXPECT_EQ(c.GetEditFamilyFilePath(), L"/tmp/inplace/柱帽.cvfam");
                     EXPECT_EQ(c.GetEditingElementId(), ElementId(123456789012LL));
                     EXPECT_EQ(c.GetFamilyName(), L"柱帽");
                     EXPECT_EQ(c.GetInsertionPoint(), Vector3d(10, -2.5, 3000));
                     EXPECT_EQ(c.GetProjectAppPort(), 54321);
                     // Stops this check before the indexing below could run past a shorter list.
                     ASSERT_EQ(c.GetViewInfos().size(), 3u);
                     CheckView(c.GetViewInfos()[0].get(), L"PlanViewType", L"标高 1", BuiltInViewType::Plan, 1, true);
                     EXPECT_FALSE(c.GetViewInfos()[1]);
                     CheckView(c.GetViewInfos()[2].get(), L"View3DViewType", L"三维", BuiltInViewType::ThreeD, 2, false);
                 }));

    // The same kind of view as nested in the sample above, here as the outermost object of a
    // message.
    s.push_back(Sample<InplaceEditSharedModelViewInfo>(
                 [] { return OwnerPtr<NdbObject>(View(L"SectionViewType", L"剖面 1", BuiltInViewType::Section, 7, true)); },
                 [](const NdbObject& o) {
                     CheckView(&As<InplaceEditSharedModelViewInfo>(o), L"SectionViewType", L"剖面 1",
                               BuiltInViewType::Section, 7, true);
                 }));

    s.push_back(Sample<InplaceEditSharedViewContent>(
                 [] {
                     auto c = NewOwner<InplaceEditSharedViewContent>();
                     c->SetViewName(L"三维");
                     c->SetCameraInfo(Camera());
                     auto style = IGraphicsStyleData::Create();
                     style->SetColor({200, 10, 10});
                     // The same style object is added twice, with its line width changed in
                     // between. The check expects width 1 under 501 and 4 under 500, so
                     // AddStyleInfo has to store the state at the time of the call and not the
                     // pointer. Ownership of the style stays with this lambda.
                     c->AddStyleInfo(ElementId(501), style.get());
                     style->SetLineWidth(4);
                     c->AddStyleInfo(ElementId(500), style.get());
                     auto material = IGraphicsMaterialData::Create();
                     material->SetName(L"混凝土");
                     material->SetTextureName(L"concrete");
                     c->AddMaterialInfo(ElementId(600), material.get());
                     auto info = NewOwner<InplaceEditSharedElementInfo>();
                     info->SetCategoryUid(Category(2, L"墙"));
                     info->SetGRep(Shape(1000));
                     c->GetSharedElementInfosFW().push_back(std::move(info));
                     // The list covers three cases: an element with a category and a shape, an
                     // empty slot, and an element with a category but no shape. The check looks
                     // for them by position, so the order of the push_back calls counts.
                     c->GetSharedElementInfosFW().push_back(nullptr);
                     auto bare = NewOwner<InplaceEditSharedElementInfo>();
                     bare->SetCategoryUid(Category(3, L"板"));
                     c->GetSharedElementInfosFW().push_back(std::move(bare));
                     return OwnerPtr<NdbObject>(std::move(c));
                 },
                 [](const NdbObject& o) {
                     const auto& c = As<InplaceEditSharedViewContent>(o);
                     EXPECT_EQ(c.GetViewName(), L"三维");
                     ASSERT_TRUE(c.GetCameraInfo());
                     CheckCamera(*c.GetCameraInfo());
                     ASSERT_EQ(c.GetStyleInfos().size(), 2u);
                     EXPECT_EQ(c.GetStyleInfos().at(ElementId(500))->GetLineWidth(), 4);
                     // The width was not yet set when 501 was added, so 1 is what a new style
                     // starts with. The lookup by at() throws when an id is missing, which also
                     // ends the check.
                     EXPECT_EQ(c.GetStyleInfos().at(ElementId(501))->GetLineWidth(), 1);
                     EXPECT_EQ(c.GetStyleInfos().at(ElementId(501))->GetColor(), Color(200, 10, 10));
                     ASSERT_EQ(c.GetMaterialInfos().size(), 1u);
                     EXPECT_EQ(c.GetMaterialInfos().at(ElementId(600))->GetName(), L"混凝土");
                     EXPECT_EQ(c.GetMaterialInfos().at(ElementId(600))->GetTextureName(), L"concrete");
                     const auto& infos = c.GetSharedElementInfos();
                     ASSERT_EQ(infos.size(), 3u);
                     ASSERT_TRUE(infos[0]);
                     EXPECT_EQ(infos[0]->GetCategoryUid(), Category(2, L"墙"));
                     CheckShape(infos[0]->GetGRep(), 1000);
                     EXPECT_FALSE(infos[1]);
                     ASSERT_TRUE(infos[2]);
                     EXPECT_EQ(infos[2]->GetCategoryUid(), Category(3, L"板"));
                     // A missing shape has to stay null and must not turn into an empty one.
                     EXPECT_FALSE(infos[2]->GetGRep());
                 }));

    // Camera and CheckCamera also serve the view content above, so a change to either affects both
    // samples.
    s.push_back(Sample<InplaceEditSharedCameraInfo>([] { return OwnerPtr<NdbObject>(Camera()); },
                 [](const NdbObject& o) { CheckCamera(As<InplaceEditSharedCameraInfo>(o)); }));

    // Uses 2000 where the view content uses 1000, which keeps the ids of the two shapes apart.
    s.push_back(Sample<InplaceEditSharedElementInfo>(
                 [] {
                     auto c = NewOwner<InplaceEditSharedElementInfo>();
                     c->SetCategoryUid(Category(4, L"梁"));
                     c->SetGRep(Shape(2000));
                     return OwnerPtr<NdbObject>(std::move(c));
                 },
                 [](const NdbObject& o) {
                     const auto& c = As<InplaceEditSharedElementInfo>(o);
                     EXPECT_EQ(c.GetCategoryUid(), Category(4, L"梁"));
                     CheckShape(c.GetGRep(), 2000);
                 }));

    s.push_back(Sample<InplaceEditSharedJournalContent>(
                 [] {
                     auto c = NewOwner<InplaceEditSharedJournalContent>();
                     // Keys and values mix ASCII with Chinese text, so both sides of an entry have
                     // to survive as wide text.
                     c->SetJournalMessage({{L"Command", L"cvEnterInplaceEditMode"}, {L"参数", L"值 1"}, {L"", L"empty key"}});
                     return OwnerPtr<NdbObject>(std::move(c));
                 },
                 [](const NdbObject& o) {
                     const InplaceEditSharedJournalContent::JournalMessage expected{
                         {L"Command", L"cvEnterInplaceEditMode"}, {L"参数", L"值 1"}, {L"", L"empty key"}};
                     // Compares the whole container at once, so an extra entry fails just as a
                     // missing or altered one does.
                     EXPECT_EQ(As<InplaceEditSharedJournalContent>(o).GetJournalMessage(), expected);
                 }));

    // Every field is plain text, so each value names its field and ends in its own digit; two
    // fields read in the wrong order then fail with a message that shows which ones.
    s.push_back(Sample<UserDataSharedContent>(
                 [] {
                     auto c = NewOwner<UserDataSharedContent>();
                     c->SetGlobalId(L"global-1");
                     c->SetUserId(L"user-2");
                     c->SetDeviceId(L"device-3");
                     c->SetCloudTextureLibToken(L"token-4");
                     c->SetCloudTextureLibId(L"lib-5");
                     c->SetCloudTextureLibProductCode(L"product-6");
                     return OwnerPtr<NdbObject>(std::move(c));
                 },
                 [](const NdbObject& o) {
                     const auto& c = As<UserDataSharedContent>(o);
                     EXPECT_EQ(c.GetGlobalId(), L"global-1");
                     EXPECT_EQ(c.GetUserId(), L"user-2");
                     EXPECT_EQ(c.GetDeviceId(), L"device-3");
                     EXPECT_EQ(c.GetCloudTextureLibToken(), L"token-4");
                     EXPECT_EQ(c.GetCloudTextureLibId(), L"lib-5");
                     EXPECT_EQ(c.GetCloudTextureLibProductCode(), L"product-6");
                 }));

    s.push_back(Sample<LoadFamilyToProjectSharedContent>(
                 [] {
                     auto c = NewOwner<LoadFamilyToProjectSharedContent>();
                     c->SetRequestPort(40001);
                     c->SetMainServiceGuid(L"{FEDCBA98-7654-3210-FEDC-BA9876543210}");
                     // Added with b before a, while the expected map lists a first. The two must
                     // compare equal, so the result may not depend on the order of adding.
                     c->AddMainDocumentPathToNameMap(L"/tmp/corvid/docs/b", L"项目二.cvproj");
                     c->AddMainDocumentPathToNameMap(L"/tmp/corvid/docs/a", L"项目一.cvproj");
                     return OwnerPtr<NdbObject>(std::move(c));
                 },
                 [](const NdbObject& o) {
                     const auto& c = As<LoadFamilyToProjectSharedContent>(o);
                     EXPECT_EQ(c.GetRequestPort(), 40001);
                     EXPECT_EQ(c.GetMainServiceGuid(), L"{FEDCBA98-7654-3210-FEDC-BA9876543210}");
                     const LoadFamilyToProjectSharedContent::PathToNameMap expected{
                         {L"/tmp/corvid/docs/a", L"项目一.cvproj"}, {L"/tmp/corvid/docs/b", L"项目二.cvproj"}};
                     EXPECT_EQ(c.GetMainDocumentPathToNameMap(), expected);
                 }));

    // The port goes in through the constructor, as there is no other field to fill.
    s.push_back(Sample<RpcServerInfo>([] { return OwnerPtr<NdbObject>(NewOwner<RpcServerInfo>(61234)); },
                 [](const NdbObject& o) { EXPECT_EQ(As<RpcServerInfo>(o).GetPort(), 61234); }));
    s.push_back(Sample<InplaceEditSharedFinishAnswer>(
                 [] {
                     auto c = NewOwner<InplaceEditSharedFinishAnswer>();
                     // The outcome is compared as an enumerator, next to texts that differ from
                     // one another, so a text stored in the wrong field is caught too.
                     c->SetOutcome(InplaceEditSharedFinishAnswer::Outcome::ProjectBusy);
                     c->SetFamilyFilePath(L"/run/corvid/editor-families/柱帽新.cvfam");
                     c->SetFamilyName(L"柱帽新");
                     c->SetProjectName(L"sample-project.cvproj");
                     return OwnerPtr<NdbObject>(std::move(c));
                 },
                 [](const NdbObject& o) {
                     const auto& c = As<InplaceEditSharedFinishAnswer>(o);
                     EXPECT_EQ(c.GetOutcome(), InplaceEditSharedFinishAnswer::Outcome::ProjectBusy);
                     EXPECT_EQ(c.GetFamilyFilePath(), L"/run/corvid/editor-families/柱帽新.cvfam");
                     EXPECT_EQ(c.GetFamilyName(), L"柱帽新");
                     EXPECT_EQ(c.GetProjectName(), L"sample-project.cvproj");
                 }));
    s.push_back(Sample<EditFamilySharedLoadAnswer>(
                 [] {
                     auto c = NewOwner<EditFamilySharedLoadAnswer>();
                     c->SetOutcome(EditFamilySharedLoadAnswer::Outcome::LoadFailed);
                     c->SetFamilyName(L"柱帽1");
                     c->SetProjectName(L"sample-project.cvproj");
                     // Holds full-width punctuation beside Chinese and ASCII characters, so the
                     // text changes between one and three bytes per character when written as
                     // UTF-8.
                     c->SetReason(L"文件已损坏：柱帽1.cvfam（校验和不符）");
                     return OwnerPtr<NdbObject>(std::move(c));
                 },
                 [](const NdbObject& o) {
                     const auto& c = As<EditFamilySharedLoadAnswer>(o);
                     EXPECT_EQ(c.GetOutcome(), EditFamilySharedLoadAnswer::Outcome::LoadFailed);
                     EXPECT_EQ(c.GetFamilyName(), L"柱帽1");
                     EXPECT_EQ(c.GetProjectName(), L"sample-project.cvproj");
                     EXPECT_EQ(c.GetReason(), L"文件已损坏：柱帽1.cvfam（校验和不符）");
                 }));
    return s;
}

} // namespace

// The list is built at the first call and kept until the program ends, so references to it and its
// samples stay valid. The language makes the initialisation of a local static safe against
// concurrent first calls. It also puts off the ClassType() calls in Sample until somebody asks for
// the list.
const std::vector<MessageSample>& MessageSamples()
{
    static const std::vector<MessageSample> samples = BuildSamples();
    return samples;
}

} // namespace corvid::test

// What the family editor is shown of the project around an in-place family: which view, its
// camera, the surrounding graphics moved to the insertion point with shared geometry resolved,
// and the styles and materials they use; the project's views; free family names.
#include "ModelFixtures.h"
#include "TestSupport.h"

#include "ComponentEditProjectState.h"
#include "UiInplaceEditModeProjectUtil.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/IApplication.h"
#include "qolt/ICamera.h"
#include "qolt/ICanvas.h"
#include "qolt/IDocument.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsStyle.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/IPlane.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/Matrix4d.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qolt;
namespace mf = corvid::test;
using corvid::test::DebugWarningCapture;

namespace {

using Cat = BuiltInCategoryUniIdentities;

// Counts the shape references left in a graphics tree by walking down through its groups. A null
// node counts 0, so a child slot may be empty. The resolving test expects 0 once everything is
// resolved and 1 where a cycle stays.
int CountReferences(const IGraphicsNode* node)
{
    if (!node)
        return 0;
    // A reference ends the walk here: it counts as one, and what it points to is not looked up.
    // The count therefore speaks of this tree alone, not of the shared elements behind it.
    if (node->GetType() == GraphicsNodeType::ElementShapeReference)
        return 1;
    int count = 0;
    if (auto* group = dynamic_cast<const IGraphicsGroupBase*>(node))
        for (int i = 0; i < group->GetChildCount(); ++i)
            count += CountReferences(group->GetChild(i));
    return count;
}

// Sums the vertex and index storage of the meshes below a node. A mesh is a leaf here and returns
// at once; a group adds up its children; anything else, a null pointer included, fails both casts
// and gives 0. The estimate test compares this sum with the utility's own count, so both must
// count the same arrays.
std::uint64_t MeshBytes(const IGraphicsNode* node)
{
    // Float and double vertices are both added, so the sum holds whichever of the two arrays a
    // mesh fills.
    if (const auto* mesh = dynamic_cast<const IGraphicsMesh*>(node))
        return mesh->GetFloatVertices().size() * sizeof(float) + mesh->GetDoubleVertices().size() * sizeof(double)
               + mesh->GetTriangleIndices().size() * sizeof(std::uint32_t);
    std::uint64_t bytes = 0;
    if (const auto* group = dynamic_cast<const IGraphicsGroupBase*>(node))
        for (int i = 0; i < group->GetChildCount(); ++i)
            bytes += MeshBytes(group->GetChild(i));
    return bytes;
}

// The box of the geometry itself (not a stored box).
Box3d GeometryBox(const IGraphicsElementShape* shape)
{
    // The merge starts from a default box, which must not pull the origin in: otherwise the nested
    // shape could not come out as (4, 99, 0) to (5, 100, 1).
    Box3d box;
    for (int i = 0; i < shape->GetChildCount(); ++i)
        box.Merge(shape->GetChild(i)->GetBox());
    return box;
}

// Builds a shape whose sole content is one reference, placed by the given transform. The reference
// sits inside a group, not directly under the shape, so code that resolves it has to descend at
// least one level. The caller owns the result.
OwnerPtr<IGraphicsElementShape> ShapeReferring(const ElementId& referenced, const Matrix4d& transform)
{
    auto shape = IGraphicsElementShape::Create(ElementId::InvalidID);
    auto group = IGraphicsNodeGroup::Create();
    group->AddChild(IGraphicsElementShapeReference::Create(referenced, transform));
    shape->AddChild(std::move(group));
    return shape;
}

// Builds a new project for each test, with a small scene whose counts and coordinates the tests
// rely on: 13 surrounding elements, 12 of them ending in a mesh, one style and one material.
// Adding an element or a view to SetUp changes the expected numbers in several tests.
class ViewContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = std::make_unique<MainWindow>();
        m_doc = IApplication::Get()->NewDocument(DocumentKind::Project);
        m_style = IGraphicsStyle::Create(m_doc, L"混凝土", IGraphicsStyleData::Create())->GetElementId();
        m_material = IGraphicsMaterial::Create(m_doc, L"C30", IGraphicsMaterialData::Create())->GetElementId();

        // Shared block B (a unit box); C refers to B moved by (5, 0, 0); D refers to itself.
        const ElementId b = IGenericElement::CreateWithShape(m_doc, Cat::BICU_SHARED_GEOMETRY, L"B",
                                                             mf::MakeBoxShape({0, 0, 0}, {1, 1, 1}, m_style, m_material))
                                ->GetElementId();
        const ElementId c = IGenericElement::CreateWithShape(m_doc, Cat::BICU_SHARED_GEOMETRY, L"C",
                                                             ShapeReferring(b, Matrix4d::MakeTranslate({5, 0, 0})))
                                ->GetElementId();
        // D is created with an empty shape first, because a reference to itself needs its element
        // id, and that exists only after creation.
        IGenericElement* d = IGenericElement::CreateWithShape(m_doc, Cat::BICU_SHARED_GEOMETRY, L"D",
                                                              IGraphicsElementShape::Create(ElementId::InvalidID));
        d->SetModelShape(ShapeReferring(d->GetElementId(), Matrix4d::MakeTranslate({1, 0, 0})));

        // The surroundings: a box at 0..2, one placing C at (0, 100, 0), one referring to D,
        // and ten more boxes, all of one style.
        m_box = IGenericElement::CreateWithShape(m_doc, Cat::BICU_COLUMN_CAP, L"box",
                                                 mf::MakeBoxShape({0, 0, 0}, {2, 2, 2}, m_style))
                    ->GetElementId();
        m_nested = IGenericElement::CreateWithShape(m_doc, Cat::BICU_COLUMN_SUPPORT, L"nested",
                                                    ShapeReferring(c, Matrix4d::MakeTranslate({0, 100, 0})))
                       ->GetElementId();
        m_cyclic = IGenericElement::CreateWithShape(m_doc, Cat::BICU_STEP_INS, L"cyclic",
                                                    ShapeReferring(d->GetElementId(), Matrix4d::Identity()))
                       ->GetElementId();
        for (int i = 0; i < 10; ++i)
            IGenericElement::CreateWithShape(m_doc, Cat::BICU_POINT_FAMILY, L"more",
                                             mf::MakeBoxShape({10.0 * i, 50, 0}, {10.0 * i + 1, 51, 1}, m_style));

        // The work plane lies at height 3, off the origin, so that the view list test can tell a
        // copied plane from a default one.
        m_plan = IModelView::Create(m_doc, L"PlanViewType", L"1F平面", BuiltInViewType::Plan);
        m_plan->SetWorkPlane(IPlane::Create({0, 0, 3}, {0, 0, 1}));
        // A second view of the same type and name, which hides the box: the first one counts.
        IModelView::Create(m_doc, L"PlanViewType", L"1F平面", BuiltInViewType::Plan)->SetElementHidden(m_box, true);
        m_threeD = IModelView::Create(m_doc, L"View3DViewType", L"三维视图", BuiltInViewType::ThreeD);
        IModelView::Create(m_doc, L"ElevationViewType", L"南立面", BuiltInViewType::Elevation);
        // Only the plan is open in a window.
        m_uiDoc = IUiDocumentViewManager::Get()->OpenUiDocument(m_doc, {m_plan->GetElementId()});

        // The insertion point lives in a state object reached through a global Get(), not in the
        // document. It is set anew here so that a test which replaces it, as the camera test does,
        // does not affect the next one.
        auto start = NewOwner<InplaceEditSharedContent>();
        start->SetInsertionPoint({1, 1, 0});
        ComponentEditProjectState::Get()->SetInplaceEditSharedContent(std::move(start));
        // The selection is global as well, and a single selected element is left out of the
        // content, so each test starts with none.
        ISelection::Get()->Clear(m_doc);
    }

    void TearDown() override
    {
        // Things are taken down in the reverse of the order SetUp made them: the opened views,
        // then the documents, then the main window.
        IUiDocumentViewManager::Get()->CloseAllUiDocuments();
        IApplication::Get()->CloseAllDocuments();
        m_window.reset();
    }

    // Asks for a view by type name and name alone. The built-in type is passed as Invalid, so a
    // request that succeeds shows that the lookup does not depend on it. The result is null when
    // no view matches.
    OwnerPtr<InplaceEditSharedViewContent> Content(const std::wstring& type, const std::wstring& name)
    {
        return UiInplaceEditModeProjectUtil::GetSharedViewContent(m_doc, InplaceEditSharedModelViewInfo(type, name,
                                                                                                        BuiltInViewType::Invalid));
    }

    // Finds what was sent for one project element, or null if nothing was. The match is on the id
    // the sent shape carries, so it also finds shapes that ShapeReferring built with an invalid
    // id. The returned pointer is not owned; keep the content alive while using it.
    const IGraphicsElementShape* SentShape(const InplaceEditSharedViewContent& content, const ElementId& id)
    {
        for (const auto& info : content.GetSharedElementInfos())
            if (info && info->GetGRep() && info->GetGRep()->GetElementId() == id)
                return info->GetGRep();
        return nullptr;
    }

    // Replaces the whole selection of the document with the given elements. An empty list
    // therefore clears it, and the rows of a test do not add up.
    void Select(std::vector<ElementId> ids)
    {
        GraphicsNodeReferenceOwnerPtrSet refs;
        for (const ElementId& id : ids)
            refs.insert(IGraphicsNodeReference::Create(id, GraphicsNodeId()));
        ISelection::Get()->ReplaceAll(m_doc, refs);
    }

    std::unique_ptr<MainWindow> m_window;
    // The raw pointers below are not owned by the fixture. They are set in SetUp and must not be
    // used once TearDown has closed the documents.
    IDocument* m_doc = nullptr;
    IUiDocument* m_uiDoc = nullptr;
    IModelView* m_plan = nullptr;
    IModelView* m_threeD = nullptr;
    ElementId m_style, m_material, m_box, m_nested, m_cyclic;
};

} // namespace

TEST_F(ViewContentTest, AViewIsFoundByItsExactTypeNameAndName)
{
    struct Row {
        const char* name;
        std::wstring type, view;
    };
    // Each row is one step away from an existing view. In the first two, both names exist in the
    // project but not together, so a lookup that checked just one of them would wrongly succeed.
    const Row rows[] = {
        {"type differs", L"View3DViewType", L"1F平面"},
        {"name differs", L"PlanViewType", L"三维视图"},
        {"case of the type differs", L"planviewtype", L"1F平面"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The capture is made anew for every row, so a warning from an earlier row cannot satisfy
        // this one.
        DebugWarningCapture warnings;
        EXPECT_EQ(Content(row.type, row.view), nullptr);
        EXPECT_TRUE(warnings.Contains(L"项目中未找到相应的视图：" + row.view));
    }
    // Of two views of one type and name the first in the document's order is used.
    auto content = Content(L"PlanViewType", L"1F平面");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->GetViewName(), L"1F平面");
    // The twin view hides the box, so finding the box in the content proves that the first view
    // was used.
    EXPECT_NE(SentShape(*content, m_box), nullptr);
}

TEST_F(ViewContentTest, TheCameraIsMovedByMinusTheInsertionPointAndOnlyAnOpenViewHasOne)
{
    // This is the live camera of the open plan. The loop changes it in place, and each new request
    // has to pick up the current values.
    ICamera* camera = m_uiDoc->GetUiViewByModelViewId(m_plan->GetElementId())->GetCanvas()->GetCamera();
    camera->SetPosition({10, 5, 3});
    auto start = NewOwner<InplaceEditSharedContent>();
    // With the camera at (10, 5, 3), moving by minus (10, 0, 0) gives the (0, 5, 3) expected
    // below. The three coordinates differ, so a swapped axis would show.
    start->SetInsertionPoint({10, 0, 0});
    ComponentEditProjectState::Get()->SetInplaceEditSharedContent(std::move(start));

    // Each of the camera's values, none of them a default, goes over as it is; only the
    // position is moved.
    struct Camera {
        const char* name;
        CameraType type;
        Vector3d direction, up;
        double nearDist, farDist, fieldOfView, orthoHeight;
    };
    const Camera cameras[] = {
        {"perspective", CameraType::Perspective, {1, 0, 0}, {0, 0, 1}, 0.5, 900, 40, 77},
        {"orthographic", CameraType::Orthographic, {0, 1, 0}, {1, 0, 0}, 2, 1500, 55, 12},
    };
    for (const Camera& c : cameras) {
        SCOPED_TRACE(c.name);
        camera->SetType(c.type);
        // The setters report whether they took the value. They are asserted because a refused one
        // would leave the old value in the camera and blur what the comparison below shows.
        ASSERT_TRUE(camera->SetDirections(c.direction, c.up));
        ASSERT_TRUE(camera->SetNearFar(c.nearDist, c.farDist));
        // Field of view and orthographic height are both set for both camera types, so the one a
        // projection does not need is checked to go over too.
        ASSERT_TRUE(camera->SetFieldOfView(c.fieldOfView));
        ASSERT_TRUE(camera->SetOrthoWindowHeight(c.orthoHeight));
        auto content = Content(L"PlanViewType", L"1F平面");
        ASSERT_NE(content, nullptr);
        const InplaceEditSharedCameraInfo* sent = content->GetCameraInfo();
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->GetPosition(), Vector3d(0, 5, 3));
        EXPECT_EQ(sent->GetType(), int(c.type));
        EXPECT_EQ(sent->GetDirection(), c.direction);
        EXPECT_EQ(sent->GetUpDirection(), c.up);
        EXPECT_EQ(sent->GetNearDist(), c.nearDist);
        EXPECT_EQ(sent->GetFarDist(), c.farDist);
        EXPECT_EQ(sent->GetFieldOfView(), c.fieldOfView);
        EXPECT_EQ(sent->GetOrthoWindowHeight(), c.orthoHeight);
        // The aspect ratio is not set by the test, so it is compared with the camera's own value.
        // The check after it rules out two zeros agreeing.
        EXPECT_EQ(sent->GetAspectRatio(), camera->GetAspectRatio());
        EXPECT_GT(sent->GetAspectRatio(), 0.0);
    }
    auto content = Content(L"PlanViewType", L"1F平面");
    ASSERT_NE(content, nullptr);

    // The 3D view is open in no window: no camera, the rest all the same.
    auto notOpen = Content(L"View3DViewType", L"三维视图");
    ASSERT_NE(notOpen, nullptr);
    EXPECT_EQ(notOpen->GetCameraInfo(), nullptr);
    // Neither view hides anything, so the open and the unopened view must send the same number of
    // elements.
    EXPECT_EQ(notOpen->GetSharedElementInfos().size(), content->GetSharedElementInfos().size());
    EXPECT_EQ(notOpen->GetStyleInfos().size(), 1u);
}

TEST_F(ViewContentTest, SurroundingGraphicsAreMovedAndSharedGeometryIsResolved)
{
    // The capture has to exist before the request, since the warning about the cycle is raised
    // while the content is built.
    DebugWarningCapture warnings;
    auto content = Content(L"PlanViewType", L"1F平面");
    ASSERT_NE(content, nullptr);
    // The box, the nested one, the cyclic one and the ten more make 13. The shared blocks B, C and
    // D are not sent as elements of their own.
    EXPECT_EQ(content->GetSharedElementInfos().size(), 13u);

    // A box at 0..2 with the insertion point at (1, 1, 0): sent at -1..1, -1..1, 0..2, its
    // geometry moved the same way.
    const IGraphicsElementShape* box = SentShape(*content, m_box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetBox(), Box3d({-1, -1, 0}, {1, 1, 2}));
    EXPECT_EQ(GeometryBox(box), Box3d({-1, -1, 0}, {1, 1, 2}));
    // B, C and D were created before the box, so the box being first also shows that they were
    // passed over.
    EXPECT_EQ(content->GetSharedElementInfos().front()->GetCategoryUid(), Cat::BICU_COLUMN_CAP);

    // C inside the shape, B inside C: both resolved, each placed by its own transform.
    const IGraphicsElementShape* nested = SentShape(*content, m_nested);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(CountReferences(nested), 0);
    // B spans 0..1 on each axis. C moves it by 5 in x to 5..6, the nested element by 100 in y to
    // 100..101, and the insertion point takes 1 off x and y: 4..5, 99..100, 0..1.
    EXPECT_EQ(GeometryBox(nested), Box3d({4, 99, 0}, {5, 100, 1}));

    // A reference that comes back to itself stays a reference, and the request still ends.
    const IGraphicsElementShape* cyclic = SentShape(*content, m_cyclic);
    ASSERT_NE(cyclic, nullptr);
    EXPECT_EQ(CountReferences(cyclic), 1);
    EXPECT_TRUE(warnings.Contains(L"引用嵌套过深或循环引用"));

    // The document is read, not changed.
    const IElement* original = m_doc->GetElement(m_box);
    // If the shift had been applied to the document's own shape and not to a copy, this box would
    // read -1..1 in x and y.
    EXPECT_EQ(original->GetElementModelShape()->GetGraphicsElementShape()->GetBox(), Box3d({0, 0, 0}, {2, 2, 2}));
}

// The size the launcher tells the editor for its first view: the mesh bytes that view's content
// holds, shared geometry counted at each of its places (nested, and a cycle counting nothing).
TEST_F(ViewContentTest, TheEstimateOfAViewIsTheMeshBytesItsContentHolds)
{
    auto content = Content(L"PlanViewType", L"1F平面");
    ASSERT_NE(content, nullptr);
    std::uint64_t sent = 0;
    for (const auto& info : content->GetSharedElementInfos())
        sent += MeshBytes(info->GetGRep());
    // Without this, an empty view would let the equality below pass as 0 against 0.
    ASSERT_GT(sent, 0u);
    // Leaves out the third argument, the amount that is enough, so the count runs over the whole
    // view.
    const auto estimate = [&](const std::wstring& type, const std::wstring& name) {
        return UiInplaceEditModeProjectUtil::EstimateSharedViewContentBytes(
            m_doc, InplaceEditSharedModelViewInfo(type, name, BuiltInViewType::Invalid));
    };
    EXPECT_EQ(estimate(L"PlanViewType", L"1F平面"), sent);
    // No view has this name. The estimate then answers 0, where the content request gives null.
    EXPECT_EQ(estimate(L"PlanViewType", L"2F平面"), 0u);
    // Counting stops at the first shape that reaches what is enough.
    const std::uint64_t first = UiInplaceEditModeProjectUtil::EstimateSharedViewContentBytes(
        m_doc, InplaceEditSharedModelViewInfo(L"PlanViewType", L"1F平面", BuiltInViewType::Invalid), 1);
    // With 1 byte as enough, the first shape holding a mesh already reaches it. Whole shapes are
    // counted, so the result may exceed the limit, but it stays below the sum over the view's
    // twelve shapes with meshes.
    EXPECT_GE(first, 1u);
    EXPECT_LT(first, sent);
}

TEST_F(ViewContentTest, StylesAndMaterialsAreListedOnce)
{
    auto content = Content(L"PlanViewType", L"1F平面");
    ASSERT_NE(content, nullptr);
    // Twelve of the sent shapes use this style, yet it is listed once. The size is asserted, not
    // just expected, because the next line reads the first entry, which an empty list does not
    // have.
    ASSERT_EQ(content->GetStyleInfos().size(), 1u);
    EXPECT_EQ(content->GetStyleInfos().begin()->first, m_style);
    // The material reaches the picture only through the resolved shared block.
    ASSERT_EQ(content->GetMaterialInfos().size(), 1u);
    EXPECT_EQ(content->GetMaterialInfos().begin()->first, m_material);
}

TEST_F(ViewContentTest, TheSingleSelectedElementIsLeftOut)
{
    struct Row {
        const char* name;
        std::vector<ElementId> selected;
        bool boxSent;
    };
    // Leaving out applies to exactly one selected element. With two selected, the box is sent
    // again and the count is back at 13, not 11.
    const Row rows[] = {
        {"nothing selected", {}, true},
        {"the box alone", {m_box}, false},
        {"the box and another", {m_box, m_nested}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Select(row.selected);
        auto content = Content(L"PlanViewType", L"1F平面");
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(SentShape(*content, m_box) != nullptr, row.boxSent);
        // The count shows that nothing else disappears along with the box: 13 less one is 12.
        EXPECT_EQ(content->GetSharedElementInfos().size(), row.boxSent ? 13u : 12u);
    }
}

TEST_F(ViewContentTest, TheViewListHoldsEveryViewInProjectCoordinates)
{
    // Origin and axes are turned away from their defaults, so a field that was never copied cannot
    // pass by chance.
    m_plan->SetOrigin({7, 8, 3});
    m_plan->SetDirections({0, 1, 0}, {-1, 0, 0}, {0, 0, -1});
    std::vector<OwnerPtr<InplaceEditSharedModelViewInfo>> views;
    views.push_back(nullptr); // what the caller had is kept
    EXPECT_TRUE(UiInplaceEditModeProjectUtil::GetViewList(m_doc, views));
    // The one entry already there plus the project's four views. The two plans of the same name
    // are both listed, although a request by name reaches only the first.
    ASSERT_EQ(views.size(), 5u);
    EXPECT_EQ(views[0], nullptr);
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {{L"PlanViewType", L"1F平面"},
                                                                         {L"PlanViewType", L"1F平面"},
                                                                         {L"View3DViewType", L"三维视图"},
                                                                         {L"ElevationViewType", L"南立面"}};
    const std::vector<IModelView*> modelViews = IModelView::GetAllModelViews(m_doc);
    // Asserted before the loop, which indexes both lists side by side and would otherwise run past
    // the shorter one.
    ASSERT_EQ(modelViews.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Shifted by one because of the null entry kept at the front.
        const InplaceEditSharedModelViewInfo* info = views[i + 1].get();
        const IModelView* view = modelViews[i];
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetViewTypeName(), expected[i].first);
        EXPECT_EQ(info->GetViewName(), expected[i].second);
        EXPECT_EQ(info->GetBuiltInViewType(), view->GetBuiltInViewType());
        EXPECT_EQ(info->GetOrigin(), view->GetOrigin());
        EXPECT_EQ(info->GetRightDirection(), view->GetRightDirection());
        EXPECT_EQ(info->GetUpDirection(), view->GetUpDirection());
        EXPECT_EQ(info->GetViewDirection(), view->GetViewDirection());
        // SetUp gives a work plane to the first plan only, yet each of the four entries must carry
        // one, and the comparison below dereferences the view's own plane as well.
        ASSERT_NE(info->GetWorkPlane(), nullptr);
        EXPECT_TRUE(info->GetWorkPlane()->IsEqual(*view->GetWorkPlane()));
    }
    // The plan's own values, none of them a default.
    EXPECT_EQ(views[1]->GetOrigin(), Vector3d(7, 8, 3));
    EXPECT_EQ(views[1]->GetRightDirection(), Vector3d(0, 1, 0));
    EXPECT_EQ(views[1]->GetUpDirection(), Vector3d(-1, 0, 0));
    // Not moved by the insertion point.
    EXPECT_EQ(views[1]->GetWorkPlane()->GetOrigin(), Vector3d(0, 0, 3));
    EXPECT_EQ(views[1]->GetViewDirection(), m_plan->GetViewDirection());
}

TEST_F(ViewContentTest, UniqueNamesSkipTheFamiliesTheProjectHas)
{
    const std::wstring dir = corvid::test::TempDir(QStringLiteral("names")).toStdWString();
    for (const wchar_t* name : {L"在位族1", L"在位族2"}) {
        std::wstring error;
        const std::wstring file = mf::WriteFamily(dir, name, mf::MakeFamilyData(mf::FamilyOptions()));
        // The load must succeed before going on: if either family were absent, its number would
        // still be free and the first answer below would not be 3.
        ASSERT_NE(FamilyUtils::LoadFamily(m_doc, LoadFamilyInfos(file, -1, -1, nullptr), error, nullptr, nullptr),
                  nullptr);
    }
    // Numbers are tried upwards from 1, and with 1 and 2 taken the answer is 3. A base name no
    // family uses gets 1.
    EXPECT_EQ(UiInplaceEditModeProjectUtil::CreateUniqueInPlaceFamDocName(m_doc, L"在位族"), L"在位族3");
    EXPECT_EQ(UiInplaceEditModeProjectUtil::CreateUniqueInPlaceFamDocName(m_doc, L"柱帽"), L"柱帽1");
    // The base name alone is never the answer, even when it is free.
    EXPECT_EQ(UiInplaceEditModeProjectUtil::CreateUniqueInPlaceFamDocName(m_doc, L"在位族1"), L"在位族11");

    DebugWarningCapture warnings;
    // A null document is reported by a warning and the call still returns.
    EXPECT_EQ(UiInplaceEditModeProjectUtil::CreateUniqueInPlaceFamDocName(nullptr, L"在位族"), L"");
    EXPECT_TRUE(warnings.Contains(L"pDoc指针为空"));
}

/*
 * Builds a small project with views and boxes before each test and clears the application's shared
 * state after it. SetUp creates the document and level first, then the views and boxes that go
 * into it, and only then opens the UI document that the tests drive. ViewOfType and CanvasOf lead
 * from a view type name to the widget that receives input. Managers, scripted picks and dialog
 * answers are reached statically, so TearDown must empty them or one test would leak into the
 * next.
 */
#include "UiTestFixture.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/IActionManager.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/IPickPointAction.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/UiCommonDialog.h"
#include "ui/Canvas.h"

using namespace qolt;

namespace corvid::test {

// A failed assertion only leaves this function. A derived SetUp that calls it carries on
// afterwards.
void UiProjectTest::SetUp()
{
    m_doc = IApplication::Get()->NewDocument(DocumentKind::Project);
    ASSERT_NE(m_doc, nullptr);
    IGenericElement* level =
        IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"1F", 0.0, true);
    ASSERT_NE(level, nullptr);
    m_levelId = level->GetElementId();

    IModelView* plan = IModelView::Create(m_doc, L"PlanViewType", L"1F平面", BuiltInViewType::Plan);
    plan->SetWorkLevelId(m_levelId);
    IModelView* view3d = IModelView::Create(m_doc, L"View3DViewType", L"三维", BuiltInViewType::ThreeD);
    view3d->SetDirections(Vector3d(1, -1, 0), Vector3d(-1, -1, 2), Vector3d(1, 1, -1));
    view3d->SetWorkLevelId(m_levelId);
    IModelView* elevation = IModelView::Create(m_doc, L"ElevationViewType", L"南立面", BuiltInViewType::Elevation);
    elevation->SetDirections(Vector3d(1, 0, 0), Vector3d(0, 0, 1), Vector3d(0, 1, 0));
    m_planViewId = plan->GetElementId();
    m_view3dId = view3d->GetElementId();
    m_elevationViewId = elevation->GetElementId();

    // The gap from X = 1000 to X = 3000 is relied on by tests that click empty ground or add a box
    // between the two.
    m_boxA = AddBox(Vector3d(0, 0, 0), Vector3d(1000, 1000, 3000));
    m_boxB = AddBox(Vector3d(3000, 0, 0), Vector3d(4000, 1000, 3000));

    m_uiDoc = IUiDocumentViewManager::Get()->OpenUiDocument(m_doc, {m_planViewId, m_view3dId, m_elevationViewId});
    ASSERT_NE(m_uiDoc, nullptr);
    IUiDocumentViewManager::Get()->ActivateUiView(m_uiDoc->GetUiViewByModelViewId(m_planViewId));
    UiCommonDialog::SetHeadless(true);
}

// Actions end first, while their views and documents still exist; then the UI documents close, and
// last the documents they show.
void UiProjectTest::TearDown()
{
    IActionManager::Get()->CancelAllActions();
    IPickPointAction::ClearScriptedPicks();
    UiCommonDialog::ClearScriptedAnswers();
    IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    IApplication::Get()->CloseAllDocuments();
}

// Gives the first view of that type, or null. Needs the UI document that SetUp opens.
IUiView* UiProjectTest::ViewOfType(const std::wstring& viewTypeName) const
{
    for (IUiView* view : m_uiDoc->GetAllUiViews())
        if (view->GetModelView() && view->GetModelView()->GetViewTypeName() == viewTypeName)
            return view;
    return nullptr;
}

// Null passes through, so the result of ViewOfType can be handed in directly.
Canvas* UiProjectTest::CanvasOf(IUiView* view) const
{
    return view ? dynamic_cast<Canvas*>(view->GetCanvas()) : nullptr;
}

ElementId UiProjectTest::AddBox(const Vector3d& a, const Vector3d& b)
{
    OwnerPtr<IGraphicsMesh> mesh = IGraphicsMesh::Create();
    std::vector<double> xyz;
    // The bits of i pick the corner: bit 0 chooses X, bit 1 Y, bit 2 Z. For i = 5 (binary 101)
    // that is b.X, a.Y, b.Z.
    for (int i = 0; i < 8; ++i) {
        xyz.push_back((i & 1) ? b.X() : a.X());
        xyz.push_back((i & 2) ? b.Y() : a.Y());
        xyz.push_back((i & 4) ? b.Z() : a.Z());
    }
    mesh->SetVertices(std::move(xyz));
    // Two triangles for each of the six faces, numbered by the loop above: 0 to 3 lie at a.Z and 4
    // to 7 at b.Z. Changing the vertex order breaks this list.
    mesh->SetTriangleIndices({0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                              2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 3, 7, 1, 7, 5});
    OwnerPtr<IGraphicsElementShape> shape = IGraphicsElementShape::Create(ElementId::InvalidID);
    shape->AddChild(std::move(mesh));
    IGenericElement* element = IGenericElement::CreateWithShape(m_doc, BuiltInCategoryUniIdentities::BICU_COLUMN_CAP,
                                                                L"box", std::move(shape));
    return element ? element->GetElementId() : ElementId::InvalidID;
}

} // namespace corvid::test

// The action that picks the insertion point of a new in-place family.
#include "ActionPickInplaceEditOrigin.h"

#include "ComponentEditProjectState.h"
#include "CvUiInplaceEditModule.h"
#include "NewInPlaceFamDlg.h"
#include "UiInplaceEditModeProjectUtil.h"

#include "cv/WrenUiUtils.h"
#include "cv/YarvModelViewUtil.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/IModelView.h"
#include "qolt/IPickPointAction.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiView.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/UiCommonDialog.h"

namespace {

// The view type arrives as a name and is matched exactly, so a kind not listed here counts as
// unsupported. CurrentDocumentForCreate tests the same two names before a command makes this
// action. Keep both lists equal, or a command could start the pick in a kind of view that
// OnViewSwitched refuses.
bool IsPlanOr3dView(const qolt::IModelView* pModelView)
{
    const std::wstring viewType = cv::YarvModelViewUtil::GetModelViewType(pModelView);
    return viewType == L"PlanViewType" || viewType == L"View3DViewType";
}

} // namespace

// The family name starts empty, so InitAction opens its dialog unless the command has called both
// setters before the action is started.
ActionPickInplaceEditOrigin::ActionPickInplaceEditOrigin()
    : m_isUserCancelled(false), m_workLevelId(qolt::ElementId::InvalidID)
{
}

ActionPickInplaceEditOrigin::~ActionPickInplaceEditOrigin() = default;

// Works in a fixed order: check the view and document, complete the name, category and level,
// publish the level, then start the pick. The checks fill locals only, so a failed one leaves the
// members and the shared editing state as they were.
void ActionPickInplaceEditOrigin::InitAction(qolt::IUiView* pCurrentView)
{
    // Every check that stops here ends the action too: without a pick-point child nothing would
    // ever end it, and it would hold the view until the next command.
    QOLT_CHECK(pCurrentView, L"pCurrentView为空", return Cancel());
    qolt::IModelView* pModelView = pCurrentView->GetModelView();
    QOLT_CHECK(pModelView, L"pModelView为空", return Cancel());
    const qolt::ElementId workLevelId = cv::YarvModelViewUtil::GetWorkLevelId(pModelView);
    QOLT_CHECK(workLevelId.IsValid(), L"workLevelId无效", return Cancel());
    qolt::IUiDocument* pUiDocument = pCurrentView->GetUiDocument();
    QOLT_CHECK(pUiDocument, L"pUiDocument为空", return Cancel());
    qolt::IDocument* pDocument = pUiDocument->GetDbDocument();
    QOLT_CHECK(pDocument, L"pDocument为空", return Cancel());

    // The view's level is the one used when both presets are there; the dialog path below replaces
    // it with the level the user chose.
    m_workLevelId = workLevelId;
    // One missing preset is enough to ask, and the dialog's answer then overwrites both values.
    // With a name set but no valid category, for example, the preset name gives way to the one
    // from the dialog.
    if (m_familyName.empty() || !m_categoryUid.IsValid()) {
        const std::vector<qolt::UniIdentity> categories = {qolt::BuiltInCategoryUniIdentities::BICU_POINT_FAMILY,
                                                           qolt::BuiltInCategoryUniIdentities::BICU_COLUMN_CAP,
                                                           qolt::BuiltInCategoryUniIdentities::BICU_STEP_INS};
        NewInPlaceFamDlg dialog(pDocument, workLevelId, categories, cv::WrenUiUtils::GetWrenMainWindow());
        // Only a result of 1 counts as confirmed. Any other result leaves before SetWorkLevelId,
        // so the level held in the shared state does not change.
        if (dialog.exec() != 1)
            return Cancel();
        m_familyName = dialog.m_exchangeData.m_familyName;
        m_categoryUid = dialog.m_exchangeData.m_categoryUid;
        m_workLevelId = dialog.m_exchangeData.m_levelId;
    }

    // The start content built in EnterInplaceEditMode carries no level, so it travels through this
    // shared state. PlaceNewInstance reads it there when the finished family comes back, and
    // refuses to place an instance if it is invalid.
    ComponentEditProjectState::Get()->SetWorkLevelId(m_workLevelId);
    if (!SetAndStartChildAction())
        Cancel();
}

bool ActionPickInplaceEditOrigin::SetAndStartChildAction()
{
    SetPromptMessage(CvUiInplaceEditTr(L"请指定构件插入点"));
    UpdateView();

    // OnChildActionFinished tells a pick from a cancel by this flag alone, so a true left from
    // before would throw away a good point.
    m_isUserCancelled = false;
    m_opSnap.reset();

    // The exchange data receives the addresses of this action's members, not copies. The members
    // must therefore outlive the child, and the picked point is read from m_pickedPoint once the
    // child has finished.
    const qolt::PickPointExchangeData exchangeData(&m_pickedPoint, &m_isUserCancelled, &m_pickedPoints, &m_opSnap,
                                                   nullptr, 0, false, 1);
    qolt::OwnerPtr<qolt::IPickPointAction> upPickPointAction =
        qolt::IPickPointAction::Create(exchangeData, qolt::IPickPointAction::MovingPointCallback(), 0, false, nullptr);
    QOLT_CHECK(upPickPointAction, L"upPickPointAction为空", return false);
    // The context comes out as an owned object, so the preprocessor set on it counts for the pick
    // only after SetSnapContext gives the context back. That has to happen before the child is
    // started.
    qolt::OwnerPtr<qolt::ISnapContext> context = upPickPointAction->GetSnapContext();
    QOLT_CHECK(context, L"context为空", return false);
    context->SetSnapCandidatesPreprocessor(GetSnapCandidatesPreprocessor());
    upPickPointAction->SetSnapContext(std::move(context));

    upPickPointAction->SetCursorType(GetCursorType());
    // Ownership passes to the host here, so all set-up of the child must come before this line.
    return StartChildAction(std::move(upPickPointAction));
}

// Runs after a pick and after a cancelled pick alike. Both end the action as Successful; only a
// real pick starts the editor first. Cancelled is kept for an action that could not go on.
void ActionPickInplaceEditOrigin::OnChildActionFinished(qolt::IUiView* pCurrentView, const qolt::ActionOutput&)
{
    // The child is gone: nothing else would end this action.
    QOLT_CHECK(pCurrentView, L"pCurrentView为空", return Cancel());
    if (!m_isUserCancelled)
        EnterInplaceEditMode(pCurrentView, m_familyName, m_categoryUid, m_pickedPoint);
    MarkFinishStatus(qolt::ActionFinishStatus::Successful);
}

bool ActionPickInplaceEditOrigin::EnterInplaceEditMode(qolt::IUiView* pCurrentView, const std::wstring& familyName,
                                                       const qolt::UniIdentity& categoryUid,
                                                       qolt::Vector3d insertionPoint)
{
    QOLT_CHECK(pCurrentView, L"pCurrentView为空", return false);
    qolt::IUiDocument* pUiDoc = pCurrentView->GetUiDocument();
    QOLT_CHECK(pUiDoc, L"pUiDoc为空", return false);
    qolt::IDocument* pDoc = pUiDoc->GetDbDocument();
    QOLT_CHECK(pDoc, L"pDoc为空", return false);
    qolt::IModelView* pModelView = pCurrentView->GetModelView();
    QOLT_CHECK(pModelView, L"pModelView为空", return false);
    qolt::OwnerPtr<qolt::InplaceEditSharedContent> opInplaceEditSharedContent(new qolt::InplaceEditSharedContent());
    QOLT_CHECK(opInplaceEditSharedContent, L"opInplaceEditSharedContent为空", return false);
    opInplaceEditSharedContent->SetCategoryId(categoryUid);
    opInplaceEditSharedContent->SetFamilyName(familyName);
    opInplaceEditSharedContent->SetEditFamilyFilePath(std::wstring());
    // The family is drawn around its own origin, and PlaceNewInstance later moves the new instance
    // from zero to this point. With a pick at (3000, 1500, 0), the instance is moved by exactly
    // that vector.
    opInplaceEditSharedContent->SetInsertionPoint(insertionPoint);
    std::vector<qolt::OwnerPtr<qolt::InplaceEditSharedModelViewInfo>> viewInfos;
    UiInplaceEditModeProjectUtil::GetViewList(pDoc, viewInfos);
    opInplaceEditSharedContent->SetViewInfos(std::move(viewInfos));
    opInplaceEditSharedContent->SetCurrentViewName(pModelView->GetName());
    // The editing element id keeps its default: no element is replaced.
    UiInplaceEditModeProjectUtil::StartInplaceEditProject(pDoc, std::move(opInplaceEditSharedContent), true);
    return true;
}

// Returns true only when it has ended the action itself. A plan or 3D view returns false and
// leaves the running pick untouched.
bool ActionPickInplaceEditOrigin::OnViewSwitched(qolt::IUiView* pUIView)
{
    QOLT_CHECK(pUIView, L"pUIView为空", return false);
    qolt::IModelView* pModelView = pUIView->GetModelView();
    QOLT_CHECK(pModelView, L"pModelView为空", return false);
    if (IsPlanOr3dView(pModelView))
        return false;
    qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"在位创建"), CvUiInplaceEditTr(L"此视图下不支持在位创建构件"),
                                         CV_OK_BUTTON);
    MarkFinishStatus(qolt::ActionFinishStatus::Successful);
    return true;
}

bool ActionPickInplaceEditOrigin::IsSupportViewSwitch() const
{
    return true;
}

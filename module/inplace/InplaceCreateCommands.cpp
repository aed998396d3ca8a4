#include "InplaceCreateCommands.h"

#include "ActionPickInplaceEditOrigin.h"
#include "CvUiInplaceEditModule.h"
#include "UiInplaceEditModeProjectUtil.h"

#include "cv/CmdStatusUtils.h"
#include "cv/CorVidCategoryUniIdentities.h"
#include "cv/YarvModelViewUtil.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/IModelView.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/UiDocumentViewUtils.h"
#include "zeb/ZebClientUtil.h"

namespace {

// The current document and, in a plan or 3D view, a fresh action; null when the command stops
// (the message box for another kind of view is shown here).
qolt::OwnerPtr<ActionPickInplaceEditOrigin> CreatePickAction(qolt::IDocument** ppDoc, bool warnMissingDocument)
{
    qolt::IDocument* pDoc = qolt::UiDocumentViewUtils::GetCurrentDocument();
    if (!pDoc) {
        if (warnMissingDocument)
            QOLT_DEBUG_WARN(L"pDoc为空");
        return nullptr;
    }
    qolt::IModelView* pModelView = qolt::UiDocumentViewUtils::GetCurrentModelView();
    if (!pModelView) {
        QOLT_DEBUG_WARN(L"pModelView为空");
        return nullptr;
    }
    const std::wstring viewType = cv::YarvModelViewUtil::GetModelViewType(pModelView);
    if (viewType != L"PlanViewType" && viewType != L"View3DViewType") {
        qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"在位创建"),
                                             CvUiInplaceEditTr(L"此视图下不支持在位创建构件"), CV_OK_BUTTON);
        return nullptr;
    }
    *ppDoc = pDoc;
    return qolt::OwnerPtr<ActionPickInplaceEditOrigin>(new ActionPickInplaceEditOrigin());
}

// A customised-profile command: the category and a free name from the base name (untranslated:
// it names a family, not a text of the interface).
qolt::OwnerPtr<qolt::IAction> CreatePresetPickAction(const qolt::UniIdentity& categoryUid, const wchar_t* baseName,
                                                     bool warnMissingDocument)
{
    qolt::IDocument* pDoc = nullptr;
    qolt::OwnerPtr<ActionPickInplaceEditOrigin> opAction = CreatePickAction(&pDoc, warnMissingDocument);
    if (!opAction)
        return nullptr;
    opAction->SetCategoryId(categoryUid);
    opAction->SetFamilyName(UiInplaceEditModeProjectUtil::CreateUniqueInPlaceFamDocName(pDoc, baseName));
    return opAction;
}

} // namespace

void LogInplaceCreateUsage()
{
    const std::map<std::wstring, std::wstring> noTexts;
    const std::map<std::wstring, qolt::Any> noValues;
    zeb::ZebClientUtil::InsertAnotherActionAndLog(L"cvLogGeneralCivilConstructionCompositeCmd", L"noGroup", true,
                                                  noTexts, noValues);
    zeb::ZebClientUtil::InsertAnotherActionAndLog(L"cvLogGeneralDistinctiveCompositeCmd", L"noGroup", true, noTexts,
                                                  noValues);
}

CmdEnterInplaceCreateMode::CmdEnterInplaceCreateMode() : cv::YarvCommandBase(L"cvEnterInplaceCreateMode", true)
{
}

bool CmdEnterInplaceCreateMode::IsEnabled() const
{
    return cv::YarvCommandBase::IsEnabled() && cv::CmdStatusUtils::IsInProjectEnvironment();
}

bool CmdEnterInplaceCreateMode::IsVisible() const
{
    return cv::YarvCommandBase::IsVisible() && cv::CmdStatusUtils::IsInProjectEnvironment();
}

bool CmdEnterInplaceCreateMode::ShouldClearSelectionBeforeExecution() const
{
    return true;
}

qolt::OwnerPtr<qolt::IAction> CmdEnterInplaceCreateMode::ExecuteCommand(const qolt::CommandParameters&)
{
    LogInplaceCreateUsage();
    qolt::IDocument* pDoc = nullptr;
    return CreatePickAction(&pDoc, false);
}

CvCreateCustomizedProfileIndependentFoundationCmd::CvCreateCustomizedProfileIndependentFoundationCmd()
    : cv::YarvCommandBase(L"cvCreateCustomizedProfileIndependentFoundation", true)
{
}

bool CvCreateCustomizedProfileIndependentFoundationCmd::IsEnabled() const
{
    return cv::YarvCommandBase::IsEnabled() && cv::CmdStatusUtils::IsInProjectEnvironment();
}

bool CvCreateCustomizedProfileIndependentFoundationCmd::IsVisible() const
{
    return cv::YarvCommandBase::IsVisible() && cv::CmdStatusUtils::IsInProjectEnvironment();
}

bool CvCreateCustomizedProfileIndependentFoundationCmd::ShouldClearSelectionBeforeExecution() const
{
    return true;
}

qolt::OwnerPtr<qolt::IAction> CvCreateCustomizedProfileIndependentFoundationCmd::ExecuteCommand(
    const qolt::CommandParameters&)
{
    return CreatePresetPickAction(cv::CorVidCategoryUniIdentities::BICU_CONCRETE_INDEPENDENT_FOUNDATION,
                                  L"自定义独立基础", false);
}

CvCreateCustomizedProfilePileCapCmd::CvCreateCustomizedProfilePileCapCmd()
    : cv::YarvCommandBase(L"cvCreateCustomizedProfilePileCap", true)
{
}

bool CvCreateCustomizedProfilePileCapCmd::IsEnabled() const
{
    return cv::YarvCommandBase::IsEnabled() && cv::CmdStatusUtils::IsInProjectEnvironment();
}

bool CvCreateCustomizedProfilePileCapCmd::IsVisible() const
{
    return cv::YarvCommandBase::IsVisible() && cv::CmdStatusUtils::IsInProjectEnvironment();
}

bool CvCreateCustomizedProfilePileCapCmd::ShouldClearSelectionBeforeExecution() const
{
    return true;
}

qolt::OwnerPtr<qolt::IAction> CvCreateCustomizedProfilePileCapCmd::ExecuteCommand(const qolt::CommandParameters&)
{
    return CreatePresetPickAction(cv::CorVidCategoryUniIdentities::BICU_CONCRETE_PILE_FOUNDATION_CAP, L"自定义承台",
                                  true);
}

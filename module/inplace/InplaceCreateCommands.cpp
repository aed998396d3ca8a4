// The commands that create a new in-place family.
#include "InplaceCreateCommands.h"

#include "ActionPickInplaceEditOrigin.h"
#include "CvUiInplaceEditModule.h"
#include "UiInplaceEditModeProjectUtil.h"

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
    // The caller's document pointer is written only on success; a null action means it still holds
    // what the caller put there.
    qolt::IModelView* pModelView = nullptr;
    qolt::IDocument* pDoc =
        CurrentDocumentForCreate(L"在位创建", L"此视图下不支持在位创建构件", warnMissingDocument, &pModelView);
    if (!pDoc)
        return nullptr;
    *ppDoc = pDoc;
    // The action is only built here. The host starts it after the command returns it, which leaves
    // CreatePresetPickAction time to set the presets.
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
    // Both presets are needed: with only one of them InitAction would still open its dialog.
    opAction->SetCategoryId(categoryUid);
    // The name is free in this document at this moment only. If another family takes it while the
    // editor is open, ChooseFamilyToLoad finds a new free name when the edit finishes.
    opAction->SetFamilyName(UiInplaceEditModeProjectUtil::CreateUniqueInPlaceFamDocName(pDoc, baseName));
    return opAction;
}

} // namespace

// The output view is written only together with a non-null return, and ppModelView itself must not
// be null. A missing document ends without the message box; the flag decides whether it is warned
// of.
qolt::IDocument* CurrentDocumentForCreate(const wchar_t* title, const wchar_t* text, bool warnMissingDocument,
                                          qolt::IModelView** ppModelView)
{
    qolt::IModelView* pModelView = nullptr;
    qolt::IDocument* pDoc = CurrentDocumentAndView(warnMissingDocument, &pModelView);
    if (!pDoc)
        return nullptr;
    const std::wstring viewType = cv::YarvModelViewUtil::GetModelViewType(pModelView);
    // The same two kinds that OnViewSwitched accepts, so the pick begins in a view where it may
    // also continue.
    if (viewType != L"PlanViewType" && viewType != L"View3DViewType") {
        qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(title), CvUiInplaceEditTr(text), CV_OK_BUTTON);
        return nullptr;
    }
    *ppModelView = pModelView;
    return pDoc;
}

void LogInplaceCreateUsage()
{
    // The records carry no details of their own, so both calls share these empty maps.
    const std::map<std::wstring, std::wstring> noTexts;
    const std::map<std::wstring, qolt::Any> noValues;
    zeb::ZebClientUtil::InsertAnotherActionAndLog(L"cvLogGeneralCivilConstructionCompositeCmd", L"noGroup", true,
                                                  noTexts, noValues);
    zeb::ZebClientUtil::InsertAnotherActionAndLog(L"cvLogGeneralDistinctiveCompositeCmd", L"noGroup", true, noTexts,
                                                  noValues);
}

CmdEnterInplaceCreateMode::CmdEnterInplaceCreateMode() : ProjectCreateCommand(L"cvEnterInplaceCreateMode", true)
{
}

// Sets no presets, so InitAction asks for the name and category. The document is needed only as
// the output argument. The usage is logged before the view is checked, so refused runs are counted
// too.
qolt::OwnerPtr<qolt::IAction> CmdEnterInplaceCreateMode::ExecuteCommand(const qolt::CommandParameters&)
{
    LogInplaceCreateUsage();
    qolt::IDocument* pDoc = nullptr;
    return CreatePickAction(&pDoc, false);
}

CvCreateCustomizedProfileIndependentFoundationCmd::CvCreateCustomizedProfileIndependentFoundationCmd()
    : ProjectCreateCommand(L"cvCreateCustomizedProfileIndependentFoundation", true)
{
}

qolt::OwnerPtr<qolt::IAction> CvCreateCustomizedProfileIndependentFoundationCmd::ExecuteCommand(
    const qolt::CommandParameters&)
{
    // This category is not among those InitAction offers in its dialog, so the preset is what
    // brings it into the action. The base name is made unique before use.
    return CreatePresetPickAction(cv::CorVidCategoryUniIdentities::BICU_CONCRETE_INDEPENDENT_FOUNDATION,
                                  L"自定义独立基础", false);
}

CvCreateCustomizedProfilePileCapCmd::CvCreateCustomizedProfilePileCapCmd()
    : ProjectCreateCommand(L"cvCreateCustomizedProfilePileCap", true)
{
}

qolt::OwnerPtr<qolt::IAction> CvCreateCustomizedProfilePileCapCmd::ExecuteCommand(const qolt::CommandParameters&)
{
    // Works like the independent foundation command, except that the last argument is true, so a
    // missing document is warned of here.
    return CreatePresetPickAction(cv::CorVidCategoryUniIdentities::BICU_CONCRETE_PILE_FOUNDATION_CAP, L"自定义承台",
                                  true);
}

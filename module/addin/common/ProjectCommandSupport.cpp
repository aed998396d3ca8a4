// What the module's commands share: command bases and the current document and view.
#include "ProjectCommandSupport.h"

#include "CvUiInplaceEditModule.h"

#include "cv/CmdStatusUtils.h"
#include "cv/StructureFamilyUtils.h"
#include "qolt/IFamily.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/ICanvas.h"
#include "qolt/IDocument.h"
#include "qolt/IInstance.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/UiDocumentViewUtils.h"

// Finds what the user is working on (selected instance, document, view) through the application's
// singletons and hands it to the commands as raw pointers. Null or false means there is nothing to
// act on, so callers test the result first. The document-and-view search is one chain with two
// entry points, one taking separate warning texts and one simplified for commands. The command
// bases at the end add the project-environment test to the answers of YarvCommandBase.
qolt::IInstance* GetSingleSelectedInstance()
{
    qolt::ISelection* pSelection = qolt::ISelection::Get();
    QOLT_CHECK(pSelection, L"pSelection为空", return nullptr);
    const auto& selectedObjs = pSelection->GetSelectedObjects();
    qolt::IDocument* pDoc = qolt::UiDocumentViewUtils::GetCurrentDocument();
    // An empty or multiple selection is an ordinary state, also met while a command's visibility
    // is worked out, so it ends without a warning. The size test must stay ahead of the begin()
    // dereference below.
    if (selectedObjs.size() != 1 || !pDoc)
        return nullptr;
    const auto& pSelected = *selectedObjs.begin();
    QOLT_CHECK(pSelected, L"(*selectedObjs.begin())为空", return nullptr);
    // The cast also gives null when the selected element is not an instance.
    return dynamic_cast<qolt::IInstance*>(pDoc->GetElement(pSelected->GetElementId()));
}

namespace {

// Null after the warning of its text (when it has one) when the thing is missing.
template <typename T>
T* Found(T* pThing, const wchar_t* missingText)
{
    if (!pThing && missingText)
        QOLT_DEBUG_WARN(missingText);
    return pThing;
}

} // namespace

bool CurrentDocumentAndView(const CurrentDocumentAndViewWarnings& warnings, qolt::IDocument*& pDocument,
                            qolt::IModelView** ppModelView)
{
    // Both outputs are cleared first, so a search that stops early leaves no old pointer with the
    // caller.
    pDocument = nullptr;
    if (ppModelView)
        *ppModelView = nullptr;
    qolt::IUiDocumentViewManager* pManager = Found(qolt::IUiDocumentViewManager::Get(), warnings.noManager);
    // Each step runs only when the one before it found something, so at most one warning appears,
    // for the first missing link.
    qolt::IUiDocument* pUiDoc = pManager ? Found(pManager->GetCurrentUiDocument(), warnings.noUiDocument) : nullptr;
    pDocument = pUiDoc ? Found(pUiDoc->GetDbDocument(), warnings.noDocument) : nullptr;
    // Past this line pManager cannot be null, since the document was reached through it.
    if (!pDocument || !ppModelView)
        return pDocument != nullptr;
    qolt::IUiView* pUiView = Found(pManager->GetCurrentUiView(), warnings.noUiView);
    *ppModelView = pUiView ? Found(pUiView->GetModelView(), warnings.noModelView) : nullptr;
    return *ppModelView != nullptr;
}

qolt::IDocument* CurrentDocumentAndView(bool warnMissingDocument, qolt::IModelView** ppModelView)
{
    // One text serves the manager, the project window and the document, so false silences all
    // three; a missing view still warns.
    const wchar_t* noDocument = warnMissingDocument ? L"pDoc为空" : nullptr;
    qolt::IDocument* pDoc = nullptr;
    qolt::IModelView* pModelView = nullptr;
    // ppModelView must not be null here, and it is written only on success; on a null return the
    // caller's variable is untouched.
    if (!CurrentDocumentAndView({noDocument, noDocument, noDocument, L"pModelView为空", L"pModelView为空"}, pDoc,
                                &pModelView))
        return nullptr;
    *ppModelView = pModelView;
    return pDoc;
}

void RefreshCurrentView()
{
    qolt::IUiDocumentViewManager* pUiDocumentViewManager = qolt::IUiDocumentViewManager::Get();
    QOLT_CHECK(pUiDocumentViewManager, L"pUiDocumentViewManager为空", return);
    qolt::IUiView* pUiView = pUiDocumentViewManager->GetCurrentUiView();
    QOLT_CHECK(pUiView, L"pUiView为空", return);
    qolt::ICanvas* pCanvas = pUiView->GetCanvas();
    QOLT_CHECK(pCanvas, L"pCanvas为空", return);
    pCanvas->Refresh();
}

bool GetFamilyFileForEdit(qolt::IDocument* pDoc, const std::wstring& familyName, std::wstring& familyFilePath)
{
    std::wstring message;
    // A missing file is told to the user, a missing configuration element only to the debug
    // output. familyFilePath is set only when both tests pass.
    if (!cv::StructureFamilyUtils::ValidateFamilyFileExist(pDoc, familyName, message)) {
        qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"族文件已丢失"), message, CV_OK_BUTTON);
        return false;
    }
    qolt::IFamilyConfigElement* pFamilyConfig = qolt::IFamilyConfigElement::GetFamilyConfigElementByName(pDoc, familyName);
    QOLT_CHECK(pFamilyConfig, L"对应FamilyConfigItem不存在", return false);
    familyFilePath = pFamilyConfig->GetFamilyDocumentPath(pDoc);
    return true;
}

bool ProjectEnvironmentCommand::IsEnabled() const
{
    return cv::YarvCommandBase::IsEnabled() && cv::CmdStatusUtils::IsInProjectEnvironment();
}

bool ProjectEnvironmentCommand::IsVisible() const
{
    return cv::YarvCommandBase::IsVisible() && cv::CmdStatusUtils::IsInProjectEnvironment();
}

bool ProjectCreateCommand::ShouldClearSelectionBeforeExecution() const
{
    return true;
}

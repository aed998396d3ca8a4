// What the module's commands share: command bases and the current document and view.
#include "ProjectCommandSupport.h"

#include "CvUiInplaceEditModule.h"

#include "cv/CmdStatusUtils.h"
#include "cv/StructureFamilyUtils.h"
#include "qolt/IFamily.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/IDocument.h"
#include "qolt/IInstance.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/UiDocumentViewUtils.h"

qolt::IInstance* GetSingleSelectedInstance()
{
    qolt::ISelection* pSelection = qolt::ISelection::Get();
    QOLT_CHECK(pSelection, L"pSelection为空", return nullptr);
    const auto& selectedObjs = pSelection->GetSelectedObjects();
    qolt::IDocument* pDoc = qolt::UiDocumentViewUtils::GetCurrentDocument();
    if (selectedObjs.size() != 1 || !pDoc)
        return nullptr;
    const auto& pSelected = *selectedObjs.begin();
    QOLT_CHECK(pSelected, L"(*selectedObjs.begin())为空", return nullptr);
    return dynamic_cast<qolt::IInstance*>(pDoc->GetElement(pSelected->GetElementId()));
}

qolt::IDocument* CurrentDocumentAndView(bool warnMissingDocument, qolt::IModelView** ppModelView)
{
    qolt::IDocument* pDoc = qolt::UiDocumentViewUtils::GetCurrentDocument();
    if (!pDoc) {
        if (warnMissingDocument)
            QOLT_DEBUG_WARN(L"pDoc为空");
        return nullptr;
    }
    qolt::IModelView* pModelView = qolt::UiDocumentViewUtils::GetCurrentModelView();
    QOLT_CHECK(pModelView, L"pModelView为空", return nullptr);
    *ppModelView = pModelView;
    return pDoc;
}

bool GetFamilyFileForEdit(qolt::IDocument* pDoc, const std::wstring& familyName, std::wstring& familyFilePath)
{
    std::wstring message;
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

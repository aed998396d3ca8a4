// The project's side of the family edit conversation, and loading the edited family.
#include "EditFamilyInProjectProcessEventHandler.h"

#include "ComponentEditProjectState.h"
#include "ProcessEventSupport.h"
#include "ProjectCommandSupport.h"
#include "CvUiInplaceEditModule.h"

#include "cv/CvFamilyUtils.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/EditFamilySharedLoadAnswer.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/FamilyUtils.h"
#include "qolt/FilePath.h"
#include "qolt/IApplication.h"
#include "qolt/ICanvas.h"
#include "qolt/IDocument.h"
#include "qolt/IElement.h"
#include "qolt/IFamily.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiManager.h"
#include "qolt/IUiView.h"
#include "qolt/IUserTransaction.h"
#include "qolt/LoadFamilyToProjectSharedContent.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/UiCommonDialog.h"

#include <utility>

namespace {

using LoadOutcome = qolt::EditFamilySharedLoadAnswer::Outcome;

// Whether the family of the file is loaded, and how: asks the user when the project already
// holds a family of that name. False means nothing is to be loaded.
bool GetFamilyLoadStrategy(qolt::IDocument* pDoc, const std::wstring& familyFilePath,
                           qolt::FamilyFoundStrategy* pStrategy)
{
    QOLT_CHECK(pDoc, L"pDoc为空", return false);
    QOLT_CHECK(pStrategy, L"输出参数Strategy指针为空", return false);
    const std::wstring familyName = qolt::FilePath(familyFilePath).GetFileNameWithoutExtension();
    if (!qolt::IFamilyConfigElement::GetFamilyConfigElementByName(pDoc, familyName))
        return true;

    // Which family and which project the question is about, under the question itself.
    std::wstring detail = CvUiInplaceEditTr(L"族：%1\n项目：%2");
    const std::wstring projectName = qolt::DocumentPathUtils::GetProjectFileName(pDoc);
    for (const auto& [marker, value] : {std::make_pair(L"%1", familyName), std::make_pair(L"%2", projectName)})
        if (const std::size_t at = detail.find(marker); at != std::wstring::npos)
            detail.replace(at, 2, value);
    const qolt::UiCommonDialog::ButtonType answer =
        qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"载入构件"), CvUiInplaceEditTr(L"构件已被载入，是否覆盖？"),
                                             CV_OVERWRITE_SKIP_KEEPBOTH_BUTTONS, detail);
    switch (static_cast<int>(answer)) {
    case 2:
        *pStrategy = qolt::FamilyFoundStrategy::Overwrite;
        return true;
    case 4:
        return false;
    default:
        *pStrategy = qolt::FamilyFoundStrategy::KeepBoth;
        return true;
    }
}

// The project the family goes into: the one whose main document path the editor sent back,
// made current when it is not; the current project when none matches. Null (after a debug
// warning or the no-project box) when nothing is to be loaded.
qolt::IDocument* FindTargetDocument(const qolt::EditFamilySharedContent& content)
{
    qolt::IMainWindow* pMainWnd = qolt::IUiManager::Get() ? qolt::IUiManager::Get()->GetMainWindow() : nullptr;
    QOLT_CHECK(pMainWnd, L"MainWnd为空", return nullptr);
    pMainWnd->ActivateWindow();

    qolt::IUiDocumentViewManager* pDocViewManager = qolt::IUiDocumentViewManager::Get();
    QOLT_CHECK(pDocViewManager, L"pDocViewManager为空", return nullptr);
    qolt::IUiDocument* pCurrentUiDoc = pDocViewManager->GetCurrentUiDocument();
    if (!pCurrentUiDoc) {
        qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"载至项目"),
                                             CvUiInplaceEditTr(L"CORVID当前没有任何项目，不能被载至项目！"), CV_OK_BUTTON);
        return nullptr;
    }
    qolt::IUiView* pPreviousUiView = pDocViewManager->GetCurrentUiView();
    QOLT_CHECK(pPreviousUiView, L"当前没有活动的视图", return nullptr);
    qolt::IDocument* pTargetDoc = pCurrentUiDoc->GetDbDocument();
    QOLT_CHECK(pTargetDoc, L"没有当前文档", return nullptr);

    const std::wstring& mainDocumentPath = content.GetMainDocumentPath();
    if (qolt::DocumentPathUtils::GetTempDirectoryPath(pTargetDoc) == mainDocumentPath)
        return pTargetDoc;
    const std::vector<qolt::IUiDocument*> uiDocuments = pDocViewManager->GetAllUiDocuments();
    if (uiDocuments.empty()) {
        QOLT_DEBUG_WARN(L"YARV没有打开文档");
        return nullptr;
    }
    for (qolt::IUiDocument* pUiDoc : uiDocuments) {
        qolt::IDocument* pDocument = pUiDoc ? pUiDoc->GetDbDocument() : nullptr;
        QOLT_CHECK(pDocument, L"pDocument为空", return nullptr);
        if (qolt::DocumentPathUtils::GetTempDirectoryPath(pDocument) != mainDocumentPath)
            continue;
        pDocViewManager->SwitchCurrentUiDocument(pUiDoc->GetId(), -1);
        if (qolt::IModelView::GetAllModelViews(pDocument).empty()) {
            QOLT_DEBUG_WARN(L"Document内没有ModelView");
            return nullptr;
        }
        // The project that was current keeps its view; repaint it now that it lost the focus.
        pDocViewManager->UpdateUiView(pPreviousUiView, true);
        pTargetDoc = pDocument;
    }
    return pTargetDoc;
}

// The selection keeps no reference to an element that the load removed.
void DropStaleSelection(qolt::IDocument* pTargetDoc)
{
    qolt::ISelection* pSelection = qolt::ISelection::Get();
    if (!pSelection)
        return;
    qolt::GraphicsNodeReferenceOwnerPtrSet staleReferences;
    for (const auto& selItem : pSelection->GetSelectedObjects(pTargetDoc)) {
        QOLT_CHECK(selItem, L"selItem为空!", continue);
        if (!pTargetDoc->GetElement(selItem->GetElementId()))
            staleReferences.insert(selItem->Clone());
    }
    pSelection->DeleteGraphicsNodeReferences(pTargetDoc, staleReferences);
}

// Loads the file with the strategy in the one transaction "加载构件"; an uncommitted transaction
// is dropped, so a failed load leaves the project as it was. The answer to the editor gets the
// loaded family's name, or the loader's reason.
bool LoadInTransaction(qolt::IDocument* pTargetDoc, const std::wstring& familyFilePath, qolt::FamilyFoundStrategy strategy,
                       qolt::EditFamilySharedLoadAnswer& answer)
{
    qolt::OwnerPtr<qolt::IUserTransaction> opLoadFamilyUt =
        qolt::IUserTransaction::Create(pTargetDoc, CvUiInplaceEditTr(L"加载构件"), true);
    QOLT_CHECK(opLoadFamilyUt, L"opLoadFamilyUt为空", return false);
    std::wstring errorText;
    cv::FamilyLoadOptionsWithUI loadOptions(strategy);
    qolt::IFamily* pFamily = cv::CvFamilyUtils::LoadFamily(pTargetDoc, familyFilePath, errorText, &loadOptions);
    if (!pFamily) {
        answer.SetReason(errorText);
        if (!errorText.empty()) {
            opLoadFamilyUt.reset();
            qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"打开文件"), errorText, CV_OK_BUTTON);
        }
        return false;
    }
    answer.SetFamilyName(pFamily->GetName());
    DropStaleSelection(pTargetDoc);
    opLoadFamilyUt->Commit();
    return true;
}

// Loads the family file the editor saved into the project that started the edit (by its main
// document path; the current project when none matches), in one undoable transaction. The answer
// says what became of it, for the editor.
void LoadFamilyToMainDoc(qolt::EditFamilySharedContent* pContent, qolt::EditFamilySharedLoadAnswer& answer)
{
    answer.SetOutcome(LoadOutcome::LoadFailed);
    QOLT_CHECK(pContent, L"pContent为空", return);
    answer.SetFamilyName(pContent->GetFamilyName());
    QOLT_CHECK(qolt::IApplication::Get(), L"pApp为空", return);
    qolt::IDocument* pTargetDoc = FindTargetDocument(*pContent);
    if (!pTargetDoc) {
        const qolt::IUiDocumentViewManager* pManager = qolt::IUiDocumentViewManager::Get();
        if (pManager && !pManager->GetCurrentUiDocument())
            answer.SetOutcome(LoadOutcome::NoProject);
        return;
    }
    answer.SetProjectName(qolt::DocumentPathUtils::GetProjectFileName(pTargetDoc));
    qolt::FamilyFoundStrategy strategy = qolt::FamilyFoundStrategy::KeepBoth;
    const std::wstring& familyFilePath = pContent->GetEditFamilyFilePath();
    if (!GetFamilyLoadStrategy(pTargetDoc, familyFilePath, &strategy)) {
        answer.SetOutcome(LoadOutcome::NotLoaded);
        return;
    }
    if (!LoadInTransaction(pTargetDoc, familyFilePath, strategy, answer))
        return;
    answer.SetOutcome(LoadOutcome::Loaded);
    RefreshCurrentView();
}

// Loads the end of an edit and tells its sender (the editor, on the port it listens on) what
// became of the family. A sender without a server, or one gone meanwhile, is not told.
void LoadAndAnswer(qolt::EditFamilySharedContent* pContent, std::uint16_t senderPort)
{
    qolt::EditFamilySharedLoadAnswer answer;
    LoadFamilyToMainDoc(pContent, answer);
    if (senderPort != 0)
        qolt::CommunicationProtocolUtils::SendIpcMessage(senderPort, qolt::FunctionType::EditFamily,
                                                         qolt::OperationType::EndEditAnswer, &answer);
}

} // namespace

namespace cv {

void EditFamilyInProjectProcessEventHandler::On(qolt::OperationType operation, qolt::OwnerPtr<qolt::NdbObject> content)
{
    using Handler = EditFamilyInProjectProcessEventHandler;
    DispatchOperation<Handler>(*this, operation, std::move(content),
                               {{qolt::OperationType::EndEdit, &Handler::OnEndEdit},
                                {qolt::OperationType::Ready, &Handler::OnReady},
                                {qolt::OperationType::RequestProjectDocument, &Handler::OnRequestProjectDocument}});
}

void EditFamilyInProjectProcessEventHandler::OnReady(qolt::OwnerPtr<qolt::NdbObject> content)
{
    const qolt::RpcServerInfo* pContent = ReadyServerInfo(content);
    if (!pContent)
        return;
    // The state keeps its content: a later Ready is sent the same one again.
    qolt::CommunicationProtocolUtils::SendIpcMessage(pContent->GetPort(), qolt::FunctionType::EditFamily,
                                                     qolt::OperationType::StartEdit,
                                                     ComponentEditProjectState::Get()->GetEditFamilySharedContent());
}

void EditFamilyInProjectProcessEventHandler::OnRequestProjectDocument(qolt::OwnerPtr<qolt::NdbObject> content)
{
    qolt::OwnerPtr<qolt::LoadFamilyToProjectSharedContent> opContent;
    if (auto* pTyped = dynamic_cast<qolt::LoadFamilyToProjectSharedContent*>(content.get())) {
        content.release();
        opContent.reset(pTyped);
    }
    QOLT_CHECK(opContent, L"pContent为空", return);
    QOLT_CHECK(qolt::IApplication::Get(), L"pApp为空", return);
    qolt::IUiDocumentViewManager* pUiDocumentViewManager = qolt::IUiDocumentViewManager::Get();
    QOLT_CHECK(pUiDocumentViewManager, L"pUiDocumentViewManager为空", return);
    for (qolt::IUiDocument* pUiDoc : pUiDocumentViewManager->GetAllUiDocuments()) {
        QOLT_CHECK(pUiDoc, L"pUiDoc为空", continue);
        qolt::IDocument* pDocument = pUiDoc->GetDbDocument();
        QOLT_CHECK(pDocument, L"pDocument为空", return);
        opContent->AddMainDocumentPathToNameMap(qolt::DocumentPathUtils::GetTempDirectoryPath(pDocument),
                                                qolt::DocumentPathUtils::GetProjectFileName(pDocument));
    }
    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    QOLT_CHECK(pProcessServer, L"pProcessServer为空", return);
    opContent->SetMainServiceGuid(qolt::GuidUtils::ToString(pProcessServer->GetServerGuid(), false, true));
    qolt::CommunicationProtocolUtils::SendIpcMessage(opContent->GetRequestPort(), qolt::FunctionType::EditFamily,
                                                     qolt::OperationType::ProjectDocument, opContent.get());
}

void EditFamilyInProjectProcessEventHandler::OnEndEdit(qolt::OwnerPtr<qolt::NdbObject> content)
{
    qolt::EditFamilySharedContent* pContent =
        content ? content->QueryObject(qolt::EditFamilySharedContent::ClassType()) : nullptr;
    QOLT_CHECK(pContent, L"pContent为空", return);
    // The overwrite question runs a nested event loop, in which the next end of an edit may
    // arrive: it waits for the load under way and is then loaded on its own, with its own
    // question, so that one question is open at a time and each answer loads once.
    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    const std::uint16_t senderPort = pProcessServer ? pProcessServer->GetCurrentSenderPort() : 0;
    if (m_loading) {
        m_pendingEndEdits.push_back({std::move(content), senderPort});
        return;
    }
    m_loading = true;
    LoadAndAnswer(pContent, senderPort);
    while (!m_pendingEndEdits.empty()) {
        PendingEndEdit next = std::move(m_pendingEndEdits.front());
        m_pendingEndEdits.pop_front();
        LoadAndAnswer(next.content->QueryObject(qolt::EditFamilySharedContent::ClassType()), next.senderPort);
    }
    m_loading = false;
}

} // namespace cv

// The project's side of the in-place conversation, and finishing or cancelling the edit.
#include "InplaceEditProjectProcessEventHandler.h"

#include "ComponentEditProjectState.h"
#include "ProcessEventSupport.h"
#include "ProjectCommandSupport.h"
#include "CvUiInplaceEditModule.h"
#include "InplaceEditProcessChatServer.h"
#include "InplaceEditProjectJournalMessageSender.h"
#include "UiInplaceEditModeProjectUtil.h"

#include "cv/CorVidCategoryUniIdentities.h"
#include "cv/CvFamilyUtils.h"
#include "cv/CvPointElementExternalData.h"
#include "cv/CvSimplifiedParameterOverrider.h"
#include "cv/LevelUtils.h"
#include "cv/StructureInstanceLevelUtils.h"
#include "cv/StructureInstanceUtils.h"
#include "cv/WrenUiUtils.h"
#include "cv/YarvMoveUtils.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IApplication.h"
#include "qolt/ICanvas.h"
#include "qolt/IDocument.h"
#include "qolt/IExternalData.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/IHighlights.h"
#include "qolt/IInstance.h"
#include "qolt/IJournalClient.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/IParameter.h"
#include "qolt/IRegenerator.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/IUserTransaction.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedFinishAnswer.h"
#include "qolt/InplaceEditSharedJournalContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/UiInplaceEditModeUtil.h"
#include "qolt/FamilyFileData.h"
#include "qolt/RuntimeFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <cstring>
#include <vector>

namespace cv {

namespace {

// What this conversation warns of when the current project lacks its document or view.
const CurrentDocumentAndViewWarnings kCurrentProjectWarnings{L"pUiDocManager为空", L"pUiDoc为空", nullptr, L"pUiView为空",
                                                             L"pModelView为空"};

// The listening port of the family editor whose message is being handled: the registered
// family editor whose port the authenticated connection it came on names. 0 when none of them
// does.
unsigned short GetSendingFamilyEditorPort()
{
    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    if (!pProcessServer)
        return 0;
    const std::uint16_t senderPort = pProcessServer->GetCurrentSenderPort();
    if (senderPort == 0)
        return 0;
    std::vector<qolt::SocketPortConfigRecord> records;
    if (!qolt::SocketPortConfig::GetAppRecords(UiInplaceEditModeUtil::GetFamilyEditorAppName(), records))
        return 0;
    for (const qolt::SocketPortConfigRecord& record : records) {
        if (record.GetPort() == senderPort)
            return record.GetPort();
    }
    return 0;
}

// The project gives the name to a family or holds a family file entry of it.
bool IsFamilyNameTaken(const qolt::IDocument* pDocument, const std::wstring& familyName)
{
    return qolt::IFamily::GetFamilyByName(pDocument, familyName) ||
           qolt::IFamilyConfigElement::GetFamilyConfigElementByName(pDocument, familyName);
}

// A new family whose name was given meanwhile to a family this edit did not make (another
// editor's, loaded while this one worked) takes a free name by the rule that named it, in a
// copy of its file under that name beside the saved one (a family is named after its file).
// The other family and its file are left alone: the copy is only ever a new file. On success
// renamed holds the finish as it is to be loaded.
const wchar_t* TakeFreeName(const qolt::IDocument* pDocument, const qolt::EditFamilySharedContent& finish,
                            qolt::EditFamilySharedContent& renamed)
{
    const std::wstring freeName = UiInplaceEditModeProjectUtil::CreateUniqueInPlaceFamDocName(pDocument, finish.GetFamilyName());
    if (freeName.empty())
        return L"族名称无可用";
    qolt::FamilyFileData data;
    std::wstring errorText;
    if (!qolt::FamilyFile::Read(finish.GetEditFamilyFilePath(), data, &errorText))
        return L"加载族文档失败";
    const QString name = QString::fromStdWString(freeName);
    const QString saved = QFileInfo(QString::fromStdWString(finish.GetEditFamilyFilePath())).absolutePath();
    QString folder = saved;
    for (int n = 2; n < 10000; ++n) {
        const QString path = QDir(folder).filePath(name + QStringLiteral(".cvfam"));
        bool exists = false;
        if (qolt::FamilyFile::WriteNew(path.toStdWString(), data, &errorText, &exists)) {
            renamed.SetEditFamilyFilePath(path.toStdWString());
            renamed.SetFamilyName(freeName);
            renamed.SetMainDocumentPath(finish.GetMainDocumentPath());
            renamed.SetMainServiceGuid(finish.GetMainServiceGuid());
            return nullptr;
        }
        folder = QDir(saved).filePath(QStringLiteral("%1-%2").arg(name).arg(n));
        if (!exists || !qolt::RuntimeFolder::MakePrivatePath(folder, nullptr))
            break;
    }
    return L"族文件另存失败";
}

// What the finish loads: the family the editor saved, or, for a new family whose name the project
// gave meanwhile to another family, its copy under a free name (in renamed). A new family never
// goes over a family that came meanwhile: the overwrite would change that family's category,
// in-place flag and parameters.
const wchar_t* ChooseFamilyToLoad(const qolt::IDocument* pDocument, const qolt::EditFamilySharedContent& finish,
                                  qolt::EditFamilySharedContent& renamed, const qolt::EditFamilySharedContent*& pToLoad)
{
    pToLoad = &finish;
    if (!ComponentEditProjectState::Get()->GetIsCreating() || !IsFamilyNameTaken(pDocument, finish.GetFamilyName()))
        return nullptr;
    if (const wchar_t* failure = TakeFreeName(pDocument, finish, renamed))
        return failure;
    pToLoad = &renamed;
    return nullptr;
}

void TellFreeName(const qolt::EditFamilySharedContent& finish, const qolt::EditFamilySharedContent& loaded)
{
    const QString text = QString::fromStdWString(
        CvUiInplaceEditTr(L"编辑期间项目中已载入了同名的族“%1”，它保持不变；新建的族以“%2”载入。"));
    qolt::UiCommonDialog::ShowMessageBox(
        CvUiInplaceEditTr(L"完成编辑并返回项目环境"),
        text.arg(QString::fromStdWString(finish.GetFamilyName()), QString::fromStdWString(loaded.GetFamilyName()))
            .toStdWString(),
        CV_OK_BUTTON);
}

} // namespace

InplaceEditProjectProcessEventHandler::InplaceEditProjectProcessEventHandler()
{
    // The set is filled here and only read afterwards, by IsNeedAddParameter. A category added
    // here gets all three extras when an instance is created: external data, parameter defaults
    // and hidden parameters.
    m_needAddParameterCategories.insert(qolt::BuiltInCategoryUniIdentities::BICU_COLUMN_CAP);
    m_needAddParameterCategories.insert(qolt::BuiltInCategoryUniIdentities::BICU_COLUMN_SUPPORT);
    m_needAddParameterCategories.insert(qolt::BuiltInCategoryUniIdentities::BICU_STEP_INS);
    m_needAddParameterCategories.insert(CorVidCategoryUniIdentities::BICU_CONCRETE_PILE_FOUNDATION_CAP);
    m_needAddParameterCategories.insert(CorVidCategoryUniIdentities::BICU_CONCRETE_INDEPENDENT_FOUNDATION);
}

InplaceEditProjectProcessEventHandler::~InplaceEditProjectProcessEventHandler() = default;

void InplaceEditProjectProcessEventHandler::On(qolt::OperationType operationType, qolt::OwnerPtr<qolt::NdbObject> content)
{
    using Handler = InplaceEditProjectProcessEventHandler;
    DispatchOperation<Handler>(*this, operationType, std::move(content),
                               {{qolt::OperationType::RequestViewData, &Handler::RequestViewData},
                                {qolt::OperationType::Ready, &Handler::Ready},
                                {qolt::OperationType::FinishEdit, &Handler::FinishEditReturnToProject},
                                {qolt::OperationType::CancelEdit, &Handler::CancelEditReturnToProject},
                                {qolt::OperationType::Journal, &Handler::HandleJournalMessage}});
}

void InplaceEditProjectProcessEventHandler::Ready(qolt::OwnerPtr<qolt::NdbObject> content)
{
    const qolt::RpcServerInfo* pContent = ReadyServerInfo(content);
    if (!pContent)
        return;
    ComponentEditProjectState* pState = ComponentEditProjectState::Get();
    pState->SetFamilyPort(pContent->GetPort());
    const unsigned short familyPort = pState->GetFamilyPort();
    qolt::CommunicationProtocolUtils::SendIpcMessage(familyPort, qolt::FunctionType::InplaceEdit,
                                                     qolt::OperationType::StartEdit,
                                                     pState->GetInplaceEditSharedContent());
    qolt::OwnerPtr<qolt::IJournalMessageSender> opSender(new InplaceEditProjectJournalMessageSender(familyPort));
    qolt::IJournalClient* pJournalClient = qolt::IJournalClient::Get();
    QOLT_CHECK(pJournalClient, L"pJournalClient为空", return);
    pJournalClient->SetChildMessageSender(std::move(opSender));
    pJournalClient->OnChildProcessReady();
    InplaceEditProcessChatServer::Get()->SetFamilyPort(familyPort);
}

void InplaceEditProjectProcessEventHandler::RequestViewData(qolt::OwnerPtr<qolt::NdbObject> content)
{
    const qolt::InplaceEditSharedModelViewInfo* pContent =
        content ? content->QueryObject(qolt::InplaceEditSharedModelViewInfo::ClassType()) : nullptr;
    QOLT_CHECK(pContent, L"pContent为空", return);
    qolt::IDocument* pDocument = nullptr;
    CurrentDocumentAndView(kCurrentProjectWarnings, pDocument, nullptr);
    QOLT_CHECK(pDocument, L"当前文档为空", return);
    // The answer goes back to the editor that asked, which need not be the one whose port the
    // editing state holds (an editor that has not reported ready, or one of an earlier edit).
    const unsigned short requestPort = GetSendingFamilyEditorPort();
    if (requestPort == 0) {
        QOLT_DEBUG_WARN(L"请求视图数据的族App未找到");
        return;
    }
    qolt::OwnerPtr<qolt::InplaceEditSharedViewContent> opViewContent =
        UiInplaceEditModeProjectUtil::GetSharedViewContent(pDocument, *pContent);
    qolt::CommunicationProtocolUtils::SendIpcSharedMemoryMessage(
        requestPort, static_cast<std::int32_t>(qolt::OperationType::ViewData), opViewContent.get());
}

void InplaceEditProjectProcessEventHandler::HandleJournalMessage(qolt::OwnerPtr<qolt::NdbObject> content)
{
    const qolt::InplaceEditSharedJournalContent* pContent =
        content ? content->QueryObject(qolt::InplaceEditSharedJournalContent::ClassType()) : nullptr;
    QOLT_CHECK(pContent, L"pContent为空", return);
    const auto& message = pContent->GetJournalMessage();
    if (qolt::IJournalClient* pJournalClient = qolt::IJournalClient::Get())
        pJournalClient->OnChildJournalMessage(message);
    else
        QOLT_DEBUG_WARN(L"pJournalClient为空");
}

void InplaceEditProjectProcessEventHandler::CancelEditReturnToProject(qolt::OwnerPtr<qolt::NdbObject> content)
{
    (void)content;
    // An editor whose edit has been replaced by a later one cancels nothing of that later edit.
    QOLT_CHECK(IsFromTheEditsEditor(GetSendingFamilyEditorPort()), L"取消来自另一个族App，不属于正在进行的在位编辑", return);
    ComponentEditProjectState::Get()->EndInplaceEdit();
    InplaceEditProcessChatServer::Get()->Stop();
    QWidget* pWidget = WrenUiUtils::GetWrenMainWindow();
    QOLT_CHECK(pWidget, L"pWidget为空", return);
    pWidget->setWindowState(Qt::WindowMaximized);
}

void InplaceEditProjectProcessEventHandler::FinishEditReturnToProject(qolt::OwnerPtr<qolt::NdbObject> content)
{
    const qolt::EditFamilySharedContent* pContent =
        content ? content->QueryObject(qolt::EditFamilySharedContent::ClassType()) : nullptr;
    QOLT_CHECK(pContent, L"pContent为空", return);
    ComponentEditProjectState* pState = ComponentEditProjectState::Get();
    const unsigned short senderPort = GetSendingFamilyEditorPort();
    const unsigned short answerPort = senderPort != 0 ? senderPort : pState->GetFamilyPort();
    // The finish of an edit that a later one replaced: that later edit is not this family's.
    if (!IsFromTheEditsEditor(senderPort))
        return KeepFinishedFamily(answerPort, FinishOutcome::EditEnded, *pContent, nullptr);
    // The guard is the edit's own: it finishes once. A watch given up meanwhile (the editor
    // stalled for a moment) does not end it, so the family of a late finish still lands.
    QOLT_CHECK(pState->IsInplaceEditOpen(), L"没有正在进行的在位编辑", return);

    // The family belongs to the project that started the edit, whichever is current now.
    qolt::IUiDocument* pEditUiDoc = FindEditProject();
    const FinishOutcome refusal = !pEditUiDoc ? FinishOutcome::ProjectClosed
                                  : IsProjectBusy(pEditUiDoc->GetDbDocument()) ? FinishOutcome::ProjectBusy
                                                                               : FinishOutcome::Loaded;
    if (refusal != FinishOutcome::Loaded) {
        EndEditOnProjectSide();
        return KeepFinishedFamily(answerPort, refusal, *pContent, pEditUiDoc ? pEditUiDoc->GetDbDocument() : nullptr);
    }
    qolt::IDocument* pDocument = nullptr;
    qolt::IModelView* pModelView = nullptr;
    // Without them the edit stays running on the project's side.
    if (!MakeEditProjectCurrent(pEditUiDoc, pDocument, pModelView))
        return;

    // Taken: from here on the edit has ended on the project's side.
    pState->EndInplaceEdit();
    InplaceEditProcessChatServer::Get()->Stop();
    const wchar_t* failure = L"pWidget为空";
    qolt::EditFamilySharedContent renamed;
    const qolt::EditFamilySharedContent* pToLoad = pContent;
    if (QWidget* pWidget = WrenUiUtils::GetWrenMainWindow()) {
        pWidget->setWindowState(Qt::WindowMaximized);
        failure = ChooseFamilyToLoad(pDocument, *pContent, renamed, pToLoad);
        // The transaction is committed or already rolled back when this returns: the user is
        // told about a failure only over a document that is whole again.
        if (!failure)
            failure = LoadFinishedFamily(pDocument, pModelView, *pToLoad);
    }
    if (failure) {
        QOLT_DEBUG_WARN(failure);
        return KeepFinishedFamily(answerPort, FinishOutcome::LoadFailed, *pContent, pDocument);
    }
    AnswerFinish(answerPort, FinishOutcome::Loaded, *pToLoad, pDocument);
    RefreshCurrentView();
    if (pToLoad != pContent)
        TellFreeName(*pContent, *pToLoad);
}

bool InplaceEditProjectProcessEventHandler::IsFromTheEditsEditor(unsigned short senderPort)
{
    // A message handed over in this process (no sender), or an edit whose editor has not
    // reported its port yet, is the edit's.
    const unsigned short editPort = ComponentEditProjectState::Get()->GetFamilyPort();
    return senderPort == 0 || editPort == 0 || senderPort == editPort;
}

qolt::IUiDocument* InplaceEditProjectProcessEventHandler::FindEditProject()
{
    qolt::IUiDocumentViewManager* pUiDocManager = qolt::IUiDocumentViewManager::Get();
    QOLT_CHECK(pUiDocManager, L"pUiDocManager为空", return nullptr);
    const std::wstring& editDocumentId = ComponentEditProjectState::Get()->GetInplaceEditDocumentId();
    qolt::IUiDocument* pUiDoc = editDocumentId.empty() ? nullptr : pUiDocManager->GetUiDocumentByRuntimeId(editDocumentId);
    return pUiDoc && pUiDoc->GetDbDocument() ? pUiDoc : nullptr;
}

bool InplaceEditProjectProcessEventHandler::MakeEditProjectCurrent(qolt::IUiDocument* pEditUiDoc,
                                                                   qolt::IDocument*& pDocument,
                                                                   qolt::IModelView*& pModelView)
{
    qolt::IUiDocumentViewManager* pUiDocManager = qolt::IUiDocumentViewManager::Get();
    if (pUiDocManager->GetCurrentUiDocument() != pEditUiDoc)
        pUiDocManager->SwitchCurrentUiDocument(pEditUiDoc->GetId(), -1);
    CurrentDocumentAndView(kCurrentProjectWarnings, pDocument, &pModelView);
    QOLT_CHECK(pDocument, L"当前文档为空", return false);
    QOLT_CHECK(pModelView, L"当前ModelView为空", return false);
    QOLT_CHECK(qolt::IApplication::Get(), L"pApp为空", return false);
    return true;
}

bool InplaceEditProjectProcessEventHandler::IsProjectBusy(qolt::IDocument* pDocument)
{
    // Loading into someone else's open transaction would make the family part of it (and its
    // rollback would take the family away); loading under a modal dialog changes the project
    // behind a question the user is answering. The box that says the editor was given up is
    // ours and asks nothing.
    if (pDocument && pDocument->IsInTransaction())
        return true;
    return QApplication::activeModalWidget() && !InplaceEditProcessChatServer::Get()->IsTellingGiveUp();
}

void InplaceEditProjectProcessEventHandler::EndEditOnProjectSide()
{
    ComponentEditProjectState::Get()->EndInplaceEdit();
    InplaceEditProcessChatServer::Get()->Stop();
    if (QWidget* pWidget = WrenUiUtils::GetWrenMainWindow())
        pWidget->setWindowState(Qt::WindowMaximized);
    else
        QOLT_DEBUG_WARN(L"pWidget为空");
}

void InplaceEditProjectProcessEventHandler::KeepFinishedFamily(unsigned short answerPort, FinishOutcome outcome,
                                                                const qolt::EditFamilySharedContent& finish,
                                                                qolt::IDocument* pDocument)
{
    // The editor learns it first: the box below waits for the user.
    AnswerFinish(answerPort, outcome, finish, pDocument);
    const wchar_t* why = outcome == FinishOutcome::ProjectClosed
                             ? L"开始在位编辑的项目已关闭，族未载入。编辑后的族文件保留在："
                         : outcome == FinishOutcome::ProjectBusy
                             ? L"项目正忙于另一项操作，族未载入，项目保持不变。编辑后的族文件保留在："
                         : outcome == FinishOutcome::EditEnded
                             ? L"这次完成编辑所属的在位编辑已被新的在位编辑取代，族未载入。编辑后的族文件保留在："
                             : L"族未能载入项目，项目保持不变。编辑后的族文件保留在：";
    qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"完成编辑并返回项目环境"),
                                         CvUiInplaceEditTr(why) + finish.GetEditFamilyFilePath(), CV_OK_BUTTON);
}

void InplaceEditProjectProcessEventHandler::AnswerFinish(unsigned short answerPort, FinishOutcome outcome,
                                                         const qolt::EditFamilySharedContent& finish,
                                                         qolt::IDocument* pDocument)
{
    if (answerPort == 0)
        return;
    qolt::InplaceEditSharedFinishAnswer answer;
    answer.SetOutcome(outcome);
    answer.SetFamilyFilePath(finish.GetEditFamilyFilePath());
    answer.SetFamilyName(finish.GetFamilyName());
    if (pDocument)
        answer.SetProjectName(qolt::DocumentPathUtils::GetProjectFileName(pDocument));
    qolt::CommunicationProtocolUtils::SendIpcMessage(answerPort, qolt::FunctionType::InplaceEdit,
                                                     qolt::OperationType::FinishEditAnswer, &answer);
}

const wchar_t* InplaceEditProjectProcessEventHandler::LoadFinishedFamily(qolt::IDocument* pDocument,
                                                                         qolt::IModelView* pModelView,
                                                                         const qolt::EditFamilySharedContent& finish)
{
    // Dropped without a commit on every early return: the project is then as it was.
    qolt::OwnerPtr<qolt::IUserTransaction> opTransaction =
        qolt::IUserTransaction::Create(pDocument, CvUiInplaceEditTr(L"完成编辑并返回项目环境"), true);
    if (!opTransaction)
        return L"opTransaction为空";

    std::wstring errorText;
    const qolt::LoadFamilyInfos loadInfos(finish.GetEditFamilyFilePath(), -1, -1, nullptr);
    const qolt::FamilyLoadOptionsDefaultImpl loadOptions(qolt::FamilyFoundStrategy::Overwrite);
    qolt::IFamily* pLoadedFamily = qolt::FamilyUtils::LoadFamily(pDocument, loadInfos, errorText, &loadOptions, nullptr);
    if (!pLoadedFamily)
        return L"加载族文档失败";
    CvFamilyUtils::RegisterExternalDataToInstanceType(pLoadedFamily, true);

    // An edited in-place family has replaced the project's family of its name: nothing else.
    if (ComponentEditProjectState::Get()->GetIsCreating()) {
        if (const wchar_t* failure = PlaceNewInstance(pDocument, pModelView, finish.GetFamilyName()))
            return failure;
    }
    opTransaction->Commit();
    return nullptr;
}

const wchar_t* InplaceEditProjectProcessEventHandler::PlaceNewInstance(qolt::IDocument* pDocument,
                                                                       qolt::IModelView* pModelView,
                                                                       const std::wstring& familyName)
{
    ComponentEditProjectState* pState = ComponentEditProjectState::Get();
    const qolt::ElementId workLevelId = pState->GetWorkLevelId();
    if (!workLevelId.IsValid())
        return L"workPlaneId无效";
    qolt::IInstance* pInstance = nullptr;
    qolt::UniIdentity categoryId;
    if (const wchar_t* failure = CreateNewInstance(pDocument, familyName, workLevelId, pInstance, categoryId))
        return failure;
    if (IsNeedAddParameter(categoryId)) {
        RegisterCvPointElementExternalData(pInstance, pDocument, workLevelId);
        SetCustomParameterDefaultValue(pInstance);
        HideParameter(pInstance);
    }
    if (const wchar_t* failure = SetNewInstanceStoreyLevel(pDocument, pInstance, categoryId, workLevelId))
        return failure;

    const qolt::InplaceEditSharedContent* pStartContent = pState->GetInplaceEditSharedContent();
    if (!pStartContent)
        return L"获取在位编辑共享信息失败";
    // The editor drew the family with the insertion point as its origin.
    YarvMoveUtils::MoveElement(pInstance, qolt::Vector3d::Zero(), pStartContent->GetInsertionPoint(), pModelView);

    qolt::IRegenerator* pRegenerator = pDocument->GetRegenerator();
    if (!pRegenerator)
        return L"pRegenerator为空";
    pRegenerator->RegenerateElement(pInstance->GetElementId());

    const qolt::ElementId editingElementId = pStartContent->GetEditingElementId();
    if (!editingElementId.IsValid())
        return nullptr;
    return ReplaceEditedElement(pDocument, editingElementId, pInstance);
}

const wchar_t* InplaceEditProjectProcessEventHandler::CreateNewInstance(qolt::IDocument* pDocument,
                                                                        const std::wstring& familyName,
                                                                        const qolt::ElementId& workLevelId,
                                                                        qolt::IInstance*& pInstance,
                                                                        qolt::UniIdentity& categoryId)
{
    // The family by its name, not the pointer the load returned, gives the new instance.
    qolt::IFamily* pFamily = qolt::IFamily::GetFamilyByName(pDocument, familyName);
    if (!pFamily)
        return L"pFamily为空";
    const qolt::ElementId familyId = pFamily->GetElementId();
    if (!familyId.IsValid())
        return L"familyId无效";
    const std::vector<qolt::IInstanceType*> instanceTypes = pFamily->GetInstanceTypes();
    if (instanceTypes.empty())
        return L"instanceTypes为空";
    qolt::IInstanceType* pInstanceType = instanceTypes.front();
    if (!pInstanceType)
        return L"pInstanceType_0为空";
    const qolt::IElementBasicInformation* pElementBasicInfo = pInstanceType->GetBasicInformation();
    if (!pElementBasicInfo)
        return L"pElementBasicInfo为空";
    const std::wstring instanceTypeName = pElementBasicInfo->GetName();
    if (instanceTypeName.empty())
        return L"instanceType为空";

    qolt::OwnerPtr<qolt::IOnePointInstanceInput> opInput =
        qolt::IOnePointInstanceInput::Create(pDocument, workLevelId, familyId, instanceTypeName);
    pInstance = qolt::IInstance::CreateByOnePoint(opInput.get(), true, true);
    if (!pInstance)
        return L"创建实例失败";
    categoryId = pElementBasicInfo->GetCategoryUid();
    if (!categoryId.IsValid())
        return L"categoryId无效";
    return nullptr;
}

const wchar_t* InplaceEditProjectProcessEventHandler::SetNewInstanceStoreyLevel(qolt::IDocument* pDocument,
                                                                                qolt::IInstance* pInstance,
                                                                                const qolt::UniIdentity& categoryId,
                                                                                const qolt::ElementId& workLevelId)
{
    const qolt::ILevel* pStoreyLevel = LevelUtils::GetLevelById(pDocument, workLevelId);
    if (!pStoreyLevel)
        return L"pStoreyLevel为空";
    if (std::memcmp(&categoryId.GetGuid(), &qolt::BuiltInCategoryUniIdentities::BICU_COLUMN_CAP.GetGuid(),
                    sizeof(qolt::Guid)) == 0) {
        // A column cap hangs below the floor it is drawn on: it belongs to the storey below.
        if (const qolt::ILevel* pLowerLevel = LevelUtils::GetLowerStoreyLevel(pDocument, pStoreyLevel->GetElevation()))
            pStoreyLevel = pLowerLevel;
    }
    if (!StructureInstanceLevelUtils::CreateInstanceStoreyLevel(pInstance, pStoreyLevel))
        return L"SetStoreyLevel失败";
    return nullptr;
}

const wchar_t* InplaceEditProjectProcessEventHandler::ReplaceEditedElement(qolt::IDocument* pDocument,
                                                                           const qolt::ElementId& editingElementId,
                                                                           qolt::IInstance* pInstance)
{
    qolt::OwnerPtr<qolt::IGraphicsNodeReference> deledElemNode =
        qolt::IGraphicsNodeReference::Create(editingElementId, qolt::GraphicsNodeId(-1), 0);
    if (!deledElemNode)
        return L"deledElemNode为空";
    qolt::ISelection* pSelection = qolt::ISelection::Get();
    if (!pSelection)
        return L"pSelection为空";
    pSelection->Delete(pDocument, *deledElemNode);
    pDocument->DeleteElement(editingElementId);

    // The new instance alone is selected and highlighted.
    qolt::GraphicsNodeReferenceOwnerPtrSet newSelection;
    newSelection.insert(qolt::IGraphicsNodeReference::Create(pInstance->GetElementId(), qolt::GraphicsNodeId(-1), 0));
    pSelection->ReplaceAll(pDocument, newSelection);
    qolt::GraphicsNodeReferenceOwnerPtrVector highlights;
    for (const auto& opReference : newSelection)
        highlights.push_back(opReference->Clone());
    qolt::IHighlights* pHightlight = qolt::IHighlights::Get();
    if (!pHightlight)
        return L"pHightlight为空";
    pHightlight->ReplaceHighlights(highlights);
    return nullptr;
}

bool InplaceEditProjectProcessEventHandler::IsNeedAddParameter(const qolt::UniIdentity& categoryId)
{
    QOLT_CHECK(categoryId.IsValid(), L"categoryId无效", return false);
    return m_needAddParameterCategories.count(categoryId) != 0;
}

void InplaceEditProjectProcessEventHandler::RegisterCvPointElementExternalData(qolt::IInstance* instance,
                                                                               qolt::IDocument* document,
                                                                               const qolt::ElementId& workLevelId)
{
    QOLT_CHECK(instance, L"指针为空", return);
    qolt::IExternalDataComponent* pComponent = instance->GetExternalDataComponent();
    QOLT_CHECK(pComponent, L"pComponent指针为空", return);
    qolt::OwnerPtr<qolt::IExternalData> opData(
        new CvPointElementExternalData(document, instance->GetElementId(), workLevelId, qolt::ElementId::InvalidID));
    pComponent->RegisterExternalData(L"OnTopography", std::move(opData));
}

void InplaceEditProjectProcessEventHandler::SetCustomParameterDefaultValue(qolt::IInstance* instance)
{
    QOLT_CHECK(instance, L"pInstance为空", return);
    qolt::IElementParameters* pParameters = instance->GetElementParameters();
    QOLT_CHECK(pParameters, L"参数行为为空", return);
    qolt::OwnerPtr<qolt::IParameter> opGrade =
        pParameters->GetParameterByUid(qolt::GetParamDef_ConcreteStrengthGradeBuiltInParameter()->GetUid());
    if (qolt::IParameter::IsValidParameter(opGrade)) {
        opGrade->SetValueAsInt(4);
        QOLT_CHECK(pParameters->SetParameter(*opGrade, nullptr), L"混凝土等级设置失败", return);
    }
    const qolt::UniIdentity& volumeUid = qolt::GetParamDef_VolumeBuiltInParameter()->GetUid();
    qolt::OwnerPtr<qolt::IParameter> opVolume = pParameters->GetParameterByUid(volumeUid);
    if (qolt::IParameter::IsValidParameter(opVolume))
        StructureInstanceUtils::SetInstanceOutputParamValueByParamUid(
            instance, StructureInstanceUtils::GetInstanceVolume(instance), volumeUid);
}

void InplaceEditProjectProcessEventHandler::HideParameter(qolt::IInstance* instance)
{
    QOLT_CHECK(instance, L"pInstance为空", return);
    qolt::IElementParameters* pParameters = instance->GetElementParameters();
    QOLT_CHECK(pParameters, L"pParameters为空", return);
    for (const qolt::IParameterDefinition* pDefinition :
         {qolt::GetParamDef_BottomAssociatedLevelBuiltInParameter(), qolt::GetParamDef_BottomOffsetBuiltInParameter()}) {
        auto createOverrider = [pDefinition] {
            return CvSimplifiedParameterOverrider::Create(pDefinition->GetUid(), false, true, true, false, false,
                                                          std::wstring(), false, nullptr);
        };
        QOLT_CHECK(createOverrider(), L"指针为空", return);
        pParameters->AddParameterOverride(createOverrider());
    }
}

} // namespace cv

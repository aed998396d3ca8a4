// The project's side of the in-place conversation, and finishing or cancelling the edit.
#include "InplaceEditProjectProcessEventHandler.h"

#include "ComponentEditProjectState.h"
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
#include "qolt/InplaceEditSharedJournalContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/UiInplaceEditModeUtil.h"

#include <QWidget>

#include <cstring>
#include <vector>

namespace cv {

namespace {

// The listening port of the family editor whose message is being handled: the registered
// family editor that owns the connection it came on. 0 when none of them does.
unsigned short GetSendingFamilyEditorPort()
{
    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    if (!pProcessServer)
        return 0;
    std::vector<qolt::SocketPortConfigRecord> records;
    if (!qolt::SocketPortConfig::GetAppRecords(UiInplaceEditModeUtil::GetFamilyEditorAppName(), records))
        return 0;
    for (const qolt::SocketPortConfigRecord& record : records) {
        if (pProcessServer->IsCurrentSender(record.GetProcessId()))
            return record.GetPort();
    }
    return 0;
}

// The user is told once why an ended edit left the project as it was; the family file the
// editor saved stays where it is.
void ShowFinishFailure(const std::wstring& familyFilePath)
{
    qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"完成编辑并返回项目环境"),
                                         CvUiInplaceEditTr(L"族未能载入项目，项目保持不变。编辑后的族文件保留在：") +
                                             familyFilePath,
                                         CV_OK_BUTTON);
}

} // namespace

InplaceEditProjectProcessEventHandler::InplaceEditProjectProcessEventHandler()
{
    m_needAddParameterCategories.insert(qolt::BuiltInCategoryUniIdentities::BICU_COLUMN_CAP);
    m_needAddParameterCategories.insert(qolt::BuiltInCategoryUniIdentities::BICU_COLUMN_SUPPORT);
    m_needAddParameterCategories.insert(qolt::BuiltInCategoryUniIdentities::BICU_STEP_INS);
    m_needAddParameterCategories.insert(CorVidCategoryUniIdentities::BICU_CONCRETE_PILE_FOUNDATION_CAP);
    m_needAddParameterCategories.insert(CorVidCategoryUniIdentities::BICU_CONCRETE_INDEPENDENT_FOUNDATION);
}

InplaceEditProjectProcessEventHandler::~InplaceEditProjectProcessEventHandler() = default;

void InplaceEditProjectProcessEventHandler::On(qolt::OperationType operationType, qolt::OwnerPtr<qolt::NdbObject> content)
{
    switch (operationType) {
    case qolt::OperationType::RequestViewData:
        RequestViewData(std::move(content));
        break;
    case qolt::OperationType::Ready:
        Ready(std::move(content));
        break;
    case qolt::OperationType::FinishEdit:
        FinishEditReturnToProject(std::move(content));
        break;
    case qolt::OperationType::CancelEdit:
        CancelEditReturnToProject(std::move(content));
        break;
    case qolt::OperationType::Journal:
        HandleJournalMessage(std::move(content));
        break;
    default:
        QOLT_DEBUG_WARN(L"未识别类型：" + std::to_wstring(static_cast<int>(operationType)));
        break;
    }
}

void InplaceEditProjectProcessEventHandler::Ready(qolt::OwnerPtr<qolt::NdbObject> content)
{
    const qolt::RpcServerInfo* pContent = content ? content->QueryObject(qolt::RpcServerInfo::ClassType()) : nullptr;
    if (!pContent) {
        QOLT_DEBUG_WARN(L"pContent为空");
        return;
    }
    ComponentEditProjectState* pState = ComponentEditProjectState::Get();
    pState->SetFamilyPort(pContent->GetPort());
    const unsigned short familyPort = pState->GetFamilyPort();
    qolt::CommunicationProtocolUtils::SendIpcMessage(familyPort, qolt::FunctionType::InplaceEdit,
                                                     qolt::OperationType::StartEdit,
                                                     pState->GetInplaceEditSharedContent());
    qolt::OwnerPtr<qolt::IJournalMessageSender> opSender(new InplaceEditProjectJournalMessageSender(familyPort));
    qolt::IJournalClient* pJournalClient = qolt::IJournalClient::Get();
    if (!pJournalClient) {
        QOLT_DEBUG_WARN(L"pJournalClient为空");
        return;
    }
    pJournalClient->SetChildMessageSender(std::move(opSender));
    pJournalClient->OnChildProcessReady();
    InplaceEditProcessChatServer::Get()->SetFamilyPort(familyPort);
}

void InplaceEditProjectProcessEventHandler::RequestViewData(qolt::OwnerPtr<qolt::NdbObject> content)
{
    const qolt::InplaceEditSharedModelViewInfo* pContent =
        content ? content->QueryObject(qolt::InplaceEditSharedModelViewInfo::ClassType()) : nullptr;
    if (!pContent) {
        QOLT_DEBUG_WARN(L"pContent为空");
        return;
    }
    qolt::IDocument* pDocument = GetCurDocument();
    if (!pDocument) {
        QOLT_DEBUG_WARN(L"当前文档为空");
        return;
    }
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
    if (!pContent) {
        QOLT_DEBUG_WARN(L"pContent为空");
        return;
    }
    const auto& message = pContent->GetJournalMessage();
    if (qolt::IJournalClient* pJournalClient = qolt::IJournalClient::Get())
        pJournalClient->OnChildJournalMessage(message);
    else
        QOLT_DEBUG_WARN(L"pJournalClient为空");
}

void InplaceEditProjectProcessEventHandler::CancelEditReturnToProject(qolt::OwnerPtr<qolt::NdbObject> content)
{
    (void)content;
    InplaceEditProcessChatServer::Get()->Stop();
    QWidget* pWidget = WrenUiUtils::GetWrenMainWindow();
    if (!pWidget) {
        QOLT_DEBUG_WARN(L"pWidget为空");
        return;
    }
    pWidget->setWindowState(Qt::WindowMaximized);
}

void InplaceEditProjectProcessEventHandler::FinishEditReturnToProject(qolt::OwnerPtr<qolt::NdbObject> content)
{
    const qolt::EditFamilySharedContent* pContent =
        content ? content->QueryObject(qolt::EditFamilySharedContent::ClassType()) : nullptr;
    if (!pContent) {
        QOLT_DEBUG_WARN(L"pContent为空");
        return;
    }
    ComponentEditProjectState* pState = ComponentEditProjectState::Get();
    // A finish after the edit has ended (finished, cancelled, or given up by the heartbeat)
    // would load the family a second time and, for a new family, create a second instance.
    const std::wstring editDocumentId = pState->GetInplaceEditDocumentId();
    if (editDocumentId.empty()) {
        QOLT_DEBUG_WARN(L"没有正在进行的在位编辑");
        return;
    }
    const std::wstring familyFilePath = pContent->GetEditFamilyFilePath();

    // The family belongs to the project that started the edit, whichever is current now.
    qolt::IUiDocumentViewManager* pUiDocManager = qolt::IUiDocumentViewManager::Get();
    qolt::IUiDocument* pEditUiDoc = pUiDocManager ? pUiDocManager->GetUiDocumentByRuntimeId(editDocumentId) : nullptr;
    if (!pEditUiDoc) {
        InplaceEditProcessChatServer::Get()->Stop();
        if (QWidget* pWidget = WrenUiUtils::GetWrenMainWindow())
            pWidget->setWindowState(Qt::WindowMaximized);
        qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"完成编辑并返回项目环境"),
                                             CvUiInplaceEditTr(L"开始在位编辑的项目已关闭，族未载入。编辑后的族文件保留在：") +
                                                 familyFilePath,
                                             CV_OK_BUTTON);
        return;
    }
    if (pUiDocManager->GetCurrentUiDocument() != pEditUiDoc)
        pUiDocManager->SwitchCurrentUiDocument(pEditUiDoc->GetId(), -1);

    qolt::IDocument* pDocument = GetCurDocument();
    if (!pDocument) {
        QOLT_DEBUG_WARN(L"当前文档为空");
        return;
    }
    qolt::IModelView* pModelView = GetCurModelView();
    if (!pModelView) {
        QOLT_DEBUG_WARN(L"当前ModelView为空");
        return;
    }
    if (!qolt::IApplication::Get()) {
        QOLT_DEBUG_WARN(L"pApp为空");
        return;
    }

    InplaceEditProcessChatServer::Get()->Stop();

    // From here on the edit has ended on the project's side; a stop leaves the project as it was
    // and tells the user once.
    auto fail = [&familyFilePath](const wchar_t* warning) {
        QOLT_DEBUG_WARN(warning);
        ShowFinishFailure(familyFilePath);
    };

    QWidget* pWidget = WrenUiUtils::GetWrenMainWindow();
    if (!pWidget)
        return fail(L"pWidget为空");
    pWidget->setWindowState(Qt::WindowMaximized);

    qolt::OwnerPtr<qolt::IUserTransaction> opTransaction =
        qolt::IUserTransaction::Create(pDocument, CvUiInplaceEditTr(L"完成编辑并返回项目环境"), true);
    if (!opTransaction)
        return fail(L"opTransaction为空");

    std::wstring errorText;
    const qolt::LoadFamilyInfos loadInfos(familyFilePath, -1, -1, nullptr);
    const qolt::FamilyLoadOptionsDefaultImpl loadOptions(qolt::FamilyFoundStrategy::Overwrite);
    qolt::IFamily* pLoadedFamily = qolt::FamilyUtils::LoadFamily(pDocument, loadInfos, errorText, &loadOptions, nullptr);
    if (!pLoadedFamily)
        return fail(L"加载族文档失败");
    CvFamilyUtils::RegisterExternalDataToInstanceType(pLoadedFamily, true);

    if (pState->GetIsCreating()) {
        const qolt::ElementId workLevelId = pState->GetWorkLevelId();
        if (!workLevelId.IsValid())
            return fail(L"workPlaneId无效");
        qolt::IFamily* pFamily = qolt::IFamily::GetFamilyByName(pDocument, pContent->GetFamilyName());
        if (!pFamily)
            return fail(L"pFamily为空");
        const qolt::ElementId familyId = pFamily->GetElementId();
        if (!familyId.IsValid())
            return fail(L"familyId无效");
        const std::vector<qolt::IInstanceType*> instanceTypes = pFamily->GetInstanceTypes();
        if (instanceTypes.empty())
            return fail(L"instanceTypes为空");
        qolt::IInstanceType* pInstanceType = instanceTypes.front();
        if (!pInstanceType)
            return fail(L"pInstanceType_0为空");
        const qolt::IElementBasicInformation* pElementBasicInfo = pInstanceType->GetBasicInformation();
        if (!pElementBasicInfo)
            return fail(L"pElementBasicInfo为空");
        const std::wstring instanceTypeName = pElementBasicInfo->GetName();
        if (instanceTypeName.empty())
            return fail(L"instanceType为空");

        qolt::OwnerPtr<qolt::IOnePointInstanceInput> opInput =
            qolt::IOnePointInstanceInput::Create(pDocument, workLevelId, familyId, instanceTypeName);
        qolt::IInstance* pInstance = qolt::IInstance::CreateByOnePoint(opInput.get(), true, true);
        if (!pInstance)
            return fail(L"创建实例失败");

        const qolt::UniIdentity categoryId = pElementBasicInfo->GetCategoryUid();
        if (!categoryId.IsValid())
            return fail(L"categoryId无效");
        if (IsNeedAddParameter(categoryId)) {
            RegisterCvPointElementExternalData(pInstance, pDocument, workLevelId);
            SetCustomParameterDefaultValue(pInstance);
            HideParameter(pInstance);
        }

        const qolt::ILevel* pStoreyLevel = LevelUtils::GetLevelById(pDocument, workLevelId);
        if (!pStoreyLevel)
            return fail(L"pStoreyLevel为空");
        if (std::memcmp(&categoryId.GetGuid(), &qolt::BuiltInCategoryUniIdentities::BICU_COLUMN_CAP.GetGuid(),
                        sizeof(qolt::Guid)) == 0) {
            // A column cap hangs below the floor it is drawn on: it belongs to the storey below.
            if (const qolt::ILevel* pLowerLevel = LevelUtils::GetLowerStoreyLevel(pDocument, pStoreyLevel->GetElevation()))
                pStoreyLevel = pLowerLevel;
        }
        if (!StructureInstanceLevelUtils::CreateInstanceStoreyLevel(pInstance, pStoreyLevel))
            return fail(L"SetStoreyLevel失败");

        const qolt::InplaceEditSharedContent* pStartContent = pState->GetInplaceEditSharedContent();
        if (!pStartContent)
            return fail(L"获取在位编辑共享信息失败");
        // The editor drew the family with the insertion point as its origin.
        YarvMoveUtils::MoveElement(pInstance, qolt::Vector3d::Zero(), pStartContent->GetInsertionPoint(), pModelView);

        qolt::IRegenerator* pRegenerator = pDocument->GetRegenerator();
        if (!pRegenerator)
            return fail(L"pRegenerator为空");
        pRegenerator->RegenerateElement(pInstance->GetElementId());

        const qolt::ElementId editingElementId = pStartContent->GetEditingElementId();
        if (editingElementId.IsValid()) {
            qolt::OwnerPtr<qolt::IGraphicsNodeReference> deledElemNode =
                qolt::IGraphicsNodeReference::Create(editingElementId, qolt::GraphicsNodeId(-1), 0);
            if (!deledElemNode)
                return fail(L"deledElemNode为空");
            qolt::ISelection* pSelection = qolt::ISelection::Get();
            if (!pSelection)
                return fail(L"pSelection为空");
            pSelection->Delete(pDocument, *deledElemNode);
            pDocument->DeleteElement(editingElementId);

            qolt::GraphicsNodeReferenceOwnerPtrSet newSelection;
            newSelection.insert(qolt::IGraphicsNodeReference::Create(pInstance->GetElementId(), qolt::GraphicsNodeId(-1), 0));
            pSelection->ReplaceAll(pDocument, newSelection);

            qolt::GraphicsNodeReferenceOwnerPtrVector highlights;
            for (const auto& opReference : newSelection)
                highlights.push_back(opReference->Clone());
            qolt::IHighlights* pHightlight = qolt::IHighlights::Get();
            if (!pHightlight)
                return fail(L"pHightlight为空");
            pHightlight->ReplaceHighlights(highlights);
        }
    }

    opTransaction->Commit();

    qolt::IUiDocumentViewManager* pUiDocumentViewManager = qolt::IUiDocumentViewManager::Get();
    if (!pUiDocumentViewManager) {
        QOLT_DEBUG_WARN(L"pUiDocumentViewManager为空");
        return;
    }
    qolt::IUiView* pUiView = pUiDocumentViewManager->GetCurrentUiView();
    if (!pUiView) {
        QOLT_DEBUG_WARN(L"pUiView为空");
        return;
    }
    qolt::ICanvas* pCanvas = pUiView->GetCanvas();
    if (!pCanvas) {
        QOLT_DEBUG_WARN(L"pCanvas为空");
        return;
    }
    pCanvas->Refresh();
}

bool InplaceEditProjectProcessEventHandler::IsNeedAddParameter(const qolt::UniIdentity& categoryId)
{
    if (!categoryId.IsValid()) {
        QOLT_DEBUG_WARN(L"categoryId无效");
        return false;
    }
    return m_needAddParameterCategories.count(categoryId) != 0;
}

void InplaceEditProjectProcessEventHandler::RegisterCvPointElementExternalData(qolt::IInstance* instance,
                                                                               qolt::IDocument* document,
                                                                               const qolt::ElementId& workLevelId)
{
    if (!instance) {
        QOLT_DEBUG_WARN(L"指针为空");
        return;
    }
    qolt::IExternalDataComponent* pComponent = instance->GetExternalDataComponent();
    if (!pComponent) {
        QOLT_DEBUG_WARN(L"pComponent指针为空");
        return;
    }
    qolt::OwnerPtr<qolt::IExternalData> opData(
        new CvPointElementExternalData(document, instance->GetElementId(), workLevelId, qolt::ElementId::InvalidID));
    pComponent->RegisterExternalData(L"OnTopography", std::move(opData));
}

void InplaceEditProjectProcessEventHandler::SetCustomParameterDefaultValue(qolt::IInstance* instance)
{
    if (!instance) {
        QOLT_DEBUG_WARN(L"pInstance为空");
        return;
    }
    qolt::IElementParameters* pParameters = instance->GetElementParameters();
    if (!pParameters) {
        QOLT_DEBUG_WARN(L"参数行为为空");
        return;
    }
    qolt::OwnerPtr<qolt::IParameter> opGrade =
        pParameters->GetParameterByUid(qolt::GetParamDef_ConcreteStrengthGradeBuiltInParameter()->GetUid());
    if (qolt::IParameter::IsValidParameter(opGrade)) {
        opGrade->SetValueAsInt(4);
        if (!pParameters->SetParameter(*opGrade, nullptr)) {
            QOLT_DEBUG_WARN(L"混凝土等级设置失败");
            return;
        }
    }
    const qolt::UniIdentity& volumeUid = qolt::GetParamDef_VolumeBuiltInParameter()->GetUid();
    qolt::OwnerPtr<qolt::IParameter> opVolume = pParameters->GetParameterByUid(volumeUid);
    if (qolt::IParameter::IsValidParameter(opVolume))
        StructureInstanceUtils::SetInstanceOutputParamValueByParamUid(
            instance, StructureInstanceUtils::GetInstanceVolume(instance), volumeUid);
}

void InplaceEditProjectProcessEventHandler::HideParameter(qolt::IInstance* instance)
{
    if (!instance) {
        QOLT_DEBUG_WARN(L"pInstance为空");
        return;
    }
    qolt::IElementParameters* pParameters = instance->GetElementParameters();
    if (!pParameters) {
        QOLT_DEBUG_WARN(L"pParameters为空");
        return;
    }
    for (const qolt::IParameterDefinition* pDefinition :
         {qolt::GetParamDef_BottomAssociatedLevelBuiltInParameter(), qolt::GetParamDef_BottomOffsetBuiltInParameter()}) {
        auto createOverrider = [pDefinition] {
            return CvSimplifiedParameterOverrider::Create(pDefinition->GetUid(), false, true, true, false, false,
                                                          std::wstring(), false, nullptr);
        };
        if (!createOverrider()) {
            QOLT_DEBUG_WARN(L"指针为空");
            return;
        }
        pParameters->AddParameterOverride(createOverrider());
    }
}

qolt::IUiDocument* InplaceEditProjectProcessEventHandler::GetCurrentUiDocument()
{
    qolt::IUiDocumentViewManager* pUiDocManager = qolt::IUiDocumentViewManager::Get();
    if (!pUiDocManager) {
        QOLT_DEBUG_WARN(L"pUiDocManager为空");
        return nullptr;
    }
    qolt::IUiDocument* pUiDoc = pUiDocManager->GetCurrentUiDocument();
    if (!pUiDoc)
        QOLT_DEBUG_WARN(L"pUiDoc为空");
    return pUiDoc;
}

qolt::IDocument* InplaceEditProjectProcessEventHandler::GetCurDocument()
{
    qolt::IUiDocument* pUiDoc = GetCurrentUiDocument();
    return pUiDoc ? pUiDoc->GetDbDocument() : nullptr;
}

qolt::IModelView* InplaceEditProjectProcessEventHandler::GetCurModelView()
{
    qolt::IUiDocumentViewManager* pUiDocManager = qolt::IUiDocumentViewManager::Get();
    if (!pUiDocManager) {
        QOLT_DEBUG_WARN(L"pUiDocManager为空");
        return nullptr;
    }
    qolt::IUiView* pUiView = pUiDocManager->GetCurrentUiView();
    if (!pUiView) {
        QOLT_DEBUG_WARN(L"pUiView为空");
        return nullptr;
    }
    qolt::IModelView* pModelView = pUiView->GetModelView();
    if (!pModelView)
        QOLT_DEBUG_WARN(L"pModelView为空");
    return pModelView;
}

} // namespace cv

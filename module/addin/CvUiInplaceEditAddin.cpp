// The add-in's entry points: InitializeAddin and UnInitializeAddin.
#include "ComponentEditProjectState.h"
#include "CrossProcessChannelState.h"
#include "CvUiInplaceEditModule.h"
#include "EditFamilyInProjectProcessEventHandler.h"
#include "InplaceEditProcessChatServer.h"
#include "InplaceEditProjectProcessEventHandler.h"

#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/ProcessServer.h"
#include "qolt/TranslatorManager.h"
#include "qolt/UiEditModeUtils.h"

const wchar_t* const CV_UI_INPLACE_EDIT_MODULE_NAME = L"TqUiInplaceEdit";

std::wstring CvUiInplaceEditTr(const std::wstring& text)
{
    return qolt::TranslatorManager::Get()->Translate(CV_UI_INPLACE_EDIT_MODULE_NAME, text);
}

#define CV_ADDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The watch on the host's open projects: an in-place edit whose project closes is cancelled.
int g_projectWatch = -1;

void WatchProjects()
{
    qolt::IUiDocumentViewManager* pUiDocManager = qolt::IUiDocumentViewManager::Get();
    if (!pUiDocManager || g_projectWatch >= 0)
        return;
    g_projectWatch = pUiDocManager->AddObserver(
        [](qolt::IUiView*, qolt::IUiView*) {
            if (cv::InplaceEditProcessChatServer* pChatServer = cv::InplaceEditProcessChatServer::GetIfCreated())
                pChatServer->CheckEditProjectOpen();
        });
}

// Before the channel stops: a running edit is cancelled (the family editor told, the watch
// stopped); an edit the project still holds open after giving its editor up (the editor perhaps
// still at work, its finish awaited) is ended too, and that editor told, since no finish can land
// here any more. Told, the editor asks about its unsaved work and ends the edit.
void EndEditBeforeUnload()
{
    cv::InplaceEditProcessChatServer* pChatServer = cv::InplaceEditProcessChatServer::GetIfCreated();
    const bool watched = pChatServer && pChatServer->IsRunning();
    if (pChatServer)
        pChatServer->CancelEditFromProject();
    ComponentEditProjectState* pState = ComponentEditProjectState::Get();
    if (!pState->IsInplaceEditOpen())
        return;
    if (!watched && pState->GetFamilyPort() != 0)
        qolt::CommunicationProtocolUtils::SendIpcMessage(pState->GetFamilyPort(), qolt::FunctionType::InplaceEdit,
                                                         qolt::OperationType::CancelEdit, nullptr);
    pState->EndInplaceEdit();
}

void StopWatchingProjects()
{
    if (g_projectWatch < 0)
        return;
    if (qolt::IUiDocumentViewManager* pUiDocManager = qolt::IUiDocumentViewManager::Get())
        pUiDocManager->RemoveObserver(g_projectWatch);
    g_projectWatch = -1;
}

} // namespace

CV_ADDIN_EXPORT bool InitializeAddin()
{
    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    if (!pProcessServer) {
        cv::CrossProcessChannelState::ReportInitialisation(false);
        return false;
    }
    // The server owns the handlers from here on: the in-place conversation (function type 2),
    // then cross-process family editing (3).
    pProcessServer->RegisterProcessServerEventHandle(
        2, qolt::OwnerPtr<qolt::IProcessServerEventHandle>(new cv::InplaceEditProjectProcessEventHandler()));
    pProcessServer->RegisterProcessServerEventHandle(
        3, qolt::OwnerPtr<qolt::IProcessServerEventHandle>(new cv::EditFamilyInProjectProcessEventHandler()));
    const bool listening = pProcessServer->Listen(0, 1);
    cv::CrossProcessChannelState::ReportInitialisation(listening);
    WatchProjects();
    return listening;
}

CV_ADDIN_EXPORT void UnInitializeAddin()
{
    // An edit still running ends before the channel does: the family editor is told while this
    // project can still be heard, and the journal client lets go of this library's sender.
    StopWatchingProjects();
    EndEditBeforeUnload();
    if (qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance()) {
        pProcessServer->Stop();
        // The handlers' code goes with this library: they are released while it is still here,
        // those of this module only.
        if (dynamic_cast<cv::InplaceEditProjectProcessEventHandler*>(pProcessServer->GetEventHandle(2)))
            pProcessServer->UnregisterProcessServerEventHandle(2);
        if (dynamic_cast<cv::EditFamilyInProjectProcessEventHandler*>(pProcessServer->GetEventHandle(3)))
            pProcessServer->UnregisterProcessServerEventHandle(3);
    }
    qolt::UiEditModeUtils::UnregisterUiEditModeBehaviorInModule(CV_UI_INPLACE_EDIT_MODULE_NAME);
}

CV_ADDIN_EXPORT void OnMouseMoveEvent()
{
}

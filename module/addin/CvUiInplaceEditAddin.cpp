// The add-in's entry points: InitializeAddin and UnInitializeAddin.
#include "CrossProcessChannelState.h"
#include "CvUiInplaceEditModule.h"
#include "EditFamilyInProjectProcessEventHandler.h"
#include "InplaceEditProjectProcessEventHandler.h"

#include "qolt/ProcessServer.h"
#include "qolt/TranslatorManager.h"
#include "qolt/UiEditModeUtils.h"

const wchar_t* const CV_UI_INPLACE_EDIT_MODULE_NAME = L"TqUiInplaceEdit";

std::wstring CvUiInplaceEditTr(const std::wstring& text)
{
    return qolt::TranslatorManager::Get()->Translate(CV_UI_INPLACE_EDIT_MODULE_NAME, text);
}

#define CV_ADDIN_EXPORT extern "C" __attribute__((visibility("default")))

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
    return listening;
}

CV_ADDIN_EXPORT void UnInitializeAddin()
{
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

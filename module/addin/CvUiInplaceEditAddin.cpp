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
    if (!pProcessServer)
        return false;
    // The server owns the handlers from here on: the in-place conversation (function type 2),
    // then cross-process family editing (3).
    pProcessServer->RegisterProcessServerEventHandle(
        2, qolt::OwnerPtr<qolt::IProcessServerEventHandle>(new cv::InplaceEditProjectProcessEventHandler()));
    pProcessServer->RegisterProcessServerEventHandle(
        3, qolt::OwnerPtr<qolt::IProcessServerEventHandle>(new cv::EditFamilyInProjectProcessEventHandler()));
    return pProcessServer->Listen(0, 1);
}

CV_ADDIN_EXPORT void UnInitializeAddin()
{
    if (qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance())
        pProcessServer->Stop();
    qolt::UiEditModeUtils::UnregisterUiEditModeBehaviorInModule(CV_UI_INPLACE_EDIT_MODULE_NAME);
}

CV_ADDIN_EXPORT void OnMouseMoveEvent()
{
}

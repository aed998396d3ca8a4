// Handing the signed-in user's data to the family editor.
#include "CvUserDataSharedContentSender.h"

#include "CvFamilyEditorAppUtils.h"

#include "cv/CvCloudTextureLibService.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/Guid.h"
#include "qolt/IUserInformationService.h"
#include "qolt/LogManager.h"
#include "qolt/ProcessServer.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/StringUtil.h"
#include "qolt/UserDataSharedContent.h"
#include "zeb/ZebClientUtil.h"

#include <vector>

namespace cv {

namespace {

// Passes the user's identity and cloud texture library access to the first registered family
// editor. The public method looks up the port records; when there is one, a helper gathers the
// values from two services and either sets them on the client in this process or sends them as one
// message. When there is none, an editor is started and nothing is sent, so the method has to be
// called again once the editor has registered; the in-place edit's port wait does this in its
// success step.
void WriteHostLogLine(const std::wstring& text)
{
    qolt::LogManager* pLogManager = qolt::LogManager::Get();
    // Without a log manager or a writer the line is dropped, and the sending goes on.
    if (!pLogManager)
        return;
    if (qolt::ILogWriter* pWriter = pLogManager->CreateOrGetForWrite(L"", L"", false))
        pWriter->WriteLine(6, text, false);
}

void SendUserData(const std::vector<qolt::SocketPortConfigRecord>& records)
{
    if (records.empty())
        return;
    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    QOLT_CHECK(pProcessServer, L"pProcessServer为空", return);

    qolt::IUserInformationService* pUserInfo = qolt::IUserInformationService::Get();
    CvCloudTextureLibService* pCloudTextureLib = CvCloudTextureLibService::Get();
    // Kept narrow because the local client takes it in that form; only the message needs it
    // widened.
    const std::string globalId = pUserInfo->GetGlobalId();
    const std::wstring userAccount = qolt::StringUtil::ToWString(pUserInfo->GetUserAccount());
    const std::wstring deviceNumber = qolt::StringUtil::ToWString(pUserInfo->GetDeviceNumber());

    // The record is this process: the module runs inside the family editor itself.
    if (qolt::GuidUtils::IsEqual(records.front().GetGuid(), pProcessServer->GetServerGuid())) {
        // Set directly, since a message to this record's port would come back to this very
        // process.
        zeb::ZebClientUtil::SetGlobalId(globalId);
        zeb::ZebClientUtil::SetUserAccount(userAccount);
        zeb::ZebClientUtil::SetDeviceNum(deviceNumber);
        zeb::ZebClientUtil::SetCloudTextureLibToken(pCloudTextureLib->GetToken());
        zeb::ZebClientUtil::SetCloudTextureLibId(pCloudTextureLib->GetLibId());
        zeb::ZebClientUtil::SetCloudTextureLibProductCode(pCloudTextureLib->GetProductCode());
        return;
    }

    qolt::OwnerPtr<qolt::UserDataSharedContent> opContent(new qolt::UserDataSharedContent());
    opContent->SetGlobalId(qolt::StringUtil::ToWString(globalId));
    opContent->SetUserId(userAccount);
    opContent->SetDeviceId(deviceNumber);
    opContent->SetCloudTextureLibToken(pCloudTextureLib->GetToken());
    opContent->SetCloudTextureLibId(pCloudTextureLib->GetLibId());
    opContent->SetCloudTextureLibProductCode(pCloudTextureLib->GetProductCode());

    // The library access is a credential and stays out of the log.
    WriteHostLogLine(L"SendData[g]: " + opContent->GetGlobalId());
    WriteHostLogLine(L"SendData[m]: " + opContent->GetUserId());
    WriteHostLogLine(L"SendData[d]: " + opContent->GetDeviceId());

    // Several editors may be registered, but only the first gets the message. The content goes as
    // a raw pointer, and opContent keeps ownership until the function ends.
    qolt::CommunicationProtocolUtils::SendIpcMessage(records.front().GetPort(), qolt::FunctionType::EditFamily,
                                                     qolt::OperationType::UserData, opContent.get());
}

} // namespace

bool UserDataSharedContentSender::SendUserDataToFamilyProcess()
{
    std::vector<qolt::SocketPortConfigRecord> records;
    // A failed lookup is treated like an empty one: both lead to the start below.
    if (qolt::SocketPortConfig::GetAppRecords(CvFamilyEditorAppUtils::GetFamilyEditorAppName(), records) &&
        !records.empty()) {
        SendUserData(records);
        // True says that a record was found; the helper returns nothing about the sending itself.
        return true;
    }
    // An editor that runs but has not registered yet also leads here. When the process lister
    // finds it, the start answers true without launching a second one, and "-minimize" has no
    // effect.
    return CvFamilyEditorAppUtils::StartFamilyEditor({L"-minimize"}, true);
}

} // namespace cv


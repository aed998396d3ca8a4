// The edit content and the start of the family editor the cross-process commands share.
#include "FamilyEditorLaunch.h"

#include "CvFamilyEditorAppUtils.h"
#include "CvUserDataSharedContentSender.h"
#include "FamilyEditorPortWait.h"

#include "qolt/DebugMessageMgr.h"
#include "qolt/ProcessServer.h"

namespace cv {

// Stamps a new edit content with this process's server GUID, and starts a family editor and sends
// to it once its port is known. The two functions do not call each other; both depend on the
// process server, which the first needs for the GUID and the second looks up again just before
// sending.
qolt::OwnerPtr<qolt::EditFamilySharedContent> CreateEditFamilySharedContent()
{
    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    QOLT_CHECK(pProcessServer, L"pProcessServer为空", return nullptr);
    auto opContent = qolt::NewOwner<qolt::EditFamilySharedContent>();
    opContent->SetMainServiceGuid(qolt::GuidUtils::ToString(pProcessServer->GetServerGuid(), false, true));
    return opContent;
}

bool LaunchFamilyEditorAndSend(const std::vector<std::wstring>& arguments, const std::wstring& appName,
                               const std::function<void(std::uint16_t editorPort)>& sendContent)
{
    if (!CvFamilyEditorAppUtils::StartFamilyEditor(arguments, true))
        return false;
    // sendContent is captured by reference, so this callback is valid only until the function
    // returns; appName is copied into its own lambda.
    WaitForFamilyEditorPort([appName] { return appName; },
                            [&sendContent](std::uint16_t editorPort) {
                                QOLT_CHECK(qolt::ProcessServer::GetInstance(), L"pProcessServer为空", return);
                                sendContent(editorPort);
                                UserDataSharedContentSender::SendUserDataToFamilyProcess();
                            });
    return true;
}

} // namespace cv

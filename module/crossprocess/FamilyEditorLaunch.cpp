#include "FamilyEditorLaunch.h"

#include "CvFamilyEditorAppUtils.h"
#include "CvUserDataSharedContentSender.h"
#include "FamilyEditorPortWait.h"

#include "qolt/DebugMessageMgr.h"
#include "qolt/ProcessServer.h"

namespace cv {

bool LaunchFamilyEditorAndSend(const std::vector<std::wstring>& arguments, const std::wstring& appName,
                               const std::function<void(std::uint16_t editorPort)>& sendContent)
{
    if (!CvFamilyEditorAppUtils::StartFamilyEditor(arguments, true))
        return false;
    WaitForFamilyEditorPort([appName] { return appName; },
                            [&sendContent](std::uint16_t editorPort) {
                                if (!qolt::ProcessServer::GetInstance()) {
                                    QOLT_DEBUG_WARN(L"pProcessServer为空");
                                    return;
                                }
                                sendContent(editorPort);
                                UserDataSharedContentSender::SendUserDataToFamilyProcess();
                            });
    return true;
}

} // namespace cv

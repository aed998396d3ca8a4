// Whether this process's server listens, for the commands that need it.
#include "CrossProcessChannelState.h"

#include "CvUiInplaceEditModule.h"

#include "qolt/ProcessServer.h"
#include "qolt/UiCommonDialog.h"

#include <string>

namespace cv {

namespace {

// Answers whether the process server listens and, when it does not, shows a warning box with the
// reason on its second line. The two public methods share the reason text but not the test: the
// initialisation report goes by the flag it is handed, the command check asks the server afresh at
// each call.
std::wstring Problem()
{
    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    if (!pProcessServer)
        return L"pProcessServer为空";
    const std::wstring problem = pProcessServer->GetListenProblem();
    // An empty problem text is replaced by a fixed sentence, so the box never ends in a blank
    // reason.
    return problem.empty() ? std::wstring(L"the process server does not listen") : problem;
}

bool Listening()
{
    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    // A missing server counts as not listening; the box then gives that as its reason.
    return pProcessServer && pProcessServer->IsListening();
}

} // namespace

void CrossProcessChannelState::ReportInitialisation(bool listening)
{
    if (listening)
        return;
    qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"警告"),
                                         CvUiInplaceEditTr(L"族编辑通道初始化失败，跨进程编辑族的命令不能使用：") + L"\n" + Problem(),
                                         CV_OK_BUTTON);
}

bool CrossProcessChannelState::CheckForCommand()
{
    if (Listening())
        return true;
    qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"警告"),
                                         CvUiInplaceEditTr(L"族编辑通道不可用，命令不能运行：") + L"\n" + Problem(), CV_OK_BUTTON);
    return false;
}

} // namespace cv

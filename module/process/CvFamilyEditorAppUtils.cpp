#include "CvFamilyEditorAppUtils.h"

#include "CvFamilyEditorAppPaths.h"
#include "CvUiInplaceEditModule.h"

#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/FilePath.h"
#include "qolt/JournalUtils.h"
#include "qolt/ProcessServer.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/UiInplaceEditModeUtil.h"

#include <QProcess>
#include <QStringList>

namespace cv {

namespace {

const wchar_t* const HOST_APP_NAME = L"AppCorvid";
const wchar_t* const BACKGROUND_EDITOR_APP_NAME = L"AppComponentEditor";
const int PROBE_TIMEOUT_MS = 500;
const int START_TIMEOUT_MS = 30000;
const int READY_TIMEOUT_MS = 30000;

// A process object that can let go of its child: with the state set to not-running, destroying
// the object neither kills nor waits for the child.
class QDetachableProcess : public QProcess {
public:
    QDetachableProcess() : QProcess(nullptr) {}
    void Detach() { setProcessState(QProcess::NotRunning); }
};

void ShowStartFailureBox()
{
    qolt::UiCommonDialog::ShowMiniMessageBox(CvUiInplaceEditTr(L"警告"), CvUiInplaceEditTr(L"构件编辑器启动失败！"), 1, 4,
                                             350, 150);
}

} // namespace

std::wstring CvFamilyEditorAppUtils::GetFamilyEditorAppName()
{
    return UiInplaceEditModeUtil::GetFamilyEditorAppName();
}

bool CvFamilyEditorAppUtils::CheckFamilyEditorAppIsStarting()
{
    const QString imageName = QString::fromStdWString(GetFamilyEditorAppName() + L".exe");
    QProcess tasklist;
    tasklist.start(CvFamilyEditorAppPaths::GetTasklistProgram(),
                   {QStringLiteral("/FI"), QStringLiteral("Imagename eq ") + imageName});
    bool running = false;
    if (tasklist.waitForFinished(PROBE_TIMEOUT_MS))
        running = QString::fromUtf8(tasklist.readAllStandardOutput()).contains(imageName, Qt::CaseSensitive);
    // A lister still running is killed here.
    tasklist.close();
    return running;
}

bool CvFamilyEditorAppUtils::StartFamilyEditor(std::vector<std::wstring> arguments, bool waitForReady)
{
    // One that runs but has not registered its port yet is found by the caller's port wait.
    if (CheckFamilyEditorAppIsStarting())
        return true;

    const std::wstring exePath =
        qolt::FilePath::Combine(CvFamilyEditorAppPaths::GetFamilyEditorDirectory(), GetFamilyEditorAppName() + L".exe");

    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    if (!pProcessServer) {
        QOLT_DEBUG_WARN(L"pProcessServer为空");
        return false;
    }
    const std::uint16_t port = pProcessServer->GetPort();

    if (!qolt::JournalUtils::IsInReplay()) {
        arguments.push_back(L" -ForceSingleton");
    } else {
        qolt::SocketPortConfig::CreateJournalReplayEnvironment(
            qolt::SocketPortConfigRecord(pProcessServer->GetServerGuid(), port, UiInplaceEditModeUtil::GetAppName()));
        arguments.push_back(L" -IsNotSingleton");
        arguments.push_back(L" -InReplay");
        std::wstring logFolderName;
        if (!CvFamilyEditorAppPaths::GetReplayLogFolderName(logFolderName))
            return false;
        arguments.push_back(L" /LogFolderName:" + logFolderName);
    }

    // The program goes unquoted: QProcess hands it to execvp, which would take quotes for part
    // of the file name. A path with blanks works as it is.
    const QString program = QString::fromStdWString(exePath);
    QStringList args;
    for (const std::wstring& argument : arguments)
        args << QString::fromStdWString(argument);

    QDetachableProcess process;
    // Once this object is gone the pipes behind the child's output are closed; the child's
    // error output goes to ours instead, so that what it reports there is neither lost nor a
    // broken pipe.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args, QIODevice::ReadWrite);
    if (!process.waitForStarted(START_TIMEOUT_MS)) {
        ShowStartFailureBox();
        process.Detach();
        return false;
    }
    // The family editor writes to its output once it is ready.
    if (waitForReady && !process.waitForReadyRead(READY_TIMEOUT_MS)) {
        ShowStartFailureBox();
        process.Detach();
        return false;
    }
    process.Detach();
    return true;
}

bool CvFamilyEditorAppUtils::StartFamilyEditorInBackGround()
{
    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    if (!pProcessServer) {
        QOLT_DEBUG_WARN(L"pProcessServer为空");
        return true;
    }
    const std::uint16_t port = pProcessServer->GetPort();
    // The quote after the file name closes the program path opened by the first one.
    const std::wstring commandLine =
        L"\"" + qolt::FilePath::Combine(CvFamilyEditorAppPaths::GetFamilyEditorDirectory(), L"AppComponentEditor.exe\"") +
        L" -ReadyRecieverPort" + std::to_wstring(port) + L" -ReadyRecieverFunctionType" + L"4" + L" -Hide" +
        L" -ForceSingleton";
    // One command string, split the way the detached start of a command string splits it.
    QStringList parts = QProcess::splitCommand(QString::fromStdWString(commandLine));
    if (!parts.isEmpty()) {
        const QString program = parts.takeFirst();
        QProcess::startDetached(program, parts);
    }
    return true;
}

void CvFamilyEditorAppUtils::CloseFamilyEditor()
{
    std::vector<qolt::SocketPortConfigRecord> hostRecords;
    if (!qolt::SocketPortConfig::GetAppRecords(HOST_APP_NAME, hostRecords))
        return;
    std::vector<qolt::SocketPortConfigRecord> editorRecords;
    if (!qolt::SocketPortConfig::GetAppRecords(GetFamilyEditorAppName(), editorRecords) || editorRecords.empty())
        return;
    // Another host may still be using the family editor.
    if (hostRecords.size() < 2)
        qolt::CommunicationProtocolUtils::SendIpcMessage(editorRecords.front().GetPort(), qolt::FunctionType::FamilyEditorApp,
                                                         qolt::OperationType::CloseApp, nullptr);
}

bool CvFamilyEditorAppUtils::LoadFamilyAppBackGroundRunStrategy()
{
    std::vector<qolt::SocketPortConfigRecord> records;
    if (qolt::SocketPortConfig::GetAppRecords(BACKGROUND_EDITOR_APP_NAME, records) && !records.empty())
        qolt::CommunicationProtocolUtils::SendIpcMessage(records.front().GetPort(), qolt::FunctionType::FamilyEditorApp,
                                                         qolt::OperationType::BackGroundRunStrategy, nullptr);
    return true;
}

} // namespace cv

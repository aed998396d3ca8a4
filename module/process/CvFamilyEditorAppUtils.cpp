// Starting, probing and closing the family editor.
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

#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTimer>

namespace cv {

namespace {

const wchar_t* const HOST_APP_NAME = L"AppCorvid";
const wchar_t* const BACKGROUND_EDITOR_APP_NAME = L"AppComponentEditor";
const int PROBE_TIMEOUT_MS = 500;
const int START_TIMEOUT_MS = 30000;
const int READY_TIMEOUT_MS = 30000;
int g_startTimeoutMs = START_TIMEOUT_MS;
int g_readyTimeoutMs = READY_TIMEOUT_MS;
// After a kill the child is gone at once; this only bounds the reaping.
const int KILL_REAP_TIMEOUT_MS = 5000;

// A process object that can let go of its child: with the state set to not-running, destroying
// the object neither kills nor waits for the child.
class QDetachableProcess : public QProcess {
public:
    QDetachableProcess() : QProcess(nullptr) {}
    void Detach() { setProcessState(QProcess::NotRunning); }
};

enum class ChildWait { Started, FirstOutput };

// Waits up to timeoutMs for the child to start or to write its first output, in a nested event
// loop without the user's input: the windows repaint and the process server answers meanwhile,
// but no command can be started inside the wait. True when it happened in time.
bool WaitForChild(QProcess& process, ChildWait what, int timeoutMs)
{
    auto done = [&] {
        return what == ChildWait::Started ? process.state() == QProcess::Running : process.bytesAvailable() > 0;
    };
    if (done())
        return true;
    if (process.state() == QProcess::NotRunning)
        return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (what == ChildWait::Started)
        QObject::connect(&process, &QProcess::started, &loop, &QEventLoop::quit);
    else
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done();
}

// A child this launcher has given up on must not live on as an editor nobody talks to.
void EndChild(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(KILL_REAP_TIMEOUT_MS);
}

void ShowStartFailureBox()
{
    qolt::UiCommonDialog::ShowMiniMessageBox(CvUiInplaceEditTr(L"警告"), CvUiInplaceEditTr(L"构件编辑器启动失败！"), CV_OK_BUTTON, 4,
                                             350, 150);
}

} // namespace

int FamilyEditorStartTiming::StartTimeoutMs()
{
    return g_startTimeoutMs;
}

int FamilyEditorStartTiming::ReadyTimeoutMs()
{
    return g_readyTimeoutMs;
}

void FamilyEditorStartTiming::SetForTest(int startTimeoutMs, int readyTimeoutMs)
{
    g_startTimeoutMs = startTimeoutMs;
    g_readyTimeoutMs = readyTimeoutMs;
}

void FamilyEditorStartTiming::Reset()
{
    g_startTimeoutMs = START_TIMEOUT_MS;
    g_readyTimeoutMs = READY_TIMEOUT_MS;
}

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
    QOLT_CHECK(pProcessServer, L"pProcessServer为空", return false);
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
    if (!WaitForChild(process, ChildWait::Started, FamilyEditorStartTiming::StartTimeoutMs())) {
        EndChild(process);
        ShowStartFailureBox();
        process.Detach();
        return false;
    }
    // The family editor writes to its output once it is ready.
    if (waitForReady && !WaitForChild(process, ChildWait::FirstOutput, FamilyEditorStartTiming::ReadyTimeoutMs())) {
        EndChild(process);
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
    QOLT_CHECK(pProcessServer, L"pProcessServer为空", return true);
    const std::uint16_t port = pProcessServer->GetPort();
    // The quote after the file name closes the program path opened by the first one.
    const std::wstring commandLine =
        L"\"" + qolt::FilePath::Combine(CvFamilyEditorAppPaths::GetFamilyEditorDirectory(), L"AppComponentEditor.exe\"") +
        L" -ReadyRecieverPort" + std::to_wstring(port) + L" -ReadyRecieverFunctionType" + std::to_wstring(int(qolt::FunctionType::FamilyEditorApp)) + L" -Hide" +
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

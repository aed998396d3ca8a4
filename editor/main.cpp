// AppComponentEditor.exe: the family editor. The project starts it (or finds it running) and
// talks to it over the channel; see docs/family-editor.md.

#include "EditorController.h"
#include "EditorLog.h"
#include "EditorOptions.h"
#include "EditorScript.h"

#include "qolt/FilePathManager.h"
#include "qolt/LogManager.h"
#include "qolt/UiCommonDialog.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // A project that destroyed the process object it started us with has closed the pipes
    // behind our output; a later write there must fail, not end the editor.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication app(argc, argv);
    // The controller decides what closing the window means (see BackGroundRunStrategy).
    app.setQuitOnLastWindowClosed(false);

    const cv::EditorOptions options = cv::ParseEditorOptions(QCoreApplication::arguments().mid(1));

    qolt::LogManager::SetApplicationName(L"AppComponentEditor");
    QString logFolderProblem;
    QString logFolder;
    if (!options.logFolderName.isEmpty() && qolt::FilePathManager::Get())
        logFolder = cv::ResolveLogFolder(QString::fromStdWString(qolt::FilePathManager::Get()->GetLogsFolderPath()),
                                         options.logFolderName, &logFolderProblem);
    if (logFolder.isEmpty() && qolt::LogManager::Get())
        logFolder = QString::fromStdWString(qolt::LogManager::Get()->GetLogsFolder());
    QString logProblem;
    if (!cv::EditorLog::Open(logFolder, &logProblem))
        cv::EditorLog::Warn(QStringLiteral("no log file: %1").arg(logProblem));
    cv::EditorLog::InstallQtMessageHandler();
    if (!logFolderProblem.isEmpty())
        cv::EditorLog::Warn(QStringLiteral("/LogFolderName ignored: %1").arg(logFolderProblem));

    QString scriptPath = options.scriptPath;
    if (scriptPath.isEmpty())
        scriptPath = qEnvironmentVariable("CORVID_EDITOR_SCRIPT");
    const bool scripted = !scriptPath.isEmpty();
    cv::EditorScript script;
    if (scripted) {
        cv::EditorLog::SetEventFile(qEnvironmentVariable("CORVID_EDITOR_EVENTS"));
        // Nobody answers a box in a scripted run; they are recorded and take their default.
        qolt::UiCommonDialog::SetHeadless(true);
        QString error;
        if (!cv::EditorScript::Load(scriptPath, script, &error))
            cv::EditorLog::Warn(error);
        else
            cv::EditorLog::Info(QStringLiteral("scripted run: %1").arg(scriptPath));
    }

    int code = 0;
    {
        cv::EditorController controller(options, std::move(script), scripted);
        code = controller.Start();
        if (code < 0)
            code = app.exec();
        controller.Shutdown();
    }
    cv::EditorLog::Event(QStringLiteral("exit"), {{QStringLiteral("code"), code}});
    return code;
}

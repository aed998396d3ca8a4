// AppComponentEditor.exe: the family editor. The project starts it (or finds it running) and
// talks to it over the channel; see docs/family-editor.md.

#include "EditorController.h"
#include "EditorLog.h"
#include "EditorOptions.h"
#include "EditorScript.h"

#include "channel/SharedMemoryHandoff.h"
#include "core/ProcessLimits.h"

#include "qolt/FilePathManager.h"
#include "qolt/LogManager.h"
#include "qolt/TranslatorManager.h"
#include "qolt/UiCommonDialog.h"
#include "ui/DeferredIcon.h"
#include "ui/UiText.h"

#include <QApplication>
#include <QTranslator>

#include <csignal>
#include <cstdio>

namespace {

// Asked for by a person; the options the project sends never include it.
bool wantsHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = QByteArray(argv[i]).trimmed();
        if (a == "--help" || a == "-h" || a == "-?" || a == "/?")
            return true;
    }
    return false;
}

const char kHelp[] =
    "Usage: AppComponentEditor.exe [options]\n"
    "The family editor: opens, edits and saves family files (.cvfam) and loads them into a\n"
    "project of corvid. Started alone it shows an empty window; open a family with File > Open.\n"
    "\n"
    "Options (as the project sends them; names match without regard to case):\n"
    "  -ReadyRecieverPort<n>          the project's port for the ready report (1-65535)\n"
    "  -ReadyRecieverFunctionType<n>  the conversation of that report: 2, 3 or 4\n"
    "  -ForceSingleton                hand the work to a running editor and exit (default)\n"
    "  -IsNotSingleton                start another editor regardless\n"
    "  -InReplay                      the project replays a journal\n"
    "  /LogFolderName:<folder>        log into <logs root>/<folder>\n"
    "  -Hide                          start without showing the window\n"
    "  -minimize                      start with the window minimised\n"
    "  -InplaceViewBytes<n>           the size of the project's first in-place view, made\n"
    "                                 room for while the editor starts\n"
    "  --script <file>                scripted mode (docs/family-editor.md)\n"
    "  --help                         show this help and exit\n"
    "\n"
    "Other arguments are ignored with a warning on standard error and in the log.\n";

} // namespace

int main(int argc, char** argv)
{
    if (wantsHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return 0;
    }

    // A project that destroyed the process object it started us with has closed the pipes
    // behind our output; a later write there must fail, not end the editor.
    std::signal(SIGPIPE, SIG_IGN);

    if (qolt::ExplainMissingDisplay("AppComponentEditor.exe",
                                    "run it with QT_QPA_PLATFORM=offscreen (corvid --headless gives the editors it "
                                    "starts that), or with --headless for corvid"))
        return 2;

    qolt::RaiseOpenFileLimit();
    qolt::UseInterfaceLanguageForDates();
    QApplication app(argc, argv);
    // The style's standard icons are read when first drawn (a menu bar builds without image files).
    qolt::DeferStandardIcons();
    QCoreApplication::setOrganizationName(QStringLiteral("corvid"));
    QCoreApplication::setApplicationName(QStringLiteral("AppComponentEditor"));
    qolt::InstallQtTranslations();
    qolt::channel::RemoveLeftoversOfEndedProcesses();
    // The editor's own texts in the language of CORVID_LANG (translations/AppComponentEditor_<lang>.qm).
    QTranslator editorTexts;
    const QString language = QString::fromStdWString(qolt::TranslatorManager::Get()->GetLanguage());
    if (!language.isEmpty() && qolt::FilePathManager::Get() &&
        editorTexts.load(QStringLiteral("AppComponentEditor_") + language,
                         QString::fromStdWString(qolt::FilePathManager::Get()->GetExecutableFolderPath()) +
                             QStringLiteral("translations")))
        app.installTranslator(&editorTexts);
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
